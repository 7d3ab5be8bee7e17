#!/usr/bin/env bash
# Follows the README's "Windows" section as a maker would, in a fresh home directory with the key
# made as "Install" makes it: every ```sh block, in the order shown, in one fresh shell, with the
# conventions of test_maker_readme.sh (readme_blocks.sh). The blocks build the zip in a copy of
# the checkout, take the updater's part of an installer from it, publish a release with the zip's
# orvendal-publish.exe under Wine and let the installer's updater install it under Wine,
# unattended. Then it checks the zip as WindowsZip does (its files, every import, the key built
# in, its programs run), the server built in, the installer's files, the update and its
# signature; runs the section's Command Prompt publish in Wine's own cmd; and builds the
# section's C++ hand-over with the cross compiler and lets it hand an update over under Wine: the
# updater waits for it to end and starts the product again.
#
# The machine's Windows cross build (the cache scripts/windows-deps fills, and the directory
# beside the project it takes Qt and the toolchain file from) stands for the maker's, which the
# first zip built there filled.
#
# Usage: test_windows_readme.sh SOURCE_DIR WINE_PREFIX
#   WINE_PREFIX  the Wine prefix the blocks' wine runs in (the maker's ~/.wine), made when absent
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
source_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
wine_prefix="$(cd "$2" && pwd)"
. "$(dirname "$self")/readme_blocks.sh"
. "$(dirname "$self")/windows_zip_checks.sh"
root="$source_dir"
. "$source_dir/scripts/lib/windows.sh"
export ORVENDAL_WINDOWS_CACHE="$windows_cache" ORVENDAL_WINDOWS_SDK="$windows_sdk"
readme_under_xvfb "windows readme test" bash "$self" "$@"

work="$ORVENDAL_README_WORK"
export HOME="$work/home"
checkout="$work/checkout"
mkdir -p "$HOME"
readme_checkout "$source_dir" "$checkout"
password="a-makers-password"
# winedbg.exe disabled: a Windows program that crashes ends at once, where Wine's debugger would
# hold it for ever.
export WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset ORVENDAL_FTP_PASSWORD QT_QPA_PLATFORM
failures=0
say() { echo "windows readme test: $*"; }
fail() {
    say "FAILED: $*"
    failures=$((failures + 1))
}
stop() {
    say "FAILED: $*"
    exit 1
}

# The key as Install makes it, then the section's blocks.
readme_blocks "$source_dir/README.md" "$work/install-blocks" Install
mkdir -p "$work/key-block"
key_block="$(grep -l 'minisign -G ' "$work/install-blocks"/sh-* | head -n 1)"
[ -n "$key_block" ] || stop "Install shows no block that makes the key"
cp "$key_block" "$work/key-block/sh-1"
blocks="$work/blocks"
readme_blocks "$source_dir/README.md" "$blocks" Windows
count="$(find "$blocks" -name 'sh-*' | wc -l)"
[ "$count" -ge 5 ] || stop "found only $count shell blocks in the README's Windows section"
[ -f "$blocks/cpp-1" ] || stop "the README's Windows section shows no C++ hand-over"

session="$work/session.sh"
{
    echo 'set -euo pipefail'
    # The password the person types when the publisher asks for it.
    echo "export ORVENDAL_SIGN_PASSWORD='$password'"
    readme_session "$work/key-block" "$checkout" "$work" "$password"
    readme_session "$blocks" "$checkout" "$work" "$password"
} >"$session"
trap 'readme_stop_server "$work"; wineserver -k 2>/dev/null || true' EXIT

say "running the README's commands (building the zip takes minutes)"
# A Windows program that never ends (one stopped by a box nobody sees) ends the session in time
# to say so.
(cd "$HOME" && timeout 1500 bash "$session") ||
    stop "a command of the README failed or did not end (session in $session)"

# The zip the blocks built, as WindowsZip checks it, with the maker's server built in too.
version="$(sed -n 's/^project(Orvendal VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
name="orvendal-$version-windows-x86_64"
key="$(tail -n 1 "$HOME/orvendal-keys/orvendal.pub")"
check_windows_zip "$checkout/build-package-windows/$name.zip" "$key" "$work/unpacked"
built_into "$work/unpacked/$name/orvendal-updater.exe" https://update.example.com ||
    fail "the server given to scripts/package is not built into orvendal-updater.exe"

# The installer's part: everything in the zip but the publisher, its zstd.exe and the licence,
# and the Config.ini of a first installation.
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }
expected="$( (listing "$work/unpacked/$name" | grep -vx -e orvendal-publish.exe -e zstd.exe -e LICENSE; echo Config.ini) | sort)"
[ "$(listing "$HOME/acme-installer")" = "$expected" ] ||
    fail "~/acme-installer holds $(listing "$HOME/acme-installer" | tr '\n' ' ')"

