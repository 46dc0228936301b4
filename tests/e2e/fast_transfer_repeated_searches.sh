#!/usr/bin/env bash
# Ten sends from A, each started 0.5 to 3 s after the last one's device list was closed: every list shows B, none is
# empty, and one peer search runs at a time (the daemon logs each search's start and end). Two daemons in two network
# namespaces joined by veth, as in fast_transfer_two_daemons.sh. Needs root for the namespaces.
set -euo pipefail
readonly A_IP=10.66.9.2 B_IP=10.66.9.3

source "$(dirname "$0")/../support/daemon_pair.sh"
pair_main $A_IP $B_IP "$0"

source "$(dirname "$0")/../support/lib.sh"
work=$FAST_TRANSFER_SENDER
trap 'touch "$work/stop"; stop_daemon' EXIT
pair_wait_peer
W="$HOME/share"
mkdir -p "$W"
head -c 1000 /dev/urandom >"$W/a.jpg"
# The searches keep their default time limit, which a search that is never stopped would run for.
pair_daemon_ini $A_IP
gdbus monitor --session --dest com.vorlen.daemon >"$work/a.monitor" 2>&1 &
start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"

# Whether the searches of the log started and ended one after the other; prints how many started.
searches_in_turn() {
    grep -o 'peer search \(starts\|ends\)' "$DAEMON_LOG" |
        awk '/starts/ { if (running) exit 1; running = 1; n++ } /ends/ { running = 0 } END { print n }'
}

for send in $(seq 10); do
    pair_search "$W/a.jpg" "s$send"
    gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice \
        -m com.vorlen.daemon.fileservice.zidedurEdedeQuick >/dev/null || fail "zidedurEdedeQuick"
    searches_in_turn >/dev/null || fail "two searches ran at once: $(grep 'peer search' "$DAEMON_LOG")"
    # The user opens the next list a little later, at a different moment each time.
    sleep "$(((send % 6) / 2)).$(((send % 2) * 5))"
done
started=$(searches_in_turn) || fail "two searches ran at once: $(grep 'peer search' "$DAEMON_LOG")"
expect_eq 10 "$started" "searches started"
# The last search ends after its pass, which a loaded machine may take a while for; none runs on for the limit.
for _ in $(seq 600); do
    [ "$(grep -c 'peer search ends' "$DAEMON_LOG")" -eq 10 ] && break
    sleep 0.1
done
expect_eq 10 "$(grep -c 'peer search ends' "$DAEMON_LOG")" "searches ended"
lists=$(grep -F '.sigDevList ' "$work/a.monitor" | wc -l)
expect_eq 10 "$lists" "device lists"
empty=$(grep -F '.sigDevList' "$work/a.monitor" | grep -vF "$B_IP:$B_PORT" || true)
[ -z "$empty" ] || fail "a device list without B: $empty"
echo PASS
