include(GoogleTest)
find_package(GTest REQUIRED)

# kestrane_add_test(NAME SOURCES ... LIBS ... [GUI] [OWN_MAIN] [TIMEOUT SECONDS])
# One test executable, with the guideline beside it. GUI tests get a main that
# creates the QApplication, and run on the offscreen platform, so a bare
# ctest needs no display. OWN_MAIN: the sources hold main, for a GUI test that
# must set up the environment before the QApplication exists (a desktop theme).
# TIMEOUT (300 s unless given) ends a test that hangs.
function(kestrane_add_test name)
    cmake_parse_arguments(ARG "GUI;OWN_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    # A hang (a reader blocked on a pipe) fails the test instead of stalling the run.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrane_options GTest::gtest)
    if(ARG_GUI)
        find_package(Qt6 REQUIRED COMPONENTS Test)
        if(NOT ARG_OWN_MAIN)
            target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp")
        endif()
        target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    elseif(ARG_OWN_MAIN)
        message(FATAL_ERROR "kestrane_add_test(${name}): OWN_MAIN is for GUI tests")
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_compile_definitions(${name} PRIVATE
        KESTRANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KESTRANE_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    kestrane_place_guideline(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY "$<TARGET_FILE_DIR:${name}>"
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
endfunction()
