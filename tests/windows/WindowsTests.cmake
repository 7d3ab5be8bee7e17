# Included by tests/CMakeLists.txt for the Windows build. CTest runs each program through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, set by scripts/test --windows), in a Wine prefix of the build
# directory; the programs find the Qt and library DLLs beside them. Their servers (the Python
# ones, nginx) are Linux programs, which a Windows process cannot start: the broker of
# support/host_programs.py, started by the fixture below, starts them on the tests' behalf.
set(support ${CMAKE_CURRENT_SOURCE_DIR}/support)
set(host_programs_file ${CMAKE_CURRENT_BINARY_DIR}/host-programs.port)
add_library(orvendal_testcore STATIC ${support}/HoldingProcess.cpp ${support}/HostProcessWindows.cpp ${support}/LoopbackSocket.cpp
    ${support}/NginxServer.cpp ${support}/RecordingView.cpp ${support}/SigningKey.cpp ${support}/TempInstall.cpp
    ${support}/TestServers.cpp ${support}/UpdateSite.cpp ${support}/PageRecorder.h)
target_include_directories(orvendal_testcore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvendal_testcore PUBLIC orvendal_run Qt6::Test GTest::gtest GTest::gmock ws2_32)
# The Linux paths stay as they are: the broker runs them on Linux. The port file is read from
# the Windows side, through the drive Wine gives the Unix root.
target_compile_definitions(orvendal_testcore PUBLIC TEST_SUPPORT_DIR="${support}"
    TEST_HOLD_FILE="Z:$<TARGET_FILE:orvendal-test-hold-file>"
    TEST_PYTHON="/usr/bin/python3" TEST_HOST_BROKER_FILE="Z:${host_programs_file}"
    ORVENDAL_VERSION="${PROJECT_VERSION}")
add_library(orvendal_testmain_core OBJECT ${support}/TestMain.cpp)
target_link_libraries(orvendal_testmain_core PUBLIC orvendal_testcore)

add_test(NAME HostPrograms.start COMMAND /usr/bin/python3 ${support}/host_programs.py start ${host_programs_file})
add_test(NAME HostPrograms.stop COMMAND /usr/bin/python3 ${support}/host_programs.py stop ${host_programs_file})
set_tests_properties(HostPrograms.start PROPERTIES FIXTURES_SETUP host_programs)
set_tests_properties(HostPrograms.stop PROPERTIES FIXTURES_CLEANUP host_programs)

# The window's fixture on top: the answerer of message boxes.
add_library(orvendal_testsupport STATIC ${support}/ModalAnswerer.cpp)
target_link_libraries(orvendal_testsupport PUBLIC orvendal_testcore orvendal_app)
add_library(orvendal_testmain OBJECT ${support}/TestMain.cpp)
target_link_libraries(orvendal_testmain PUBLIC orvendal_testsupport)
# The headless platform draws with the fonts of one directory: this machine's face that carries
# Chinese and Latin text, as the Linux tests' does.
target_compile_definitions(orvendal_testmain PRIVATE ORVENDAL_TEST_WIDGETS
    TEST_FONT_DIR="Z:/usr/share/fonts/truetype/wqy")

# Every test program of tests/CMakeLists.txt but those of the Linux program on a display of its
# own (Xvfb, AT-SPI, the kill campaign) and of Linux's own facilities (mounts, a library refused
# to dlopen(), a terminal, inode numbers); the Windows program on Wine's display is
# test_windows_program's and test_windows_fleet's.
file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/test_*.cpp)
set(linux_only test_accessibility test_command_line test_crash test_desktop test_durability test_fault_servers
    test_handoff test_nodisplay test_program test_proxy test_recovery test_self_update test_unattended
    test_window_place test_window_state test_windows_program test_windows_fleet test_no_curl test_run_obstacles test_publish_progress
    test_publish_ftpout)
foreach(source ${windows_tests})
    get_filename_component(name ${source} NAME_WE)
    if(name IN_LIST linux_only)
        continue()
    endif()
    add_executable(${name} ${source})
    if(name IN_LIST core_tests OR name STREQUAL "test_windows_files")
        target_link_libraries(${name} PRIVATE orvendal_testmain_core)
    else()
        target_link_libraries(${name} PRIVATE orvendal_testmain)
    endif()
    if(name MATCHES "^test_publish" OR name STREQUAL "test_patch_update")
        target_compile_definitions(${name} PRIVATE ORVENDAL_PUBLISH="Z:$<TARGET_FILE:orvendal-publish>")
        target_link_libraries(${name} PRIVATE orvendal_publish)
        add_dependencies(${name} orvendal-publish)
    endif()
    # Run as on a Chinese Windows, the first audience of the updater's own texts: 8-bit files
    # (Config.ini, language files) are read in the ANSI code page, 936 there.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "env;LC_ALL=zh_CN.UTF-8;wine")
    # Listed when the tests are run, not when they are built: listing runs the program, under Wine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 FIXTURES_REQUIRED host_programs)
endforeach()
# The window in a process of its own, answering Yes to every question, for the tests that kill it.
add_executable(orvendal-test-driver ${CMAKE_CURRENT_SOURCE_DIR}/driver/main.cpp)
target_link_libraries(orvendal-test-driver PRIVATE orvendal_testsupport)
target_compile_definitions(test_http_source PRIVATE TEST_DRIVER="Z:$<TARGET_FILE:orvendal-test-driver>")
add_dependencies(test_http_source orvendal-test-driver)

# The holder of a file in the in-use tests: another Windows process.
add_executable(orvendal-test-hold-file ${CMAKE_CURRENT_SOURCE_DIR}/windows/hold_file.cpp)
add_dependencies(orvendal_testcore orvendal-test-hold-file)
target_link_options(orvendal-test-hold-file PRIVATE -municode)
# A program that changes its own file while it runs, in the tests of the running program's file.
add_executable(orvendal-test-own-program ${CMAKE_CURRENT_SOURCE_DIR}/windows/own_program.cpp)
target_link_libraries(orvendal-test-own-program PRIVATE orvendal_run)
target_compile_definitions(test_windows_files PRIVATE
    TEST_OWN_PROGRAM="$<TARGET_FILE_NAME:orvendal-test-own-program>")
add_dependencies(test_windows_files orvendal-test-own-program)
