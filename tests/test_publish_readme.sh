#!/usr/bin/env bash
# Follows the README's "Publishing a release" and "Trying a release on one machine" as a maker
# would: every ```sh block, in the order shown, in one fresh shell with a new home directory,
# outside the checkout. A block that starts "# In the checkout" runs in a stand-in for the
# checkout (its build/ and scripts/); one that starts "# In a second terminal" runs beside the
# others until the end. The updater's question is answered under a virtual X server, as a
# person would answer it. Then it checks the manifest the README shows and the update.
#
# Usage: test_publish_readme.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# The person at the screen: answers Yes to the installation question, and closes the window
# once the installation records the new version.
if [ "${1:-}" = --answer ]; then
    install="$2"
    find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }
    for _ in $(seq 1200); do
        box="$(find_window '^Orvendal Update$')"
        if [ -n "$box" ]; then
            xdotool windowfocus "$box" 2>/dev/null || true
            sleep 0.2
            xdotool key Return
            sleep 0.5
        fi
        if grep -q '^Version=2\.1' "$install/Config.ini" 2>/dev/null; then
            sleep 1
            main="$(find_window '^Orvendal(-| Updater$)')"
            [ -z "$main" ] && exit 1
            pid="$(xdotool getwindowpid "$main")"
            # The cross of the caption strip, as in scripts/demo.
            xdotool mousemove --window "$main" 453 9 click 1
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || exit 0
                sleep 0.1
            done
            echo "readme test: the updater's window did not close; stopping it"
            kill "$pid"
            exit 1
        fi
        sleep 0.1
    done
    echo "readme test: the update did not finish in two minutes"
    exit 1
fi
source_dir="$(cd "$1" && pwd)"
build_dir="$(cd "$2" && pwd)"

if [ "${ORVENDAL_UNDER_XVFB:-}" != 1 ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/orvendal-readme-XXXXXX")"
    export ORVENDAL_README_WORK="$work"
    # The server picks a free display itself and names it once it accepts clients: a number
    # chosen here could be taken by another test's server between the choice and the start.
    status=0
    # -noreset: the server otherwise starts afresh whenever its last client leaves, which every
    # xdotool call of the answering helper is, and the updater starting then cannot connect.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ -s "$work/display" ]; then
        DISPLAY=":$(head -n 1 "$work/display")" ORVENDAL_UNDER_XVFB=1 "$self" "$@" || status=$?
    else
        echo "readme test: Xvfb did not start (see $work/xvfb.log)"
        status=1
    fi
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        rm -rf "$work"
    else
        echo "readme test: kept $work for a look"
    fi
    exit "$status"
fi

work="$ORVENDAL_README_WORK"
export HOME="$work/home"
checkout="$work/checkout"
mkdir -p "$HOME" "$checkout"
ln -s "$build_dir" "$checkout/build"
ln -s "$source_dir/scripts" "$checkout/scripts"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset ORVENDAL_FTP_PASSWORD

say() { echo "readme test: $*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

# The two sections, and their blocks one file each: sh-1, sh-2, ...; the first plain block
# (the manifest shown) as shown-manifest.
blocks="$work/blocks"
mkdir -p "$blocks"
awk -v dir="$blocks" '
    /^## / { inside = ($0 == "## Publishing a release") }
    !inside { next }
    /^ *```sh$/ { n++; file = dir "/sh-" n; block = 1; next }
    /^ *```$/ && block { block = 0; next }
    /^ *```$/ && !shown { shown = 1; plain = 1; next }
    /^ *```$/ && plain { plain = 0; next }
    block { sub(/^   /, ""); print > file }
    plain { print > (dir "/shown-manifest") }
' "$source_dir/README.md"
count="$(find "$blocks" -name 'sh-*' | wc -l)"
[ "$count" -ge 5 ] || fail "found only $count shell blocks in the README's publishing sections"

# The first terminal: one shell that every other block is pasted into.
session="$work/session.sh"
{
    echo 'set -euo pipefail'
    for i in $(seq 1 "$count"); do
        block="$blocks/sh-$i"
        case "$(head -n 1 "$block")" in
        "# In the checkout"*)
            echo "( cd '$checkout'"
            cat "$block"
            echo ")"
            ;;
        "# In a second terminal"*)
            # In a process group of its own, as a terminal would have it, to be stopped whole.
            echo "( cd '$checkout' && exec setsid bash '$block' ) >'$work/server.log' 2>&1 &"
            echo "echo \$! >'$work/server.pid'"
            echo "for _ in \$(seq 100); do grep -q running '$work/server.log' && break; sleep 0.1; done"
            echo "grep -q running '$work/server.log'"
            ;;
        *"./orvendal-updater "*)
            # A person answers the question and closes the window when the update is done.
            echo "'$self' --answer '$HOME/orvendal-try/install' &"
            cat "$block"
            ;;
        *)
            cat "$block"
            ;;
        esac
    done
} >"$session"

stop_server() {
    if [ -s "$work/server.pid" ]; then
        kill -TERM -- "-$(cat "$work/server.pid")" 2>/dev/null || true
    fi
}
trap stop_server EXIT

say "running the README's commands"
(cd "$HOME" && bash "$session") || fail "a command of the README failed (session in $session)"

# The manifest the README shows is the one the commands wrote.
iconv -f GBK -t UTF-8 "$HOME/orvendal-maker/www/UpdateInfo.txt" | tr -d '\r' >"$work/written-manifest"
diff -u "$blocks/shown-manifest" "$work/written-manifest" || fail "the README shows another manifest"

install="$HOME/orvendal-try/install"
grep -q '^Version=2\.1' "$install/Config.ini" || fail "Config.ini does not record version 2.1"
cmp -s "$install/Changes.txt" "$HOME/orvendal-maker/release-2.1/Changes.txt" || fail "Changes.txt was not updated"
cmp -s "$install/plugins/Tool.dll" "$HOME/orvendal-maker/release-2.1/plugins/Tool.dll" ||
    fail "plugins/Tool.dll was not installed"
say "the installation updated to 2.1 by the README alone"
