# The libFuzzer build (fuzz/) as a project of its own with clang, and the ctest tests that run each target for
# 60 s seeded with the hex fixtures. Left out where no clang is found; built again only when what it compiles
# changes. Included after the daemon, whose mDNS sources it compiles.
option(PAIRDESK_FUZZ "Build the libFuzzer targets with clang and test with them" ON)
if(NOT PAIRDESK_FUZZ)
    return()
endif()
find_program(PAIRDESK_FUZZ_CXX NAMES clang++-14 clang++)
if(NOT PAIRDESK_FUZZ_CXX)
    message(STATUS "No clang++ found: the fuzz targets and their tests are left out")
    return()
endif()

include(ExternalProject)
get_target_property(mdns_sources pairdesk_mdns SOURCES)
list(APPEND mdns_sources ${CMAKE_SOURCE_DIR}/records/netinterfaces.cpp)
set(picture_sources ${CMAKE_SOURCE_DIR}/records/picturedecoders.cpp ${CMAKE_SOURCE_DIR}/records/scaledpicture.cpp)
file(GLOB fuzz_inputs ${CMAKE_SOURCE_DIR}/fuzz/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt
                      ${CMAKE_SOURCE_DIR}/daemon/discovery/mdns*.h ${CMAKE_SOURCE_DIR}/records/netinterfaces.h
                      ${CMAKE_SOURCE_DIR}/records/picture*.h ${CMAKE_SOURCE_DIR}/records/scaledpicture.h)
string(REPLACE ";" "|" mdns_source_list "${mdns_sources}")
string(REPLACE ";" "|" picture_source_list "${picture_sources}")
set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(pairdesk_fuzz
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
    BINARY_DIR ${fuzz_dir}
    LIST_SEPARATOR |
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${PAIRDESK_FUZZ_CXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DMDNS_SOURCES=${mdns_source_list} -DPICTURE_SOURCES=${picture_source_list}
               -DDAEMON_INCLUDE_DIR=${CMAKE_SOURCE_DIR}/daemon
               -DRECORDS_INCLUDE_DIR=${CMAKE_SOURCE_DIR}/records
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${fuzz_dir}/fuzz_mdns_reply ${fuzz_dir}/fuzz_mdns_question ${fuzz_dir}/fuzz_picture_decode
)
ExternalProject_Add_StepDependencies(pairdesk_fuzz build ${mdns_sources} ${picture_sources} ${fuzz_inputs})
add_dependencies(pairdesk_fuzz pairdesk-picture-decoder)

foreach(target fuzz_mdns_reply fuzz_mdns_question)
    pairdesk_add_test(NAME ${target}
                      COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run_fuzz.sh ${fuzz_dir}/${target}
                              ${CMAKE_SOURCE_DIR}/tests/data/mdns 60
                      LABELS fuzz TIMEOUT 90)
endforeach()

# Pictures decoded by the helper: its real peak against the bound, the time against the limit.
pairdesk_add_test(NAME fuzz_picture_decode
                  COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run_fuzz.sh ${fuzz_dir}/fuzz_picture_decode
                          ${CMAKE_SOURCE_DIR}/tests/data/pictures 60
                  LABELS fuzz TIMEOUT 90)
