include(GoogleTest)
find_package(GTest REQUIRED)

# Every test process makes its own home and XDG folders before anything reads
# them (tests/support/TemporaryHome.h): no test writes into the real home, and
# parallel runs share no settings file nor Qt's lock on it.
add_library(kestrane_test_home STATIC "${PROJECT_SOURCE_DIR}/tests/support/TemporaryHome.cpp")
target_include_directories(kestrane_test_home PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(kestrane_test_home PRIVATE kestrane_options)
# Tests that are scripts get the same from a wrapper:
#   COMMAND bash ${KESTRANE_WITH_TEMPORARY_HOME} bash script.sh ...
set(KESTRANE_WITH_TEMPORARY_HOME "${PROJECT_SOURCE_DIR}/tests/support/with-temporary-home.sh")

# kestrane_add_test(NAME SOURCES ... LIBS ... [GUI] [OWN_MAIN] [TIMEOUT SECONDS])
# One test executable, with the guideline beside it and a main that makes the
# process's temporary home. GUI tests get a main that also creates the
# QApplication, and run on the offscreen platform, so a bare ctest needs no
# display. OWN_MAIN: the sources hold main, for a GUI test that must set up
# the environment before the QApplication exists (a desktop theme); it makes
# the temporary home itself (kestrane_test_home is linked). TIMEOUT (300 s
# unless given) ends a test that hangs.
function(kestrane_add_test name)
    cmake_parse_arguments(ARG "GUI;OWN_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    # A hang (a reader blocked on a pipe) fails the test instead of stalling the run.
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kestrane_options kestrane_test_home GTest::gtest)
    if(ARG_GUI)
        find_package(Qt6 REQUIRED COMPONENTS Test)
        if(NOT ARG_OWN_MAIN)
            target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp")
        endif()
        target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    elseif(ARG_OWN_MAIN)
        message(FATAL_ERROR "kestrane_add_test(${name}): OWN_MAIN is for GUI tests")
    else()
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp")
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
