# Shell helpers for end-to-end tests; sourced by tests/e2e/*.sh under isolate.sh.

fail() {
    echo "FAIL: $*" >&2
    [ -n "${DAEMON_LOG:-}" ] && [ -f "$DAEMON_LOG" ] && sed 's/^/daemon: /' "$DAEMON_LOG" >&2
    exit 1
}

expect_eq() {
    [ "$1" = "$2" ] || fail "$3: expected '$1', got '$2'"
}

expect_match() {
    [[ "$2" =~ $1 ]] || fail "$3: '$2' does not match '$1'"
}

# wait_for <file> <text> [seconds]: true once the file holds the text, false after the seconds (5 by default).
wait_for() {
    for _ in $(seq $((${3:-5} * 10))); do
        grep -qF -- "$2" "$1" && return 0
        sleep 0.1
    done
    return 1
}

# start_daemon [env assignments...]: starts pairdesk-daemon and waits for its bus name; its output goes to
# DAEMON_LOG_FILE when set, else to a new temporary file.
start_daemon() {
    DAEMON_LOG=${DAEMON_LOG_FILE:-$(mktemp)}
    env "$@" "$PAIRDESK_BUILD_DIR/daemon/pairdesk-daemon" >"$DAEMON_LOG" 2>&1 &
    DAEMON_PID=$!
    gdbus wait --session --timeout 10 com.vorlen.daemon || fail "daemon did not take its bus name"
}

# stop_daemon: SIGINT, then SIGKILL when the daemon is still there after 20 s; false in that case.
stop_daemon() {
    [ -n "${DAEMON_PID:-}" ] && kill -0 "$DAEMON_PID" 2>/dev/null || return 0
    kill -INT "$DAEMON_PID"
    for _ in $(seq 200); do
        kill -0 "$DAEMON_PID" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$DAEMON_PID" 2>/dev/null; then
        kill -KILL "$DAEMON_PID"
        wait "$DAEMON_PID" || true
        echo "daemon did not stop within 20 s of SIGINT" >&2
        return 1
    fi
    wait "$DAEMON_PID" || true
}
