#!/usr/bin/env bash
# The receiving desktop of fast_transfer_two_daemons.sh, run in its own isolate.sh world: starts its daemon serving
# on <address>, writes its bus address, HOME, host id, port and pid to <work>/b.env, records its bus signals, and stops
# once <work>/stop exists; <work>/restart starts a new daemon after the test killed the first.
set -euo pipefail
source "$(dirname "$0")/../support/lib.sh"
source "$(dirname "$0")/../support/daemon_pair.sh"
work=$1
address=$2

pair_daemon_ini "$address"
mkdir -p "$HOME/.config/vorlen/vorlen-pairdesk"
printf 'lan_discovered=2\nwan_discovered=1\n' >"$HOME/.config/vorlen/vorlen-pairdesk/connect_setting.conf"
# Starts the daemon with a bus monitor and writes <work>/b.env once it serves.
start_peer() {
    gdbus monitor --session --dest com.vorlen.daemon >>"$work/b.monitor" 2>&1 &
    MONITOR_PID=$!
    start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"
    for _ in $(seq 100); do
        grep -q 'mdnsService start:' "$DAEMON_LOG" && break
        sleep 0.1
    done
    port=$(sed -n 's/.*mdnsService start:.* \([0-9]\+\)$/\1/p' "$DAEMON_LOG" | tail -1)
    hostid=$(grep -h '^hostid=' $(find "$HOME/.config" -name qorv-config.conf) | cut -d= -f2)
    printf 'B_BUS=%q\nB_HOME=%q\nB_HOST=%q\nB_PORT=%q\nB_PID=%q\n' "$DBUS_SESSION_BUS_ADDRESS" "$HOME" "$hostid" \
        "$port" "$DAEMON_PID" >"$work/b.env.part"
    mv "$work/b.env.part" "$work/b.env"
}

start_peer
trap 'stop_daemon; cat "$DAEMON_LOG" >>"$work/b.log"' EXIT
# A test that killed the daemon asks for a new one with <work>/restart.
while [ ! -e "$work/stop" ]; do
    if [ -e "$work/restart" ]; then
        wait "$DAEMON_PID" 2>/dev/null || true
        kill "$MONITOR_PID"
        cat "$DAEMON_LOG" >>"$work/b.log"
        start_peer
        rm "$work/restart"
    fi
    sleep 0.1
done
