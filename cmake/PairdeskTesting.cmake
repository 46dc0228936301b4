# pairdesk_add_test(NAME <name> COMMAND <cmd> [args...] [TIMEOUT <s>] [PROCESSORS <n>] [LABELS <l>...]
#                   [RESOURCE_LOCK <r>...] [PRIVATE_NETWORK])
# Runs the command in tests/support/isolate.sh: a private session bus, a temporary HOME and
# XDG folders, the offscreen platform. PRIVATE_NETWORK adds a network namespace with only loopback (as root), for
# tests that run the daemon, whose mDNS responder would otherwise announce on the machine's networks. PROCESSORS
# counts the test as that many of ctest's parallel slots: a test that holds a bound on latency keeps cores for it.
set(PAIRDESK_ISOLATE ${CMAKE_SOURCE_DIR}/tests/support/isolate.sh)

# The isolated command line of a test and its environment. Qt Test's own watchdog ends a test function after 300 s
# whatever the test's time-out: it is given the test's time-out, so that a longer one holds, less an eighth of it and
# at least five seconds, so that the stacks it takes with gdb, slow on a loaded machine, reach the log before ctest
# ends the test. Halfway through that margin, isolate.sh prints the stacks of every process of a test still running.
function(_pairdesk_isolated_command out_command out_environment private_network timeout)
    set(command ${ARGN})
    if(private_network)
        list(PREPEND command ${CMAKE_SOURCE_DIR}/tests/support/private_network.sh)
    endif()
    math(EXPR dump_margin "${timeout} / 8")
    if(dump_margin LESS 5)
        set(dump_margin 5)
    endif()
    math(EXPR function_timeout_ms "(${timeout} - ${dump_margin}) * 1000")
    math(EXPR stacks_after "${timeout} - ${dump_margin} / 2")
    set(${out_command} ${PAIRDESK_ISOLATE} ${command} PARENT_SCOPE)
    set(${out_environment} "PAIRDESK_BUILD_DIR=${CMAKE_BINARY_DIR}" "PAIRDESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
        "PAIRDESK_PICTURE_DECODER=${CMAKE_BINARY_DIR}/records/pairdesk-picture-decoder"
        "QTEST_FUNCTION_TIMEOUT=${function_timeout_ms}" "PAIRDESK_STACKS_AFTER=${stacks_after}" PARENT_SCOPE)
endfunction()

