#!/usr/bin/env bash
# The fake daemon driven by hand: a signal asked for through "/fake" reaches dbus-monitor from the owner of
# "com.vorlen.daemon", and calls from busctl land in the --record file, a wrong signature answered UnknownMethod.
set -euo pipefail
source "$(dirname "$0")/../support/lib.sh"

work=$(mktemp -d)
cd "$work"
DAEMON_LOG="$work/fake.log"
"$PAIRDESK_BUILD_DIR/tests/fakes/fake-daemon" --record calls.jsonl >"$DAEMON_LOG" 2>&1 &
fake_pid=$!
dbus-monitor --session "interface='com.vorlen.daemon.fileservice'" >monitor.log 2>&1 &
monitor_pid=$!
trap 'kill "$monitor_pid" "$fake_pid" 2>/dev/null; wait; rm -rf "$work"' EXIT

gdbus wait --session --timeout 5 com.vorlen.daemon || fail "fake daemon did not take its bus name"
wait_for monitor.log "member=NameLost" || fail "dbus-monitor did not start monitoring"

gdbus call --session -d com.vorlen.daemon -o /fake -m com.vorlen.fake.Control.emitCurrentStatus 4 phone-a acc 0 \
    >/dev/null || fail "emitCurrentStatus"
wait_for monitor.log "member=sigCurrentStatus" || fail "the monitor saw no sigCurrentStatus: $(cat monitor.log)"

owner=$(busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus GetNameOwner s \
    com.vorlen.daemon | sed 's/^s "\(.*\)"$/\1/')
signal=$(grep -A4 "member=sigCurrentStatus" monitor.log)
expect_match "sender=$owner " "$signal" "sender of sigCurrentStatus"
expect_eq 'int32 4|string "phone-a"|string "acc"|uint64 0' \
    "$(sed -n '2,5p' <<<"$signal" | sed 's/^ *//' | paste -sd '|')" "arguments of sigCurrentStatus"

call() { busctl --user call com.vorlen.daemon /daemon/fileservice com.vorlen.daemon.fileservice "$@" 2>&1; }
expect_eq "" "$(call listCatalog st /DCIM 7)" "listCatalog st"
expect_match "UnknownMethod|No such method" "$(call listCatalog si /DCIM 7 || true)" "listCatalog si"
expect_eq 't 1' "$(call openFile sst /DCIM/a.jpg '' 5)" "openFile"

expect_eq '{"answer":"reply","arguments":["/DCIM",7],"member":"listCatalog","signature":"st"}
{"answer":"UnknownMethod","arguments":["/DCIM",7],"member":"listCatalog","signature":"si"}
{"answer":"reply","arguments":["/DCIM/a.jpg","",5],"member":"openFile","signature":"sst"}' \
    "$(cat calls.jsonl)" "recorded calls"
echo PASS
