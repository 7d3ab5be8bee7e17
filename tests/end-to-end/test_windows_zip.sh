#!/usr/bin/env bash
# The zip a maker ships for Windows, as `scripts/package --windows` makes it with the maker's
# public key: its name, its files (both programs, zstd.exe, the DLLs they need and nothing more,
# the platform plugins, the English language file, the licence), every import of every .exe and .dll
# in it found in the zip or among Windows' own DLLs, the key built into the updater, and the
# unpacked programs run under Wine.
#
# Usage: test_windows_zip.sh SOURCE_DIR WINE_PREFIX
#   WINE_PREFIX  a Wine prefix to run the programs in, made when absent; its system32 is where
#                Windows' own DLLs are looked for
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
. "$(dirname "$0")/windows_zip_checks.sh"
export WINEPREFIX="$2" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d "${TMPDIR:-/tmp}/orvendal-windows-zip-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "windows zip: $*" >&2
    failures=$((failures + 1))
}

# The maker's key, made as the README makes it.
minisign -G -W -p "$work/orvendal.pub" -s "$work/orvendal.key" >/dev/null
key="$(tail -n 1 "$work/orvendal.pub")"

zip_path="$(BUILD_DIR="$work/build" "$source_dir/scripts/package" --windows -DORVENDAL_PUBLIC_KEY="$key" | tail -n 1)"
check_windows_zip "$zip_path" "$key" "$work/unpacked"

if [ "$failures" -gt 0 ]; then
    echo "windows zip: $failures failures" >&2
    exit 1
fi
echo "windows zip: $(basename "$zip_path") holds $(find "$work/unpacked" -type f | wc -l) files, every import found"
