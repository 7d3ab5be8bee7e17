# Sourced by the tests of the zip a maker ships for Windows (test_windows_zip.sh,
# test_windows_readme.sh): its name, its files (both programs, zstd.exe, the DLLs they need and
# nothing more, the platform plugins, the English language file, the licence), every import of every
# .exe and .dll in it found in the zip or among Windows' own DLLs, the maker's key built into the
# updater, and the unpacked programs run under Wine.

# Usage: built_into FILE TEXT
# Whether a program holds TEXT, as UTF-16 (as Qt holds its strings) or as plain ASCII.
built_into() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
text = sys.argv[2]
sys.exit(0 if text.encode("utf-16-le") in data or text.encode("ascii") in data else 1)
PY
}

# Usage: check_windows_zip ZIP KEY UNPACK_DIR
# Needs $source_dir (the project), $WINEPREFIX (whose system32 is where Windows' own DLLs are
# looked for; made when absent) and a function fail that counts a failure and goes on. Unpacks
# the zip into UNPACK_DIR.
check_windows_zip() {
    local zip_path="$1" key="$2" unpacked="$3"
    local version name dir expected present present_top_dlls system32 imported file dll lower out
    version="$(sed -n 's/^project(Orvendal VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
    name="orvendal-$version-windows-x86_64"
    [ "$(basename "$zip_path")" = "$name.zip" ] || fail "the zip is named $(basename "$zip_path"), not $name.zip"
    [ -f "$zip_path" ] || { echo "windows zip: no zip at $zip_path" >&2; exit 1; }

    unzip -q "$zip_path" -d "$unpacked"
    [ "$(ls "$unpacked")" = "$name" ] || fail "the zip holds $(ls "$unpacked" | tr '\n' ' ')instead of one folder $name"
    dir="$unpacked/$name"

    # The files besides the DLLs at the top, exactly.
    expected="$(printf '%s\n' LICENSE Languages/English.lng imageformats/qjpeg.dll orvendal-publish.exe \
        orvendal-updater.exe platforms/qoffscreen.dll platforms/qwindows.dll zstd.exe)"
    present="$(cd "$dir" && find . -type f | sed 's|^\./||' | grep -v '^[^/]*\.dll$' | sort)"
    present_top_dlls="$(cd "$dir" && find . -maxdepth 1 -type f -iname '*.dll' | sed 's|^\./||' | sort)"
    [ "$present" = "$expected" ] || fail "files other than the DLLs: $(echo "$present" | tr '\n' ' ')"
    cmp -s "$dir/LICENSE" "$source_dir/LICENSE" || fail "LICENSE is not the project's"
    cmp -s "$dir/Languages/English.lng" "$source_dir/Languages/English.lng" || fail "English.lng is not the project's"

    # Windows' own DLLs: those Wine's prefix has in system32 (it makes one for each it provides).
    [ -f "$WINEPREFIX/system.reg" ] || { wineboot --init >/dev/null 2>&1 || true; wineserver -w; }
    system32="$WINEPREFIX/drive_c/windows/system32"
    [ -f "$system32/kernel32.dll" ] || { echo "windows zip: no system32 in $WINEPREFIX" >&2; exit 1; }
    in_dir() { [ -n "$(find "$1" -maxdepth 1 -iname "$2" -print -quit)" ]; }

    # Every import of every program and DLL resolves: a DLL of the zip's folder (where Windows
    # looks first, for the plugins too, which the programs load) or one of Windows' own. A DLL of
    # the compiler's or Qt's runtime is never Windows' own, whatever a Wine prefix holds.
    imported=""
    while IFS= read -r file; do
        while IFS= read -r dll; do
            imported="$imported$(echo "$dll" | tr '[:upper:]' '[:lower:]')"$'\n'
            if in_dir "$dir" "$dll"; then
                continue
            fi
            case "$(echo "$dll" | tr '[:upper:]' '[:lower:]')" in
            qt6* | libgcc* | libstdc++* | libwinpthread* | libssp* | libcurl* | libsodium* | libzstd*)
                fail "${file#"$dir/"} imports $dll, which the zip lacks"
                continue
                ;;
            # API sets: names Windows' loader maps to its own DLLs (Windows 8 on, as the build
            # targets), which are no files of their own.
            api-ms-win-* | ext-ms-win-*) continue ;;
            esac
            in_dir "$system32" "$dll" || fail "${file#"$dir/"} imports $dll, neither in the zip nor Windows' own"
        done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \))

    # Nothing more: each DLL at the top is imported by something in the zip, or one the programs
    # load by name when first used (libcurl for every transfer, libsodium for the signatures).
    for dll in $present_top_dlls; do
        lower="$(echo "$dll" | tr '[:upper:]' '[:lower:]')"
        case "$lower" in libcurl.dll | libsodium-23.dll) continue ;; esac
        grep -qxF "$lower" <<<"$imported" || fail "$dll is in the zip but nothing imports it"
    done
    for dll in libcurl.dll libsodium-23.dll Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll; do
        in_dir "$dir" "$dll" || fail "$dll is missing"
    done
    in_dir "$dir" Qt6Test.dll && fail "Qt6Test.dll is the tests' and does not belong in the zip"

    built_into "$dir/orvendal-updater.exe" "$key" || fail "the maker's key is not built into orvendal-updater.exe"

    # The unpacked programs start under Wine, with nothing but what the zip holds beside them.
    out="$(cd "$dir" && timeout 120 wine ./orvendal-updater.exe --version 2>/dev/null | tr -d '\r')" || true
    [ "$out" = "orvendal-updater $version" ] || fail "orvendal-updater.exe --version said \"$out\""
    out="$(cd "$dir" && timeout 120 wine ./orvendal-publish.exe --tool-version 2>/dev/null | tr -d '\r')" || true
    [[ "$out" == *"$version"* ]] || fail "orvendal-publish.exe --tool-version said \"$out\""
    wineserver -k 2>/dev/null || true
    # The publisher checks the patch it makes with the zstd.exe beside it; Wine's PATH has no zstd.
    local releases
    releases="$(mktemp -d "${TMPDIR:-/tmp}/orvendal-windows-patch-XXXXXX")"
    mkdir -p "$releases/one" "$releases/two"
    head -c 200000 /dev/urandom >"$releases/one/app.bin"
    { cat "$releases/one/app.bin"; echo more; } >"$releases/two/app.bin"
    echo "Version 2" >"$releases/two/Changes.txt"
    (cd "$dir" && timeout 120 wine ./orvendal-publish.exe --version 2 --ftp-host 127.0.0.1 \
        --ftp-out "Z:$releases/ftp" --patches-from "Z:$releases/one" "Z:$releases/two" \
        "Z:$releases/UpdateInfo.txt" >/dev/null 2>"$releases/publish.err") ||
        fail "orvendal-publish.exe --patches-from failed: $(tr -d '\r' <"$releases/publish.err")"
    grep -q '^File1PatchCount=1' "$releases/UpdateInfo.txt" 2>/dev/null || fail "orvendal-publish.exe made no patch"
    wineserver -k 2>/dev/null || true
    rm -rf "$releases"
    # Unattended, it draws on the offscreen platform: without that plugin a box nobody sees would
    # say so and the run would never end.
    printf '[Update]\r\nServer=http://127.0.0.1:1\r\nUnattended=1\r\n' >"$dir/Config.ini"
    (cd "$dir" && timeout 120 wine ./orvendal-updater.exe hide >/dev/null 2>&1) || true
    wineserver -k 2>/dev/null || true
    grep -q ' outcome: ' "$dir/Update/update.log" 2>/dev/null ||
        fail "an unattended run of orvendal-updater.exe did not end by itself with its outcome recorded"
    rm -rf "$dir/Config.ini" "$dir/Update"
}
