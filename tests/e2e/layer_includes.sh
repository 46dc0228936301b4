#!/usr/bin/env bash
# The check of the daemon's layers, run on copies of the layered folders: the tree as it is passes; an include of a
# layer above, or of a sibling layer, fails and names both files.
set -u -o pipefail
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
. "$PAIRDESK_SOURCE_DIR/tests/support/layers.sh"

fresh_tree
check_layers >/dev/null || fail "the tree as it is does not pass: $(check_layers)"

while read -r file include; do
    expect_refused "daemon/$file" "$include" "daemon/$include"
done <<'CASES'
utils/paths.cpp core/rofileservice.h
storage/sqlitemanager.h phonelink/rotransservice.h
phonelink/rotransservice_queue.cpp discovery/peersearch.h
discovery/peersearch.h phonelink/routejson.h
CASES
exit 0
