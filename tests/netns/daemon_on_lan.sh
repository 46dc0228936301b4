#!/usr/bin/env bash
# daemon_on_lan.sh <function> [unpaired] [signed-in] [open]: the real daemon on a LAN with its paired phone and other
# hosts, and one function of tst_daemon_on_lan run against it from the LAN; "unpaired" leaves the pairing to the
# function, which gets the check code in CHECK_CODE; "signed-in" signs the desktop's user in to an account
# (fake_account_services, user "testuser"); "open" opens discovery on the LAN to everybody, as the user may. The
# function also gets the daemon's HOME, and its namespace and bus, on which it may call the daemon and watch its
# signals. Namespace "desk" (10.77.0.1/16) runs pairdesk-daemon in its own
# isolate.sh world with its default settings but for its certificate, made here with openssl; namespace "lan"
# (10.77.0.2/16) is the phone: fake-phone and a fake mDNS answer announcing it there. The phone pairs as a real one
# does (the check code from the daemon's bus, POST /grant with it); the lan side also holds the addresses of the
# other hosts (10.77.1.1-9) and of a flood (10.77.2.1-200). Needs root; "desk <work>" is the part that runs inside
# the desktop's namespace under isolate.sh. Needs FAKE_PHONE, FAKE_MDNS_PEER, FAKE_ACCOUNT_SERVICES and
# TST_DAEMON_ON_LAN.
set -euo pipefail
readonly DESK=10.77.0.1 PHONE=10.77.0.2
readonly PHONE_HOST_ID=0f1e2d3c4b5a69788796a5b4c3d2e1f0 PHONE_KEY=Ph0neKeyPh0neKey
readonly BUS_CALL=(gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice)
readonly METHOD=com.vorlen.daemon.fileservice

# The desktop: its daemon with the certificate of <work>, its bus address, port, pid and HOME in <work>/desk.env;
# signed in and with discovery open as <work>/desk.options says; stops once <work>/stop exists.
run_desk() {
    local work=$1 port account=
    source "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
    printf '[paths]\ndesktopCertificate=%s\ndesktopKey=%s\n' "$work/desk.crt" "$work/desk.key" >"$HOME/daemon.ini"
    if grep -qx open "$work/desk.options"; then
        mkdir -p "$HOME/.config/vorlen/vorlen-pairdesk"
        printf 'lan_discovered=2\n' >"$HOME/.config/vorlen/vorlen-pairdesk/connect_setting.conf"
    fi
    if grep -qx signed-in "$work/desk.options"; then
        "$FAKE_ACCOUNT_SERVICES" >"$work/account.log" 2>&1 &
        account=$!
        wait_for "$work/account.log" ready 10 || fail "the account services did not start"
    fi
    DAEMON_LOG_FILE="$work/daemon.log" start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"
    trap stop_daemon EXIT
    wait_for "$DAEMON_LOG" 'mdnsService start:' 10 || fail "the daemon did not serve"
    port=$(sed -n 's/.*mdnsService start:.* \([0-9]\+\)$/\1/p' "$DAEMON_LOG" | tail -1)
    printf 'DESK_BUS=%q\nDESK_PORT=%q\nDESK_PID=%q\nDESK_HOME=%q\n' "$DBUS_SESSION_BUS_ADDRESS" "$port" \
        "$DAEMON_PID" "$HOME" >"$work/desk.env.part"
    mv "$work/desk.env.part" "$work/desk.env"
    while [ ! -e "$work/stop" ]; do
        sleep 0.1
    done
    stop_daemon || fail "the daemon did not stop within 20 s of SIGINT"
    if [ -n "$account" ]; then
        kill "$account"
        wait "$account" || true
    fi
}

if [ "${1:-}" = desk ]; then
    run_desk "$2"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: network namespaces need root"
    exit 77
