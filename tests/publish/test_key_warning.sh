#!/usr/bin/env bash
# A build without the maker's key says so when it is configured, and one with a key does not:
# configures the two programs (only) both ways into temporary directories.
#
# Usage: test_key_warning.sh SOURCE_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/orvendal-key-warning-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "key warning test: FAILED: $*"
    exit 1
}

cmake -S "$source_dir" -B "$work/no-key" -DORVENDAL_PROGRAMS_ONLY=ON >/dev/null 2>"$work/no-key.err"
grep -q 'ORVENDAL_PUBLIC_KEY is empty: this updater installs unsigned releases' "$work/no-key.err" ||
    { cat "$work/no-key.err"; fail "no warning without a key"; }
grep -q 'CMake Warning' "$work/no-key.err" || fail "the message is not a warning"

key="RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"
cmake -S "$source_dir" -B "$work/key" -DORVENDAL_PROGRAMS_ONLY=ON -DORVENDAL_PUBLIC_KEY="$key" \
    >/dev/null 2>"$work/key.err"
if grep -q 'ORVENDAL_PUBLIC_KEY' "$work/key.err"; then
    cat "$work/key.err"
    fail "a warning about the key although one is given"
fi
echo "key warning test: warned without a key, silent with one"
