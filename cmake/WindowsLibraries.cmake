# The libraries of the Windows build, cross-built for MinGW-w64 by scripts/windows-deps: none of
# them is packaged for MinGW, so pkg-config and the Linux find modules do not apply. They get the
# names the Linux build's pkg-config targets have, so that the folders link them the same way.
set(ORVENDAL_WINDOWS_LIBS "" CACHE PATH
    "Prefix of libcurl, libsodium, libzstd and GoogleTest built for MinGW-w64 (scripts/windows-deps)")
if(NOT IS_DIRECTORY "${ORVENDAL_WINDOWS_LIBS}/include")
    message(FATAL_ERROR "ORVENDAL_WINDOWS_LIBS (\"${ORVENDAL_WINDOWS_LIBS}\") holds no libraries; "
        "run scripts/windows-deps, or build with scripts/build --windows")
endif()
# The toolchain searches only its own roots.
list(APPEND CMAKE_FIND_ROOT_PATH "${ORVENDAL_WINDOWS_LIBS}")

# libcurl's headers only: the program loads libcurl.dll on first use, as it loads libcurl.so.4.
find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
set(CURL_INCLUDE_DIRS "${CURL_INCLUDE_DIR}")

find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::SODIUM PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${SODIUM_INCLUDE_DIR}")

find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
find_library(ZSTD_LIBRARY NAMES zstd REQUIRED)
add_library(PkgConfig::ZSTD UNKNOWN IMPORTED GLOBAL)
set_target_properties(PkgConfig::ZSTD PROPERTIES IMPORTED_LOCATION "${ZSTD_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ZSTD_INCLUDE_DIR}")

# The programs define libcurl's and libsodium's functions themselves and forward them to the DLLs
# loaded on first use (platform/LazyLibrary.h): their headers must not declare them imported.
add_compile_definitions(CURL_STATICLIB SODIUM_STATIC)

# What a Windows program of this build needs beside it to start: the Qt DLLs and the platform
# plugins (the offscreen one for the tests), the DLLs of libcurl, libsodium and libzstd, and the compiler's own runtime.
get_filename_component(orvendal_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(ORVENDAL_WINDOWS_DLLS
    "${orvendal_qt_prefix}/bin/Qt6Core.dll" "${orvendal_qt_prefix}/bin/Qt6Gui.dll"
    "${orvendal_qt_prefix}/bin/Qt6Widgets.dll" "${orvendal_qt_prefix}/bin/Qt6Test.dll"
    "${ORVENDAL_WINDOWS_LIBS}/bin/libcurl.dll" "${ORVENDAL_WINDOWS_LIBS}/bin/libsodium-23.dll"
    "${ORVENDAL_WINDOWS_LIBS}/bin/libzstd.dll"
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll
    /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libssp-0.dll)
# Copied beside the programs of a directory of the build.
function(orvendal_windows_runtime directory)
    string(MAKE_C_IDENTIFIER "${directory}" id)
    add_custom_target(windows_runtime_${id} ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory "${directory}/platforms" "${directory}/imageformats"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVENDAL_WINDOWS_DLLS} "${directory}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${orvendal_qt_prefix}/plugins/platforms/qwindows.dll"
            "${orvendal_qt_prefix}/plugins/platforms/qoffscreen.dll" "${directory}/platforms"
        # The window's progress bar is a JPEG picture.
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${orvendal_qt_prefix}/plugins/imageformats/qjpeg.dll"
            "${directory}/imageformats"
        VERBATIM)
endfunction()