fi
[ $# -ge 1 ] || { echo "usage: $0 <test function> [unpaired] [signed-in] [open]" >&2; exit 2; }
source "$PAIRDESK_SOURCE_DIR/tests/netns/lib.sh"
source "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
work=$(mktemp -d)
DESK_WORLD=

stop_desk() {
    touch "$work/stop"
    [ -z "$DESK_WORLD" ] || wait "$DESK_WORLD" || true
    DESK_WORLD=
}
trap 'set +e; stop_desk; netns_cleanup; rm -rf "$work"' EXIT

# Hosts of the lan side besides the phone, added to its interface.
OTHER_HOSTS=$(printf '10.77.1.%d ' $(seq 1 9))
FLOOD_HOSTS=$(printf '10.77.2.%d ' $(seq 1 200))

make_lan() {
    local host
    netns_add desk lan
    netns_veth desk vd $DESK/16 lan vl $PHONE/16
    netns_multicast_route desk vd
    netns_multicast_route lan vl
    for host in $OTHER_HOSTS $FLOOD_HOSTS; do
        echo "address add $host/16 dev vl"
    done | ip -n "$(netns_name lan)" -batch - || fail "lan addresses"
}

# The phone: its HTTPS server answers the daemon's grant and heartbeats; its mDNS answer gives its port.
start_phone() {
    cat >"$work/phone.json" <<JSON
{"routes": [
  {"method": "POST", "path": "/grant", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/heartbeat", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/echo", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/interrupt", "replies": [{"status": 200}]}
]}
JSON
    netns_spawn lan "$work/phone.log" "$FAKE_PHONE" --script "$work/phone.json" --address $PHONE
    netns_wait_line "$work/phone.log" '^port ' 10
    PHONE_PORT=$(sed -n 's/^port //p' "$work/phone.log")
    netns_spawn lan "$work/mdns.log" "$FAKE_MDNS_PEER" --address $PHONE --port "$PHONE_PORT" \
        --instance "$PHONE_HOST_ID._kesh._tcp.local." --txt "hostid=$PHONE_HOST_ID" --txt pv=13
    netns_wait_line "$work/mdns.log" '^ready' 10
}

start_desk() {
    printf '%s\n' "${OPTIONS[@]}" >"$work/desk.options"
    openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=pairdesk -days 2 -keyout "$work/desk.key" \
        -out "$work/desk.crt" 2>/dev/null || fail "no desktop certificate"
    netns_spawn desk "$work/desk.out" "$PAIRDESK_SOURCE_DIR/tests/support/isolate.sh" bash "$0" desk "$work"
    DESK_WORLD=$NETNS_LAST_PID
    for _ in $(seq 150); do
        [ -e "$work/desk.env" ] && break
        sleep 0.1
    done
    [ -e "$work/desk.env" ] || fail "the desktop did not start: $(cat "$work/desk.out")"
    source "$work/desk.env"
    DAEMON_LOG="$work/daemon.log"
}

desk_call() {
    netns_exec desk env DBUS_SESSION_BUS_ADDRESS="$DESK_BUS" "${BUS_CALL[@]}" -m "$METHOD.$1" "${@:2}"
}

# The check code of the pairing text that a plug-in asked for, which allows pairing with it.
check_code() {
    local code
    desk_call currentStatus 0 >/dev/null || fail "currentStatus"
    code=$(desk_call getCheckCode | sed -n "s/^('\(.*\)',)$/\1/p")
    [ -n "$code" ] || fail "no check code"
    echo "$code"
}

# The phone scans the pairing text's check code and posts its grant; the daemon finds it and grants back.
pair_phone() {
    local code body reply
    code=$(check_code)
    body=$(printf '{"auth_hostid":"%s","auth_key":"%s","auth_hostname":"lan phone","auth_version":"4.2.0","lan":"1","check_code":"%s"}' \
        $PHONE_HOST_ID $PHONE_KEY "$code")
    reply=$(netns_exec lan curl -sk --max-time 10 -H 'X-KESH-Version: 13' -H 'Content-Type: text/json' \
        --data-binary "$body" "https://$DESK:$DESK_PORT/grant") || fail "no answer to the grant"
    expect_match '"rtnCode": *"0"' "$reply" "the grant's answer"
    for _ in $(seq 100); do
        [ "$(desk_call checkMatched)" = "(true,)" ] && return 0
        sleep 0.1
    done
    fail "the phone was not matched: $(cat "$work/phone.log")"
}

FUNCTION=$1
OPTIONS=("${@:2}")
make_lan
start_phone
start_desk
CHECK_CODE=
if printf '%s\n' "${OPTIONS[@]}" | grep -qx unpaired; then
    CHECK_CODE=$(check_code)
else
    pair_phone
fi
set +e
netns_exec lan env CHECK_CODE="$CHECK_CODE" DAEMON_ADDRESS=$DESK DAEMON_PORT="$DESK_PORT" DAEMON_PID="$DESK_PID" DAEMON_LOG="$DAEMON_LOG" \
    DAEMON_HOME="$DESK_HOME" DESK_NETNS="$(netns_name desk)" DESK_BUS="$DESK_BUS" \
    PHONE_ADDRESS=$PHONE PHONE_HOST_ID=$PHONE_HOST_ID PHONE_KEY=$PHONE_KEY OTHER_HOSTS="$OTHER_HOSTS" \
    FLOOD_HOSTS="$FLOOD_HOSTS" "$TST_DAEMON_ON_LAN" "$FUNCTION"
status=$?
set -e
kill -0 "$DESK_PID" 2>/dev/null || fail "the daemon ended during the test"
[ $status -eq 0 ] || tail -n 40 "$DAEMON_LOG" | sed 's/^/daemon: /' >&2
exit $status
