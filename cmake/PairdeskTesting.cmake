# pairdesk_add_test(NAME <name> COMMAND <cmd> [args...] [TIMEOUT <s>] [LABELS <l>...] [RESOURCE_LOCK <r>...]
#                   [PRIVATE_NETWORK])
# Runs the command in tests/support/isolate.sh: a private session bus, a temporary HOME and
# XDG folders, the offscreen platform. PRIVATE_NETWORK adds a network namespace with only loopback (as root), for
# tests that run the daemon, whose mDNS responder would otherwise announce on the machine's networks.
set(PAIRDESK_ISOLATE ${CMAKE_SOURCE_DIR}/tests/support/isolate.sh)

function(pairdesk_add_test)
    cmake_parse_arguments(T "PRIVATE_NETWORK" "NAME;TIMEOUT" "COMMAND;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(T_PRIVATE_NETWORK)
        list(PREPEND T_COMMAND ${CMAKE_SOURCE_DIR}/tests/support/private_network.sh)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${PAIRDESK_ISOLATE} ${T_COMMAND})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    set(env "PAIRDESK_BUILD_DIR=${CMAKE_BINARY_DIR}" "PAIRDESK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENVIRONMENT})
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# pairdesk_qt_test(<name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [PRIVATE_NETWORK]
#                  [FUNCTIONS <function>...])
# A Qt Test executable tests/<area>/tst_<name>.cpp registered through pairdesk_add_test. With FUNCTIONS, each of
# those test functions is a test of its own, <name>_<function>, instead of one test of them all.
function(pairdesk_qt_test name)
    cmake_parse_arguments(T "PRIVATE_NETWORK" "TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;FUNCTIONS" ${ARGN})
    add_executable(tst_${name} ${T_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt5::Test ${T_LIBS})
    set(extra)
    if(T_PRIVATE_NETWORK)
        list(APPEND extra PRIVATE_NETWORK)
    endif()
    if(T_TIMEOUT)
        list(APPEND extra TIMEOUT ${T_TIMEOUT})
    endif()
    if(T_LABELS)
        list(APPEND extra LABELS ${T_LABELS})
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND extra RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    if(NOT T_FUNCTIONS)
        pairdesk_add_test(NAME ${name} COMMAND $<TARGET_FILE:tst_${name}> ${extra})
    endif()
    foreach(function IN LISTS T_FUNCTIONS)
        pairdesk_add_test(NAME ${name}_${function} COMMAND $<TARGET_FILE:tst_${name}> ${function} ${extra})
    endforeach()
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
