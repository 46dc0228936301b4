#!/usr/bin/env bash
# The check of the layers' links, run on a project of empty libraries named as the layers' ones: a library that links
# one of a layer above or beside its own fails the configure and names both; links downwards pass.
set -u -o pipefail
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

libraries="pairdesk_daemon_utils pairdesk_daemon_storage pairdesk_daemon_phonelink pairdesk_daemon_discovery
pairdesk_mdns pairdesk_daemon_core pairdesk_client pairdesk_client_dialogs pairdesk_filemanager_common
pairdesk_openwith pairdesk_album pairdesk_history pairdesk_phoneplace pairdesk_dock_lib"

# configure_with_link <library> <linked>: configures a project in which library links linked, printing its messages.
configure_with_link() {
    local project="$TMPDIR/links"
    rm -rf "$project" && mkdir -p "$project"
    {
        echo "cmake_minimum_required(VERSION 3.16)"
        echo "project(links NONE)"
        for library in $libraries; do
            echo "add_library($library INTERFACE)"
        done
        echo "target_link_libraries($1 INTERFACE $2)"
        echo "include($PAIRDESK_SOURCE_DIR/cmake/PairdeskLayers.cmake)"
    } >"$project/CMakeLists.txt"
    cmake -S "$project" -B "$project/build" 2>&1
}

while read -r library linked; do
    # CMake wraps its message at spaces.
    output=$(configure_with_link "$library" "$linked" | tr -s ' \n' '  ') && fail "$library linking $linked passed"
    [[ "$output" == *"$library links $linked"* ]] || fail "the message does not name $library and $linked: $output"
done <<'CASES'
pairdesk_client pairdesk_client_dialogs
pairdesk_client pairdesk_daemon_utils
pairdesk_client_dialogs pairdesk_filemanager_common
pairdesk_filemanager_common pairdesk_album
pairdesk_openwith pairdesk_album
pairdesk_album pairdesk_phoneplace
pairdesk_history pairdesk_album
pairdesk_phoneplace pairdesk_dock_lib
pairdesk_dock_lib pairdesk_history
pairdesk_daemon_storage pairdesk_daemon_phonelink
pairdesk_daemon_phonelink pairdesk_mdns
CASES

while read -r library linked; do
    configure_with_link "$library" "$linked" >/dev/null || fail "$library linking $linked was refused"
done <<'CASES'
pairdesk_phoneplace pairdesk_album
pairdesk_album pairdesk_openwith
pairdesk_dock_lib pairdesk_client_dialogs
pairdesk_daemon_core pairdesk_daemon_phonelink
pairdesk_daemon_discovery pairdesk_mdns
CASES
exit 0
