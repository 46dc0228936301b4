# Shell helpers of the scripts that run two daemons in two network namespaces joined by veth: B receives through
# fast_transfer_peer.sh in its own isolate.sh world, A is the calling script. Sourced; needs root.

# pair_run A_IP B_IP SCRIPT ARGS...: makes the namespaces, starts B serving on B_IP and runs SCRIPT ARGS in A with
# FAST_TRANSFER_SENDER naming the work folder the two share and B_NETNS naming B's namespace; then stops B. Returns
# the script's status; the work folder is left to the caller ($PAIR_WORK).
pair_run() {
    local a_ip=$1 b_ip=$2 status
    shift 2
    source "$PAIRDESK_SOURCE_DIR/tests/netns/lib.sh"
    PAIR_WORK=$(mktemp -d)
    netns_add A B
    netns_veth A va "$a_ip/24" B vb "$b_ip/24"
    netns_multicast_route A va
    netns_multicast_route B vb
    netns_spawn B "$PAIR_WORK/peer.out" "$PAIRDESK_SOURCE_DIR/tests/support/isolate.sh" \
        bash "$PAIRDESK_SOURCE_DIR/tests/e2e/fast_transfer_peer.sh" "$PAIR_WORK" "$b_ip"
    netns_exec A env FAST_TRANSFER_SENDER="$PAIR_WORK" B_NETNS="$(netns_name B)" "$@"
    status=$?
    touch "$PAIR_WORK/stop"
    wait "$NETNS_LAST_PID"
    return $status
}

# pair_main A_IP B_IP SCRIPT: outside the namespaces (FAST_TRANSFER_SENDER unset) skips a test without root (77),
# else runs SCRIPT again as A through pair_run and exits with its status; inside A it returns.
pair_main() {
    [ -z "${FAST_TRANSFER_SENDER:-}" ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: network namespaces need root"
        exit 77
    fi
    set +e
    pair_run "$1" "$2" bash "$3"
    exit $?
}

# pair_offer PATHS LINE: A offers PATHS (a bus string array, "['/a', '/b']") to B; prints the share id that B's bus
# record shows after line LINE.
pair_offer() {
    local id
    gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m com.vorlen.daemon.fileservice.zidedurEdede \
        "$1" "$B_HOST" >/dev/null || fail "zidedurEdede"
    for _ in $(seq 600); do
        id=$(tail -n +$(($2 + 1)) "$FAST_TRANSFER_SENDER/b.monitor" | grep -F "'182001'" |
            grep -o 'uint64 [0-9]\{10,\}' | head -1 | cut -d' ' -f2 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "B was not asked"
    echo "$id"
}

# pair_accept ID FOLDER: B's user accepts the share into FOLDER.
pair_accept() {
    DBUS_SESSION_BUS_ADDRESS=$B_BUS gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice \
        -m com.vorlen.daemon.fileservice.zidedurEdedeConfirm true "$1" "$2" >/dev/null || fail "confirm"
}

# pair_wait_peer: in A, waits until B serves and reads its bus address, HOME, host id, port and pid.
pair_wait_peer() {
    for _ in $(seq 150); do
        [ -e "$FAST_TRANSFER_SENDER/b.env" ] && [ ! -e "$FAST_TRANSFER_SENDER/restart" ] && break
        sleep 0.1
    done
    [ -e "$FAST_TRANSFER_SENDER/b.env" ] || fail "B did not start: $(cat "$FAST_TRANSFER_SENDER/peer.out")"
    source "$FAST_TRANSFER_SENDER/b.env"
}

# pair_start_sender ADDRESS: in A, A's daemon serving on ADDRESS with a short peer search, its bus signals recorded in
# <work>/a.monitor.
pair_start_sender() {
    pair_daemon_ini "$1" $'[timers]\npeerSearchLimitMs=5000\n'
    gdbus monitor --session --dest com.vorlen.daemon >"$FAST_TRANSFER_SENDER/a.monitor" 2>&1 &
    start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"
}

# pair_search FILE SEARCH: A opens the device list of a new search SEARCH for FILE and waits until it shows B at its
# present address. Only the new search's own list and its updates count: an update of the search before it, late on a
# loaded machine, is no sign that the new one has listed anything.
pair_search() {
    local monitor="$FAST_TRANSFER_SENDER/a.monitor" lines
    lines=$(wc -l <"$monitor")
    gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m com.vorlen.daemon.fileservice.fastTrans \
        "$1" "$2" 1 >/dev/null || fail "fastTrans"
    for _ in $(seq 150); do
        tail -n +$((lines + 1)) "$monitor" | sed -n '/\.sigDevList /,$p' | grep -F "sigDevList" |
            grep -qF "$B_IP:$B_PORT" && return 0
        sleep 0.1
    done
    fail "B not listed at $B_IP:$B_PORT: $(cat "$monitor")"
}

# pair_daemon_ini ADDRESS [LINES]: writes $HOME/daemon.ini for a daemon serving on ADDRESS with a certificate in
# $HOME/certificates, and further INI lines.
pair_daemon_ini() {
    mkdir -p "$HOME/certificates"
    printf '[paths]\ndesktopCertificate=%s\ndesktopKey=%s\n[phoneLink]\nbindAddress=%s\n%s' \
        "$HOME/certificates/desktop.crt" "$HOME/certificates/desktop.key" "$1" "${2:-}" >"$HOME/daemon.ini"
}
