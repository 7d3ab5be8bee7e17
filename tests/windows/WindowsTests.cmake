# Included by tests/CMakeLists.txt for the Windows build. CTest runs each program through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR, set by scripts/test --windows), in a Wine prefix of the build
# directory; the programs find the Qt and library DLLs beside them.
set(support ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_library(orvendal_testcore STATIC ${support}/SigningKey.cpp ${support}/TempInstall.cpp)
target_include_directories(orvendal_testcore PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvendal_testcore PUBLIC orvendal_run Qt6::Test GTest::gtest GTest::gmock)
target_compile_definitions(orvendal_testcore PUBLIC TEST_SUPPORT_DIR="${support}"
    ORVENDAL_VERSION="${PROJECT_VERSION}")
add_library(orvendal_testmain_core OBJECT ${support}/TestMain.cpp)
target_link_libraries(orvendal_testmain_core PUBLIC orvendal_testcore)

# The tests of the layers below the run that need no server, and the Windows platform layer's own.
set(windows_tests platform/test_ini platform/test_textfile run/test_manifest_values platform/test_signature
    windows/test_windows_files)
foreach(test ${windows_tests})
    get_filename_component(name ${test} NAME)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${test}.cpp)
    target_link_libraries(${name} PRIVATE orvendal_testmain_core)
    # Listed when the tests are run, not when they are built: listing runs the program, under Wine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()
# The holder of a file in the in-use tests: another Windows process.
add_executable(orvendal-test-hold-file ${CMAKE_CURRENT_SOURCE_DIR}/windows/hold_file.cpp)
target_compile_definitions(test_windows_files PRIVATE
    TEST_HOLD_FILE="$<TARGET_FILE_NAME:orvendal-test-hold-file>")
add_dependencies(test_windows_files orvendal-test-hold-file)
target_link_options(orvendal-test-hold-file PRIVATE -municode)
# A program that changes its own file while it runs, in the tests of the running program's file.
add_executable(orvendal-test-own-program ${CMAKE_CURRENT_SOURCE_DIR}/windows/own_program.cpp)
target_link_libraries(orvendal-test-own-program PRIVATE orvendal_run)
target_compile_definitions(test_windows_files PRIVATE
    TEST_OWN_PROGRAM="$<TARGET_FILE_NAME:orvendal-test-own-program>")
add_dependencies(test_windows_files orvendal-test-own-program)
