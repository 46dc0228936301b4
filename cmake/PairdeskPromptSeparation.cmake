# The daemon's phone-link layer and the client dialogs each hold a PromptWidget of their own: no target may link
# both (nor a daemon library above that layer), so that no build sees both headers or both classes.
function(pairdesk_check_prompt_separation directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(libraries ${target} LINK_LIBRARIES)
        foreach(daemon_library pairdesk_daemon_lib pairdesk_daemon_core pairdesk_daemon_phonelink)
            if(daemon_library IN_LIST libraries AND "pairdesk_client_dialogs" IN_LIST libraries)
                message(FATAL_ERROR "${target} links both ${daemon_library} and pairdesk_client_dialogs")
            endif()
        endforeach()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        pairdesk_check_prompt_separation(${subdirectory})
    endforeach()
endfunction()

pairdesk_check_prompt_separation(${CMAKE_SOURCE_DIR})
