# The daemon's layers and the layers each may include: utils <- storage <- phonelink, discovery <- core. Every
# layer library keeps the include root daemon/, so the compiler would take an include of a layer above; this check
# refuses it at configure time. Run as a script (cmake -DPAIRDESK_DAEMON_DIR=<daemon> -P <this file>), it checks
# the same at build time, for sources changed since.
cmake_policy(VERSION 3.16)
set(pairdesk_layer_utils utils)
set(pairdesk_layer_storage utils storage)
set(pairdesk_layer_phonelink utils storage phonelink)
set(pairdesk_layer_discovery utils storage discovery)
set(pairdesk_layer_core utils storage phonelink discovery core)
set(PAIRDESK_DAEMON_LAYERS utils storage phonelink discovery core)

# The sources and headers of the daemon's layers.
function(pairdesk_layer_files daemon_dir out)
    set(files)
    foreach(layer ${PAIRDESK_DAEMON_LAYERS})
        file(GLOB layer_files ${daemon_dir}/${layer}/*.h ${daemon_dir}/${layer}/*.cpp)
        list(APPEND files ${layer_files})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

function(pairdesk_check_layer_includes daemon_dir)
    string(JOIN "|" layer_names ${PAIRDESK_DAEMON_LAYERS})
    pairdesk_layer_files(${daemon_dir} files)
    foreach(file ${files})
        file(RELATIVE_PATH relative ${daemon_dir} ${file})
        string(REGEX MATCH "^[^/]+" layer "${relative}")
        file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${layer_names})/")
        foreach(line ${includes})
            string(REGEX MATCH "[<\"]((${layer_names})/[^\">]+)" included "${line}")
            if(NOT CMAKE_MATCH_2 IN_LIST pairdesk_layer_${layer})
                message(FATAL_ERROR "daemon/${relative} includes daemon/${CMAKE_MATCH_1}: a daemon layer includes "
                                    "only itself and the layers below it "
                                    "(utils <- storage <- phonelink, discovery <- core)")
            endif()
        endforeach()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    pairdesk_check_layer_includes(${PAIRDESK_DAEMON_DIR})
    file(TOUCH ${PAIRDESK_LAYER_STAMP})
    return()
endif()

pairdesk_check_layer_includes(${CMAKE_SOURCE_DIR}/daemon)
pairdesk_layer_files(${CMAKE_SOURCE_DIR}/daemon layer_files)
set(stamp ${CMAKE_BINARY_DIR}/daemon/layer_includes.stamp)
add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DPAIRDESK_DAEMON_DIR=${CMAKE_SOURCE_DIR}/daemon -DPAIRDESK_LAYER_STAMP=${stamp}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${layer_files} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Checking the includes of the daemon's layers"
    VERBATIM)
add_custom_target(pairdesk_layer_includes ALL DEPENDS ${stamp})