function(pairdesk_add_test)
    cmake_parse_arguments(T "PRIVATE_NETWORK" "NAME;TIMEOUT;PROCESSORS" "COMMAND;LABELS;RESOURCE_LOCK;ENVIRONMENT"
                          ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(NOT T_PROCESSORS)
        set(T_PROCESSORS 1)
    endif()
    _pairdesk_isolated_command(command env "${T_PRIVATE_NETWORK}" ${T_TIMEOUT} ${T_COMMAND})
    add_test(NAME ${T_NAME} COMMAND ${command})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS})
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    list(APPEND env ${T_ENVIRONMENT})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# pairdesk_qt_test(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [PROCESSORS <n>] [PRIVATE_NETWORK]
#                  [EACH_FUNCTION [EXCEPT <function>...]])
# A Qt Test executable tests/<area>/tst_<name>.cpp registered through pairdesk_add_test. With EACH_FUNCTION, each test
# function that the executable lists (-functions) is a test of its own, <name>_<function>, instead of one test of
# them all; the list is read after each build of the executable, so a new function runs without being named here.
# EXCEPT leaves out the functions that the caller registers in another way.
function(pairdesk_qt_test name)
    cmake_parse_arguments(T "PRIVATE_NETWORK;EACH_FUNCTION" "TIMEOUT;PROCESSORS"
                          "SOURCES;LIBS;LABELS;RESOURCE_LOCK;EXCEPT;FUNCTIONS" ${ARGN})
    if(T_FUNCTIONS)
        message(FATAL_ERROR "pairdesk_qt_test(${name}): FUNCTIONS is replaced by EACH_FUNCTION, which registers every "
                            "function that the test program lists")
    endif()
    add_executable(tst_${name} ${T_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt5::Test ${T_LIBS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(NOT T_PROCESSORS)
        set(T_PROCESSORS 1)
    endif()
    if(NOT T_EACH_FUNCTION)
        set(extra TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS})
        if(T_PRIVATE_NETWORK)
            list(APPEND extra PRIVATE_NETWORK)
        endif()
        if(T_LABELS)
            list(APPEND extra LABELS ${T_LABELS})
        endif()
        if(T_RESOURCE_LOCK)
            list(APPEND extra RESOURCE_LOCK ${T_RESOURCE_LOCK})
        endif()
        pairdesk_add_test(NAME ${name} COMMAND $<TARGET_FILE:tst_${name}> ${extra})
        return()
    endif()

    # What a test of one function runs and its properties, for the script that lists the functions.
    _pairdesk_isolated_command(command env "${T_PRIVATE_NETWORK}" ${T_TIMEOUT} $<TARGET_FILE:tst_${name}>)
    set(setup ${CMAKE_CURRENT_BINARY_DIR}/tst_${name}_setup.cmake)
    file(GENERATE OUTPUT ${setup} CONTENT "set(test_command [==[${command}]==])
set(test_timeout ${T_TIMEOUT})
set(test_processors ${T_PROCESSORS})
set(test_labels [==[${T_LABELS}]==])
set(test_locks [==[${T_RESOURCE_LOCK}]==])
set(test_environment [==[${env}]==])
set(test_except [==[${T_EXCEPT}]==])
")
    set(tests ${CMAKE_CURRENT_BINARY_DIR}/tst_${name}_tests.cmake)
    add_custom_command(OUTPUT ${tests}
        COMMAND ${CMAKE_COMMAND} -DTEST_NAME=${name} -DTEST_BINARY=$<TARGET_FILE:tst_${name}> -DTEST_SETUP=${setup}
                -DTEST_OUTPUT=${tests} -DPAIRDESK_ISOLATE=${PAIRDESK_ISOLATE}
                -P ${PROJECT_SOURCE_DIR}/cmake/PairdeskTestFunctions.cmake
        DEPENDS tst_${name} ${setup} ${PROJECT_SOURCE_DIR}/cmake/PairdeskTestFunctions.cmake
        COMMENT "Listing the test functions of tst_${name}"
        VERBATIM)
    add_custom_target(tst_${name}_functions ALL DEPENDS ${tests})
    # ctest reads the list once the executable was built; before, a test that fails says so.
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/tst_${name}_include.cmake)
    file(WRITE ${include_file} "if(EXISTS \"${tests}\")
    include(\"${tests}\")
else()
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# pairdesk_gtest(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>]): a GoogleTest executable for plain C++
# code, tests/<area>/tst_<name>.cpp, registered through pairdesk_add_test.
function(pairdesk_gtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(tst_${name} ${T_SOURCES})
    target_link_libraries(tst_${name} PRIVATE GTest::gtest_main ${T_LIBS})
    set_target_properties(tst_${name} PROPERTIES AUTOMOC OFF)
    set(extra)
    if(T_TIMEOUT)
        list(APPEND extra TIMEOUT ${T_TIMEOUT})
    endif()
    pairdesk_add_test(NAME ${name} COMMAND $<TARGET_FILE:tst_${name}> ${extra})
endfunction()

# pairdesk_netns_test(NAME <name> COMMAND <cmd> [args...] [TIMEOUT <s>]): as pairdesk_add_test, inside a
# network namespace of its own that tests/support/in_netns.sh makes and removes (needs root; skipped without).
function(pairdesk_netns_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND" ${ARGN})
    set(extra)
    if(T_TIMEOUT)
        list(APPEND extra TIMEOUT ${T_TIMEOUT})
    endif()
    pairdesk_add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/in_netns.sh ${T_COMMAND}
                      LABELS netns ${extra})
    set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
