#!/usr/bin/env bash
# Follows the README's "Install" and "Publish" (with "Trying a release on one machine") as a
# maker would, from a fresh clone to a signed release installed by the updater from the .deb:
# every ```sh block, in the order shown, in one fresh shell with a new home directory. A block
# that starts "# In the checkout" runs in a copy of the checkout (its files as they are now,
# without any build); one that starts "# In a second terminal" runs beside the others until the
# end; one that starts "# Instead" is another way to the same end and is left out. The person
# types the key's password where minisign and the publisher ask for it. A block that starts "# As
# root" runs its `apt-get install` (or `sudo apt-get install`) as given; `apt-get install ./X.deb`
# installs into a fresh root with dpkg --root instead of the machine's, and the blocks'
# /usr/lib/orvendal/ and the PATH's /usr/bin lead there; a package of the system named there
# must be installed on this machine already. A block whose first line says "in the checkout"
# runs in the checkout. The updater's question is answered under a virtual X server, as a person
# would answer it. Then it checks the package (lintian, none of its hardening tags among its
# remarks, its files and dependencies), the manifest the README shows, its signature and the
# update.
#
# Usage: test_maker_readme.sh SOURCE_DIR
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
. "$(dirname "$self")/readme_blocks.sh"
readme_under_xvfb "readme test" bash "$self" "$@"

work="$ORVENDAL_README_WORK"
export HOME="$work/home"
checkout="$work/checkout"
root="$work/root"
mkdir -p "$HOME" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status"
readme_checkout "$source_dir" "$checkout"
password="a-makers-password"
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

# The two sections' blocks, one file each; the first plain block is the manifest shown.
blocks="$work/blocks"
readme_blocks "$source_dir/README.md" "$blocks" Install Publish
count="$(find "$blocks" -name 'sh-*' | wc -l)"
[ "$count" -ge 7 ] || fail "found only $count shell blocks in the README's Install and Publish"
# The installed files lie in the fresh root.
sed -i "s#/usr/lib/orvendal/#$root/usr/lib/orvendal/#g" "$blocks"/sh-*

# The run of the updater: a person answers the question and closes the window when the update
# is done.
readme_own_block() {
    case "$(head -n 1 "$1")" in
    *"./orvendal-updater "*)
        echo "'$self' --answer '$HOME/orvendal-try/install' &"
        cat "$1"
        ;;
    *) return 1 ;;
    esac
}

# The first terminal: one shell that every other block is pasted into.
session="$work/session.sh"
{
    echo 'set -euo pipefail'
    echo "export PATH='$root/usr/bin':\"\$PATH\""
    # The password the person types when the publisher asks for it.
    echo "export ORVENDAL_SIGN_PASSWORD='$password'"
    # The README's package installs run as root: apt-get itself stands in for root's.
    echo "apt-get() {"
    echo "    [ \"\$1\" = install ] || { echo \"readme test: unexpected apt-get \$*\"; return 1; }"
    echo "    shift"
    echo "    for package in \"\$@\"; do"
    echo "        case \"\$package\" in"
    echo "        *.deb) dpkg --root='$root' --force-not-root --force-depends --log=/dev/null -i \"\$package\" ;;"
    # A package of the system, which this machine has installed already.
    echo "        *) [ \"\$(dpkg-query -W -f='\${Status}' \"\$package\")\" = 'install ok installed' ] ;;"
    echo "        esac"
    echo "    done"
    echo "}"
    # Or with sudo before it.
    echo "sudo() {"
    echo "    [ \"\$1\" = apt-get ] || { echo \"readme test: unexpected sudo \$*\"; return 1; }"
    echo "    \"\$@\""
    echo "}"
    readme_session "$blocks" "$checkout" "$work" "$password"
} >"$session"

trap 'readme_stop_server "$work"' EXIT

say "running the README's commands (building the packages takes minutes)"
(cd "$HOME" && bash "$session") || fail "a command of the README failed (session in $session)"

# The manifest the README shows is the one the commands wrote.
iconv -f GBK -t UTF-8 "$HOME/orvendal-maker/www/UpdateInfo.txt" | tr -d '\r' >"$work/written-manifest"
diff -u "$blocks/plain-1" "$work/written-manifest" || fail "the README shows another manifest"

install="$HOME/orvendal-try/install"
grep -q '^Version=2\.1' "$install/Config.ini" || fail "Config.ini does not record version 2.1"
cmp -s "$install/Changes.txt" "$HOME/orvendal-maker/release-2.1/Changes.txt" || fail "Changes.txt was not updated"
cmp -s "$install/plugins/Tool.dll" "$HOME/orvendal-maker/release-2.1/plugins/Tool.dll" ||
    fail "plugins/Tool.dll was not installed"
grep -q 'signature: valid' "$install/Update/update.log" ||
    fail "the installed updater did not check the release's signature (see $install/Update/update.log)"
minisign -Vm "$HOME/orvendal-maker/www/UpdateInfo.txt" -p "$HOME/orvendal-keys/orvendal.pub" >/dev/null ||
    fail "the published manifest's signature does not hold"

# The package: Debian's checker finds no error, the programs are stripped and in place, the
# libraries opened at run time are declared, the version is the project's.
deb="$(ls "$checkout"/build-package/orvendal_*.deb)"
tgz="$(ls "$checkout"/build-package/orvendal-*.tar.gz)"
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian found errors in $deb"; }
# Both programs are built hardened: none of lintian's hardening tags, at any level.
if grep -E '^[EWI]: orvendal: hardening-' "$work/lintian.log"; then
    fail "lintian finds the programs not hardened"
fi
say "lintian: $(grep -c . "$work/lintian.log" || true) remarks below error level, none about hardening"
for program in orvendal-updater orvendal-publish; do
    file "$root/usr/lib/orvendal/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
[ -f "$root/usr/lib/orvendal/Languages/English.lng" ] || fail "English.lng is not beside the updater"
[ "$(readlink -f "$root/usr/bin/orvendal-publish")" = "$root/usr/lib/orvendal/orvendal-publish" ] ||
    fail "/usr/bin/orvendal-publish does not lead to the publisher"
cmp -s "$root/usr/share/doc/orvendal/copyright" "$source_dir/LICENSE" || fail "the package's copyright is not the licence"
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libcurl4 libsodium23 libssl3 libqt6widgets6; do
    grep -qw "$needed" <<<"$depends" || fail "Depends does not name $needed: $depends"
done
# What it depends on is what the programs just ran with here.
for needed in $(sed 's/([^)]*)//g; s/,/ /g' <<<"$depends"); do
    dpkg-query -W -f='${Status}' "$needed" 2>/dev/null | grep -q "install ok installed" ||
        fail "the package depends on $needed, which this machine does not have"
done
version="$(sed -n 's/^project(Orvendal VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "the package's version is not $version-1"
[ "$("$root/usr/bin/orvendal-publish" --tool-version)" = "orvendal-publish $version" ] ||
    fail "orvendal-publish --tool-version does not say $version"
grep -q "== run updater $version," "$install/Update/update.log" || fail "the run record does not name updater $version"
tar -tzf "$tgz" >"$work/tgz-files"
grep -q '/lib/orvendal/Languages/English.lng$' "$work/tgz-files" || fail "the .tar.gz lacks lib/orvendal/Languages/English.lng"
say "a signed release installed by the updater from the .deb, by the README alone"
