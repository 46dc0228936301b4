# The daemon library and the client dialogs each hold a PromptWidget of their own: no target may link both,
# so that no build sees both headers or both classes.
function(pairdesk_check_prompt_separation directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(libraries ${target} LINK_LIBRARIES)
        if("pairdesk_daemon_lib" IN_LIST libraries AND "pairdesk_client_dialogs" IN_LIST libraries)
            message(FATAL_ERROR "${target} links both pairdesk_daemon_lib and pairdesk_client_dialogs")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        pairdesk_check_prompt_separation(${subdirectory})
    endforeach()
endfunction()

pairdesk_check_prompt_separation(${CMAKE_SOURCE_DIR})
