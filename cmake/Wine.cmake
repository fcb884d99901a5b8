# Test programs of the windows preset run under Wine through tools/wine-run.
# Programs that open no window use a prefix whose Wine server never sees a
# display (message boxes return at once there, so assertion paths can be
# death-tested); programs that need a window or a GPU device use a second
# prefix that runs under Xvfb.
#
# Every GoogleTest case runs through tools/gtest-case, on both presets: it
# fails a case whose program crashed, exited with a code of its own, or ended
# before GoogleTest's result and summary for the case, whatever the exit code.

include(GoogleTest)

set(ORVEL_GTEST_CASE "${CMAKE_SOURCE_DIR}/tools/gtest-case")

if(WIN32)
    set(ORVEL_WINE_RUN "${CMAKE_SOURCE_DIR}/tools/wine-run")
    set(ORVEL_WINE_HEADLESS "${ORVEL_WINE_RUN};--prefix;${CMAKE_BINARY_DIR}/wine/headless")
    set(ORVEL_WINE_DISPLAY "${ORVEL_WINE_RUN};--prefix;${CMAKE_BINARY_DIR}/wine/display;--display")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVEL_WINE_HEADLESS}")
endif()

# orvel_add_gtest(<name> [DISPLAY] [TIMEOUT <s>] SOURCES <files...> [LIBS <targets...>]
#                 [ENVIRONMENT <VAR=value...>])
# One GoogleTest program; every test case in it becomes one CTest test with a
# timeout of its own, so a hang fails the run instead of stalling it.
function(orvel_add_gtest name)
    cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    orvel_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} orvel_test_support)
    if(WIN32 AND ARG_DISPLAY)
        set(runner "${ORVEL_GTEST_CASE};${ORVEL_WINE_DISPLAY}")
    elseif(WIN32)
        set(runner "${ORVEL_GTEST_CASE};${ORVEL_WINE_HEADLESS}")
    else()
        set(runner "${ORVEL_GTEST_CASE}")
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
    # Discovery runs the program once when CTest starts; a fresh Wine prefix
    # takes a while to boot on a 2-core machine.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 600
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
    # A case counts as skipped when gtest-case says so, on a line that a
    # script CTest reads after the discovered cases gives them as their skip
    # pattern. (Discovery's own pattern, GoogleTest's "[  SKIPPED ]", stays:
    # CTest adds patterns, never replaces them, so gtest-case passes that
    # text on in other letters.)
    set(verdict "${CMAKE_CURRENT_BINARY_DIR}/${name}_verdict.cmake")
    file(WRITE "${verdict}"
        "if(${name}_TESTS)\n"
        "    set_tests_properties(\${${name}_TESTS} PROPERTIES SKIP_REGULAR_EXPRESSION \"gtest-case: skipped\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${verdict}")
endfunction()
