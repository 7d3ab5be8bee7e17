# Sourced by the scripts: `--help` or `-h` as the first argument prints the comment at the top
# of the script that sourced it (its description and usage) and ends it.
help_if_asked() {
    case "${1:-}" in
    -h | --help)
        sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
        exit 0
        ;;
    esac
}
