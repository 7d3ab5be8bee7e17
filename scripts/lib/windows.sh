# Sourced by the scripts of the Windows build: where its pieces are. Needs $root (the project).
windows_cache="${ORVENDAL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvendal-windows}"
windows_sdk="${ORVENDAL_WINDOWS_SDK:-$(cd "$root/.." && pwd)/shared/windows-sdk}"
windows_qt="$windows_cache/qt6.4.2-mingw"
# libcurl, libsodium and libzstd, cross-built
windows_libs="$windows_cache/libs"
windows_jobs="${ORVENDAL_WINDOWS_JOBS:-4}"
