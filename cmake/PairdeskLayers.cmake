# The layers of the daemon and of the plug-ins, and the layers each may include and link. A layer is a folder; the
# libraries of a program keep include roots that reach every layer (daemon/, filemanager-plugin/), and a "../" include
# reaches any folder, so the compiler would take an include of a layer above; this check refuses it at configure time,
# and a link to a layer above too. Run as a script (cmake -DPAIRDESK_SOURCE_TREE=<tree>
# -DPAIRDESK_LAYER_STAMP=<stamp> -P <this file>), it checks the includes again at build time, after a change of any
# layer's sources.
cmake_policy(VERSION 3.16)

set(PAIRDESK_LAYERS)
# pairdesk_layer(<layer> <folder> [<layers below it that it may include>...])
macro(pairdesk_layer layer folder)
    list(APPEND PAIRDESK_LAYERS ${layer})
    set(pairdesk_layer_folder_${layer} ${folder})
    set(pairdesk_layer_at_${folder} ${layer})
    set(pairdesk_layer_${layer} ${layer} ${ARGN})
endmacro()

pairdesk_layer(utils      daemon/utils)
pairdesk_layer(storage    daemon/storage               utils)
pairdesk_layer(phonelink  daemon/phonelink             utils storage)
pairdesk_layer(discovery  daemon/discovery             utils storage)
pairdesk_layer(core       daemon/core                  utils storage phonelink discovery)
pairdesk_layer(client     plugin-client)
pairdesk_layer(dialogs    plugin-client/dialogs        client)
pairdesk_layer(common     filemanager-plugin/common    client dialogs)
pairdesk_layer(openwith   filemanager-plugin/openwith  client dialogs)
pairdesk_layer(album      filemanager-plugin/album     client dialogs common openwith)
pairdesk_layer(history    filemanager-plugin/history   client dialogs common)
pairdesk_layer(phoneplace filemanager-plugin/phoneplace client dialogs common openwith album history)
pairdesk_layer(dock       dock-plugin                  client dialogs)

# pairdesk_layer_library(<layer> <library>...): the libraries built from a layer's folder. A library links only the
# libraries of its own layer and of the layers below it, as its sources include only theirs.
set(PAIRDESK_LAYER_LIBRARIES)
macro(pairdesk_layer_library layer)
    foreach(library ${ARGN})
        list(APPEND PAIRDESK_LAYER_LIBRARIES ${library})
        set(pairdesk_library_layer_${library} ${layer})
    endforeach()
endmacro()

pairdesk_layer_library(utils      pairdesk_daemon_utils)
pairdesk_layer_library(storage    pairdesk_daemon_storage)
pairdesk_layer_library(phonelink  pairdesk_daemon_phonelink)
pairdesk_layer_library(discovery  pairdesk_daemon_discovery pairdesk_mdns)
pairdesk_layer_library(core       pairdesk_daemon_core)
pairdesk_layer_library(client     pairdesk_client)
pairdesk_layer_library(dialogs    pairdesk_client_dialogs)
pairdesk_layer_library(common     pairdesk_filemanager_common)
pairdesk_layer_library(openwith   pairdesk_openwith)
pairdesk_layer_library(album      pairdesk_album)
pairdesk_layer_library(history    pairdesk_history)
pairdesk_layer_library(phoneplace pairdesk_phoneplace)
pairdesk_layer_library(dock       pairdesk_dock_lib)

# Where the compiler looks for an include that is not beside the including file: the libraries' include directories.
# records/, below every layer, comes first, as its headers are the ones that both sides include.
set(PAIRDESK_INCLUDE_ROOTS records daemon plugin-client plugin-client/dialogs filemanager-plugin
                           filemanager-plugin/openwith dock-plugin)