# The update under Wine.
install="$HOME/orvendal-wine/install"
release="$HOME/orvendal-wine/release-2.1"
grep -q '^Version=2\.1' "$install/Config.ini" || fail "Config.ini does not record version 2.1"
for file in Changes.txt Acme.exe plugins/Tool.dll; do
    cmp -s "$install/$file" "$release/$file" || fail "$file was not installed"
done
log="$install/Update/update.log"
grep -q "== run updater $version," "$log" || fail "the run record does not name updater $version"
grep -q 'signature: valid' "$log" || fail "the updater did not check the release's signature (see $log)"
grep -q 'outcome: updated to 2\.1$' "$log" || fail "the run did not end updated to 2.1 (see $log)"
tr -d '\r' <"$HOME/orvendal-wine/www/UpdateInfo.txt" | grep -qx 'File2=plugins\\Tool.dll' ||
    fail "the manifest does not name plugins\\Tool.dll the Windows way"
minisign -Vm "$HOME/orvendal-wine/www/UpdateInfo.txt" -p "$HOME/orvendal-keys/orvendal.pub" >/dev/null ||
    fail "the published manifest's signature does not hold"

# The Command Prompt's publish, in Wine's own cmd with the zip's folder as its directory: the
# release in C:\acme and the key in the user's profile, as the block has them, the password
# given as the person would type it. Started by a Windows program, the publisher ends its worker
# threads as on Windows.
drive_c="$WINEPREFIX/drive_c"
profile="$drive_c/users/$(id -un)"
[ -d "$profile" ] || stop "Wine's prefix has no profile at $profile"
[ -f "$blocks/bat-2" ] && grep -q 'orvendal-publish.exe' "$blocks/bat-2" ||
    stop "the README's Windows section shows no Command Prompt publish"
rm -rf "$drive_c/acme" "$profile/orvendal-keys"
mkdir -p "$drive_c/acme"
cp -r "$release" "$drive_c/acme/release-2.1"
cp -r "$HOME/orvendal-keys" "$profile/orvendal-keys"
sed 's/$/\r/' "$blocks/bat-2" >"$work/unpacked/$name/publish.bat"
(cd "$work/unpacked/$name" && ORVENDAL_SIGN_PASSWORD="$password" timeout 120 wine cmd /c publish.bat >"$work/bat.log" 2>&1) ||
    fail "the Command Prompt's publish failed under Wine's cmd (see $work/bat.log)"
minisign -Vm "$drive_c/acme/www/UpdateInfo.txt" -p "$HOME/orvendal-keys/orvendal.pub" >/dev/null 2>&1 ||
    fail "the Command Prompt's publish wrote no manifest signed with the key (see $work/bat.log)"
for file in Changes.txt Acme.exe Tool.dll; do
    cmp -s "$drive_c/acme/ftp/release/$file" "$release/$(cd "$release" && find . -name "$file" | head -n 1)" ||
        fail "the Command Prompt's publish did not put $file into C:\\acme\\ftp\\release"
done
rm -rf "$drive_c/acme" "$profile/orvendal-keys"

# The C++ hand-over, as a product: it hands over unless started again with --after-update,
# which it writes down. Its installation points at no server, so the run ends by itself and
# starts the product again.
handover="$work/handover"
cp -r "$install" "$handover"
printf '[Language]\r\nName=English\r\n[Update]\r\nServer=http://127.0.0.1:1\r\n' >"$handover/Config.ini"
{
    cat "$blocks/cpp-1"
    cat <<'CPP'
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    if (argc > 1 && std::wcscmp(argv[1], L"--after-update") == 0) {
        if (FILE *file = std::fopen("started-again.txt", "w")) {
            std::fputs("--after-update\n", file);
            std::fclose(file);
        }
        return 0;
    }
    return handOverUpdate() ? 0 : 1;
}
CPP
} >"$work/acme.cpp"
x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -municode -static -o "$handover/Acme.exe" \
    "$work/acme.cpp" || stop "the README's C++ hand-over does not build"
(cd "$handover" && timeout 120 wine ./Acme.exe) || fail "the product could not hand the update over"
for _ in $(seq 600); do
    [ -f "$handover/started-again.txt" ] && break
    sleep 0.1
done
[ "$(tr -d '\r' <"$handover/started-again.txt" 2>/dev/null)" = "--after-update" ] ||
    fail "the updater did not start the product again with --after-update"
grep -q 'parameters "hide" ""' "$handover/Update/update.log" ||
    fail "the hand-over's run was not a silent one (see $handover/Update/update.log)"
wineserver -k 2>/dev/null || true

[ "$failures" -eq 0 ] || stop "$failures checks failed"
say "the zip built, shipped, published from and updated under Wine, by the README alone"
