# Writes the ctest file that registers one test a function of a Qt Test executable, from the functions that the
# executable lists (-functions). Run after each build of the executable by pairdesk_qt_test(... EACH_FUNCTION):
# cmake -DTEST_NAME=<name> -DTEST_BINARY=<executable> -DTEST_SETUP=<setup file> -DTEST_OUTPUT=<ctest file>
#       -DPAIRDESK_ISOLATE=<isolate.sh> -P PairdeskTestFunctions.cmake
cmake_policy(VERSION 3.16)
include(${TEST_SETUP})

execute_process(COMMAND ${PAIRDESK_ISOLATE} ${TEST_BINARY} -functions
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_BINARY} -functions failed (${result}): ${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" signatures "${listing}")
if(NOT signatures)
    message(FATAL_ERROR "${TEST_BINARY} lists no test functions")
endif()

foreach(function ${test_except})
    if(NOT "${function}()" IN_LIST signatures)
        message(FATAL_ERROR "${TEST_BINARY} has no test function ${function}, which EXCEPT names")
    endif()
endforeach()

set(text "# Written by PairdeskTestFunctions.cmake from ${TEST_BINARY} -functions.\n")
foreach(signature ${signatures})
    string(REPLACE "()" "" function "${signature}")
    if(function IN_LIST test_except)
        continue()
    endif()
    set(test "${TEST_NAME}_${function}")
    set(arguments)
    foreach(argument ${test_command} ${function})
        string(APPEND arguments " [==[${argument}]==]")
    endforeach()
    string(APPEND text "add_test([==[${test}]==]${arguments})\n"
                       "set_tests_properties([==[${test}]==] PROPERTIES"
                       " TIMEOUT ${test_timeout} PROCESSORS ${test_processors}"
                       " ENVIRONMENT [==[${test_environment}]==])\n")
    if(test_labels)
        string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${test_labels}]==])\n")
    endif()
    if(test_locks)
        string(APPEND text "set_tests_properties([==[${test}]==] PROPERTIES RESOURCE_LOCK [==[${test_locks}]==])\n")
    endif()
endforeach()

file(WRITE ${TEST_OUTPUT} "${text}")