# The sources and headers of every layer.
function(pairdesk_layer_files tree out)
    set(files)
    foreach(layer ${PAIRDESK_LAYERS})
        file(GLOB layer_files ${tree}/${pairdesk_layer_folder_${layer}}/*.h
                              ${tree}/${pairdesk_layer_folder_${layer}}/*.cpp)
        list(APPEND files ${layer_files})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The file that an include line of file names, as the compiler finds it ("" when outside the tree or not found):
# a quoted include beside the file first, then under the include roots.
function(pairdesk_included_file tree file line out)
    set(${out} "" PARENT_SCOPE)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^\">]+)")
        return()
    endif()
    set(included ${CMAKE_MATCH_2})
    set(candidates)
    if(CMAKE_MATCH_1 STREQUAL "\"")
        get_filename_component(folder ${file} DIRECTORY)
        list(APPEND candidates ${folder})
    endif()
    foreach(root ${PAIRDESK_INCLUDE_ROOTS})
        list(APPEND candidates ${tree}/${root})
    endforeach()
    foreach(candidate ${candidates})
        get_filename_component(path ${candidate}/${included} ABSOLUTE)
        if(EXISTS ${path} AND NOT IS_DIRECTORY ${path})
            set(${out} ${path} PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# The layer that holds path ("" for a file of no layer, such as records/ or platform/).
function(pairdesk_layer_of tree path out)
    get_filename_component(folder ${path} DIRECTORY)
    file(RELATIVE_PATH folder ${tree} ${folder})
    set(${out} "${pairdesk_layer_at_${folder}}" PARENT_SCOPE)
endfunction()

function(pairdesk_check_layer_includes tree)
    get_filename_component(tree ${tree} ABSOLUTE)
    pairdesk_layer_files(${tree} files)
    set(refusals)
    foreach(file ${files})
        pairdesk_layer_of(${tree} ${file} layer)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line ${lines})
            pairdesk_included_file(${tree} ${file} "${line}" included)
            if(included STREQUAL "")
                continue()
            endif()
            pairdesk_layer_of(${tree} ${included} included_layer)
            if(included_layer STREQUAL "" OR included_layer IN_LIST pairdesk_layer_${layer})
                continue()
            endif()
            file(RELATIVE_PATH relative_file ${tree} ${file})
            file(RELATIVE_PATH relative_included ${tree} ${included})
            string(REPLACE ";" ", " allowed "${pairdesk_layer_${layer}}")
            string(APPEND refusals "\n${relative_file} includes ${relative_included}: the layer ${layer} "
                                   "(${pairdesk_layer_folder_${layer}}) includes only ${allowed}")
        endforeach()
    endforeach()
    if(refusals)
        message(FATAL_ERROR "A layer includes only itself and the layers below it (cmake/PairdeskLayers.cmake):"
                            "${refusals}")
    endif()
endfunction()

# Refuses a layer's library that links the library of a layer above it or beside it; run once every target exists.
function(pairdesk_check_layer_links)
    set(refusals)
    foreach(library ${PAIRDESK_LAYER_LIBRARIES})
        if(NOT TARGET ${library})
            continue()
        endif()
        set(layer ${pairdesk_library_layer_${library}})
        get_target_property(links ${library} LINK_LIBRARIES)
        get_target_property(interface_links ${library} INTERFACE_LINK_LIBRARIES)
        foreach(linked IN LISTS links interface_links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" linked "${linked}")
            set(linked_layer "${pairdesk_library_layer_${linked}}")
            if(linked_layer STREQUAL "" OR linked_layer IN_LIST pairdesk_layer_${layer})
                continue()
            endif()
            string(REPLACE ";" ", " allowed "${pairdesk_layer_${layer}}")
            string(APPEND refusals "\n${library} links ${linked}: the layer ${layer} "
                                   "(${pairdesk_layer_folder_${layer}}) links only ${allowed}")
        endforeach()
    endforeach()
    if(refusals)
        message(FATAL_ERROR "A layer links only itself and the layers below it (cmake/PairdeskLayers.cmake):"
                            "${refusals}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    pairdesk_check_layer_includes(${PAIRDESK_SOURCE_TREE})
    file(TOUCH ${PAIRDESK_LAYER_STAMP})
    return()
endif()

pairdesk_check_layer_includes(${CMAKE_SOURCE_DIR})
pairdesk_check_layer_links()
pairdesk_layer_files(${CMAKE_SOURCE_DIR} layer_files)
set(stamp ${CMAKE_BINARY_DIR}/layer_includes.stamp)
add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DPAIRDESK_SOURCE_TREE=${CMAKE_SOURCE_DIR} -DPAIRDESK_LAYER_STAMP=${stamp}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${layer_files} ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Checking the includes of the daemon's and the plug-ins' layers"
    VERBATIM)
add_custom_target(pairdesk_layer_includes ALL DEPENDS ${stamp})
