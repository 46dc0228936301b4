# The libFuzzer build (fuzz/) as a project of its own with clang, and the ctest tests that run each target for
# 60 s seeded with the hex fixtures. Included after the daemon, whose mDNS sources it compiles.
option(PAIRDESK_FUZZ "Build the libFuzzer targets with clang and test with them" ON)
if(NOT PAIRDESK_FUZZ)
    return()
endif()
find_program(PAIRDESK_FUZZ_CXX NAMES clang++-14 REQUIRED)

include(ExternalProject)
get_target_property(mdns_sources pairdesk_mdns_sources INTERFACE_SOURCES)
list(APPEND mdns_sources ${CMAKE_SOURCE_DIR}/records/netinterfaces.cpp)
string(REPLACE ";" "|" mdns_sources "${mdns_sources}")
set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(pairdesk_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
    BINARY_DIR ${fuzz_dir}
    LIST_SEPARATOR |
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${PAIRDESK_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DMDNS_SOURCES=${mdns_sources} -DDAEMON_INCLUDE_DIR=${CMAKE_SOURCE_DIR}/daemon
               -DRECORDS_INCLUDE_DIR=${CMAKE_SOURCE_DIR}/records
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${fuzz_dir}/fuzz_mdns_reply ${fuzz_dir}/fuzz_mdns_question
)

foreach(target fuzz_mdns_reply fuzz_mdns_question)
    pairdesk_add_test(NAME ${target}
                      COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run_fuzz.sh ${fuzz_dir}/${target}
                              ${CMAKE_SOURCE_DIR}/tests/data/mdns 60
                      LABELS fuzz TIMEOUT 90)
endforeach()
