# Sourced by the tests that follow sections of the README literally, as a maker would: the
# sections' blocks taken out one file each, one shell (the first terminal) that runs them in the
# order shown, and a virtual X server around it all.
#
# How a ```sh block is run follows from its first line:
#   "# Instead ..."              another way to the same end: left out
#   "# In the checkout ..."      in the copy of the checkout the test made
#   "# As root ... in the checkout ..."  likewise (the caller stands in for root)
#   "# In a second terminal ..." beside the others until the end, in the checkout, in a process
#                                group of its own; it must say "running" within ten seconds
#   anything else                in the first terminal, where the blocks before it left off
# The password the person types where minisign -G asks for it is given twice on its input.

# Usage: readme_blocks README DIR SECTION...
# Writes the blocks of the "## SECTION" sections (with their ### subsections), in the order shown,
# one file each named by the block's language: DIR/sh-1, DIR/sh-2, ..., DIR/cpp-1, ..., and the
# plain ``` blocks as DIR/plain-1, ...; a block in a list item loses the item's indentation.
readme_blocks() {
    local readme="$1" dir="$2"
    shift 2
    mkdir -p "$dir"
    awk -v dir="$dir" -v sections="$(printf '%s\n' "$@")" '
        BEGIN {
            n = split(sections, names, "\n")
            for (i = 1; i <= n; i++)
                wanted["## " names[i]] = 1
        }
        !fence && /^## / { inside = ($0 in wanted) }
        !inside { next }
        !fence && /^ *```/ {
            indent = match($0, /[^ ]/) - 1
            language = substr($0, indent + 4)
            if (language == "")
                language = "plain"
            file = dir "/" language "-" (++count[language])
            fence = 1
            next
        }
        fence && /^ *```$/ { fence = 0; next }
        fence {
            line = $0
            for (i = 0; i < indent && substr(line, 1, 1) == " "; i++)
                line = substr(line, 2)
            print line > file
        }
    ' "$readme"
}

# Usage: readme_session DIR CHECKOUT WORK PASSWORD
# Prints the first terminal's commands for the blocks in DIR, in order. A caller that runs some
# blocks its own way defines readme_own_block: given a block's file, it prints what runs it and
# succeeds, or fails and leaves the block to the rules above. The second terminal writes to
# WORK/server.log and its process group's id to WORK/server.pid (see readme_stop_server).
readme_session() {
    local dir="$1" checkout="$2" work="$3" password="$4" count i block
    count="$(find "$dir" -name 'sh-*' | wc -l)"
    for i in $(seq 1 "$count"); do
        block="$dir/sh-$i"
        if declare -F readme_own_block >/dev/null && readme_own_block "$block"; then
            continue
        fi
        case "$(head -n 1 "$block")" in
        "# Instead"*) ;;
        "# In the checkout"* | "# As root"*"in the checkout"*)
            echo "( cd '$checkout'"
            cat "$block"
            echo ")"
            ;;
        "# In a second terminal"*)
            echo "( cd '$checkout' && exec setsid bash '$block' ) >'$work/server.log' 2>&1 &"
            echo "echo \$! >'$work/server.pid'"
            echo "for _ in \$(seq 100); do grep -q running '$work/server.log' && break; sleep 0.1; done"
            echo "grep -q running '$work/server.log'"
            ;;
        *)
            if grep -q "minisign -G " "$block"; then
                echo "printf '%s\\n%s\\n' '$password' '$password' | {"
                cat "$block"
                echo "}"
            else
                cat "$block"
            fi
            ;;
        esac
    done
}

# Usage: readme_stop_server WORK
# Stops the second terminal's whole process group, when one was started.
readme_stop_server() {
    if [ -s "$1/server.pid" ]; then
        kill -TERM -- "-$(cat "$1/server.pid")" 2>/dev/null || true
    fi
}

# Usage: readme_under_xvfb NAME SCRIPT ARGUMENT...
# Unless this already runs under it: makes the work directory (ORVENDAL_README_WORK), starts a
# virtual X server, runs SCRIPT with its arguments there, stops the server, removes the work
# directory when the script succeeded (else says where it is kept), and exits with the script's
# status. NAME begins the messages.
readme_under_xvfb() {
    local name="$1" work status xvfb
    shift
    [ "${ORVENDAL_UNDER_XVFB:-}" = 1 ] && return 0
    work="$(mktemp -d "${TMPDIR:-/tmp}/orvendal-readme-XXXXXX")"
    export ORVENDAL_README_WORK="$work"
    # The server picks a free display itself and names it once it accepts clients: a number
    # chosen here could be taken by another test's server between the choice and the start.
    status=0
    # -noreset: the server otherwise starts afresh whenever its last client leaves (every
    # xdotool call is one), and a program starting then cannot connect.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ -s "$work/display" ]; then
        DISPLAY=":$(head -n 1 "$work/display")" ORVENDAL_UNDER_XVFB=1 "$@" || status=$?
    else
        echo "$name: Xvfb did not start (see $work/xvfb.log)"
        status=1
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "$name: kept $work for a look"
    fi
    exit "$status"
}

# Usage: readme_checkout SOURCE_DIR DIR
# A fresh clone of the checkout as it is now, in DIR: its files, tracked or new, but no build.
readme_checkout() {
    local source_dir="$1" checkout="$2"
    mkdir -p "$checkout"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -z -co --exclude-standard |
            tar -C "$source_dir" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$checkout" -xf -
    else
        tar -C "$source_dir" --exclude='./build*' -cf - . | tar -C "$checkout" -xf -
    fi
    # The compiler cache, when there is one, spares a second run the build (CMake reads these).
    if command -v ccache >/dev/null; then
        export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
        export CCACHE_BASEDIR="$checkout" CCACHE_NOHASHDIR=true
    fi
}
