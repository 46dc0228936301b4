#!/usr/bin/env bash
# A HOME below a regular file: the peer history can't open, the daemon says so and keeps serving its bus object.
set -euo pipefail
source "$(dirname "$0")/../support/lib.sh"

touch "$HOME/plain"
start_daemon HOME="$HOME/plain/home"
trap stop_daemon EXIT
wait_for "$DAEMON_LOG" "FastTransHistoryInfo err!" 10 || fail "the closed history was not logged"
gdbus introspect --session --dest com.vorlen.daemon --object-path /daemon/fileservice |
    grep -qF "interface com.vorlen.daemon.fileservice" || fail "the daemon stopped serving"
kill -0 "$DAEMON_PID" || fail "the daemon ended"
echo PASS
