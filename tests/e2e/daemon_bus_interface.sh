#!/usr/bin/env bash
# The daemon's bus interface as other programs see it: introspection, replies, private handlers.
set -euo pipefail
source "$(dirname "$0")/../support/lib.sh"

start_daemon
trap stop_daemon EXIT

# busctl, unlike gdbus introspect and its fixed 3 s, waits as long as a loaded machine needs.
introspect() { busctl --user --timeout=60 --xml-interface introspect com.vorlen.daemon "$1"; }

introspected=$(mktemp)
introspect /daemon/fileservice |
    sed -n '/<interface name="com.vorlen.daemon.fileservice">/,/<\/interface>/p' > "$introspected"
diff -u "$PAIRDESK_SOURCE_DIR/tests/golden/fileservice.xml" "$introspected" || fail "introspection differs"

# The task framework's object stays unregistered.
if introspect /daemon/fileservice2 | grep -qF "com.vorlen.daemon.fileservice"; then
    fail "/daemon/fileservice2 is served"
fi

if out=$(gdbus call --session --dest com.vorlen.daemon --object-path /daemon/fileservice \
        --method com.vorlen.daemon.fileservice.handleMdnsQuery 2>&1); then
    fail "handleMdnsQuery answered: $out"
fi
grep -q UnknownMethod <<<"$out" || fail "handleMdnsQuery: $out"

call() { busctl --user --timeout=60 call com.vorlen.daemon /daemon/fileservice com.vorlen.daemon.fileservice "$@"; }
expect_eq "" "$(call downloadFile sst a b 7)" "downloadFile with three arguments"
expect_match '^b (true|false)$' "$(call checkMatched)" "checkMatched"
expect_match '^s "[A-Za-z0-9]{16}"$' "$(call getCheckCode)" "getCheckCode"
expect_match '^t [0-9]+$' "$(call openFile sst /DCIM/a.jpg '' 5)" "openFile"
expect_match '^b (true|false)$' "$(call checkMyPhoneAuth)" "checkMyPhoneAuth"
echo PASS
