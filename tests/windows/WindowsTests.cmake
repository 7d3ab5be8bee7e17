# Included by tests/CMakeLists.txt for the Windows build. CTest runs each program through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, set by scripts/test --windows), in a Wine prefix of the build
# directory; the programs find the Qt and library DLLs beside them. Their servers (the Python
# ones, nginx) are Linux programs, which a Windows process cannot start: the broker of
# support/host_programs.py, started by the fixture below, starts them on the tests' behalf.
set(support ${CMAKE_CURRENT_SOURCE_DIR}/support)
set(host_programs_file ${CMAKE_CURRENT_BINARY_DIR}/host-programs.port)
add_library(orvendal_testcore STATIC ${support}/HostProcessWindows.cpp ${support}/LoopbackSocket.cpp
    ${support}/NginxServer.cpp ${support}/RecordingView.cpp ${support}/SigningKey.cpp ${support}/TempInstall.cpp
    ${support}/TestServers.cpp ${support}/UpdateSite.cpp)
target_include_directories(orvendal_testcore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvendal_testcore PUBLIC orvendal_run Qt6::Test GTest::gtest GTest::gmock ws2_32)
# The Linux paths stay as they are: the broker runs them on Linux. The port file is read from
# the Windows side, through the drive Wine gives the Unix root.
target_compile_definitions(orvendal_testcore PUBLIC TEST_SUPPORT_DIR="${support}"
    TEST_PYTHON="/usr/bin/python3" TEST_HOST_BROKER_FILE="Z:${host_programs_file}"
    ORVENDAL_VERSION="${PROJECT_VERSION}")
add_library(orvendal_testmain_core OBJECT ${support}/TestMain.cpp)
target_link_libraries(orvendal_testmain_core PUBLIC orvendal_testcore)

add_test(NAME HostPrograms.start COMMAND /usr/bin/python3 ${support}/host_programs.py start ${host_programs_file})
add_test(NAME HostPrograms.stop COMMAND /usr/bin/python3 ${support}/host_programs.py stop ${host_programs_file})
set_tests_properties(HostPrograms.start PROPERTIES FIXTURES_SETUP host_programs)
set_tests_properties(HostPrograms.stop PROPERTIES FIXTURES_CLEANUP host_programs)

# The tests of the layers below the window, and the Windows platform layer's own.
set(windows_tests platform/test_ini platform/test_textfile run/test_manifest_values platform/test_signature
    windows/test_windows_files run/test_file_sources run/test_run_download)
foreach(test ${windows_tests})
    get_filename_component(name ${test} NAME)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${test}.cpp)
    target_link_libraries(${name} PRIVATE orvendal_testmain_core)
    # Listed when the tests are run, not when they are built: listing runs the program, under Wine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 FIXTURES_REQUIRED host_programs)
endforeach()
# The holder of a file in the in-use tests: another Windows process.
add_executable(orvendal-test-hold-file ${CMAKE_CURRENT_SOURCE_DIR}/windows/hold_file.cpp)
target_compile_definitions(test_windows_files PRIVATE
    TEST_HOLD_FILE="$<TARGET_FILE_NAME:orvendal-test-hold-file>")
add_dependencies(test_windows_files orvendal-test-hold-file)
target_link_options(orvendal-test-hold-file PRIVATE -municode)
