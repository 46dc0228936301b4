#!/usr/bin/env bash
# The check of the daemon's layers, run on copies of the daemon's folders: the tree as it is passes; an include of a
# layer above, or of a sibling layer, fails and names both files.
set -u -o pipefail
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

check() {
    cmake -DPAIRDESK_DAEMON_DIR="$1" -DPAIRDESK_LAYER_STAMP="$TMPDIR/stamp" \
        -P "$PAIRDESK_SOURCE_DIR/cmake/PairdeskLayers.cmake" 2>&1
}

tree="$TMPDIR/daemon"
cp -r "$PAIRDESK_SOURCE_DIR/daemon" "$tree"
check "$tree" >/dev/null || fail "the daemon's own tree does not pass"

while read -r file include; do
    rm -rf "$tree" && cp -r "$PAIRDESK_SOURCE_DIR/daemon" "$tree"
    printf '#include "%s"\n' "$include" >>"$tree/$file"
    # CMake wraps its message at spaces.
    output=$(check "$tree" | tr -s ' \n' '  ') && fail "$file including $include passed"
    [[ "$output" == *"daemon/$file includes daemon/$include"* ]] ||
        fail "the message does not name daemon/$file and daemon/$include: $output"
done <<'CASES'
utils/paths.cpp core/rofileservice.h
storage/sqlitemanager.h phonelink/rotransservice.h
phonelink/rotransservice_queue.cpp discovery/peersearch.h
discovery/peersearch.h phonelink/routejson.h
CASES
exit 0
