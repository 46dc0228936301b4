#!/usr/bin/env bash
# Two desktops that meet only through the account's cloud. Namespace "cloud" runs mosquitto, fake_presence and
# fake_account_server; A and B each run a daemon on a bus and HOME of its own, signed in as "testuser" through
# fake_account_services, with a fake edge; a veth pair named nexo0 between A and B stands for the tunnel. A finds B
# through the cloud, opens the tunnel, sends B a file through it, and both edges stop afterwards. Needs root.
#
# Run without arguments, or with "late-edge" for edges that give the tunnel its address a second after their start
# record, as a real edge may; "desktop <work> <name> <cloud address> <host id>" is the part that runs inside a
# desktop's namespace under isolate.sh.
set -euo pipefail
readonly USER_NAME=testuser SUPERNODE=203.0.113.7:7654 BROKER_PORT=8883 ACCOUNT_PORT=8443
readonly A_ID=0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a B_ID=0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b
readonly CLOUD_A=10.77.1.1 A_UPLINK=10.77.1.2 CLOUD_B=10.77.2.1 B_UPLINK=10.77.2.2
readonly A_TUNNEL=10.99.0.1 B_TUNNEL=10.99.0.2
readonly TLS_DIR="$PAIRDESK_BUILD_DIR/tests/fakes/FakeAccountServer/tls"
readonly FAKES="$PAIRDESK_BUILD_DIR/tests/fakes"

# The desktop's settings, identity and account services, then its daemon; stops once <work>/stop exists.
run_desktop() {
    local work=$1 name=$2 cloud=$3 host_id=$4
    source "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
    mkdir -p "$HOME/certificates" "$XDG_CONFIG_HOME/pairdesk-daemon" "$XDG_CONFIG_HOME/vorlen/vorlen-pairdesk"
    printf '[General]\nhostid=%s\n' "$host_id" >"$XDG_CONFIG_HOME/pairdesk-daemon/qorv-config.conf"
    printf 'lan_discovered=2\nwan_discovered=1\n' >"$XDG_CONFIG_HOME/vorlen/vorlen-pairdesk/connect_setting.conf"
    cat >"$HOME/daemon.ini" <<INI
[account]
productionServerUrl=https://$cloud:$ACCOUNT_PORT
productionCaFile=$TLS_DIR/ca.crt
[mqtt]
productionBroker=ssl://$cloud:$BROKER_PORT
trustStore=$TLS_DIR/ca.crt
[paths]
environmentFile=$HOME/no-environment
desktopCertificate=$HOME/certificates/desktop.crt
desktopKey=$HOME/certificates/desktop.key
INI
    "$FAKES/fake_account_services/fake_account_services" --user "$USER_NAME" >"$work/$name.account" 2>&1 &
    local account=$!
    wait_for "$work/$name.account" ready 10 || fail "$name's account services did not start"
    gdbus monitor --session --dest com.vorlen.daemon >"$work/$name.monitor" 2>&1 &
    DAEMON_LOG_FILE="$work/$name.log" start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"
    trap 'stop_daemon; kill '"$account"' 2>/dev/null' EXIT
    wait_for "$DAEMON_LOG" 'mdnsService start:' 10 || fail "$name's service did not start"
    local port
    port=$(sed -n 's/.*mdnsService start:.* \([0-9]\+\)$/\1/p' "$DAEMON_LOG" | tail -1)
    printf 'BUS=%q\nHOME_DIR=%q\nPORT=%q\n' "$DBUS_SESSION_BUS_ADDRESS" "$HOME" "$port" >"$work/$name.env.part"
    mv "$work/$name.env.part" "$work/$name.env"
    while [ ! -e "$work/stop" ]; do
        sleep 0.1
    done
    stop_daemon || fail "$name's daemon did not stop within 20 s of SIGINT"
}

if [ "${1:-}" = desktop ]; then
    shift
    run_desktop "$@"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: network namespaces need root"
    exit 77
fi
source "$PAIRDESK_SOURCE_DIR/tests/netns/lib.sh"
source "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"
edge_options=(--tap)
case "${1:-}" in
"") ;;
late-edge) edge_options+=(--tap-delay-ms 1000) ;;
*) fail "unknown case $1" ;;
esac
work=$(mktemp -d)
DESKTOP_PIDS=()

# Ends both desktops; their daemons stop and their logs stay. False when one did not end cleanly.
stop_desktops() {
    touch "$work/stop"
    local pid status=0
    for pid in "${DESKTOP_PIDS[@]}"; do
        wait "$pid" || status=1
    done
    DESKTOP_PIDS=()
    return $status
}
trap 'set +e; stop_desktops; netns_cleanup' EXIT

# The account's certificate for the cloud's two addresses, signed by the test CA that the desktops trust.
make_cloud_certificate() {
    openssl req -new -newkey rsa:2048 -nodes -subj /CN=pairdesk-cloud -keyout "$work/cloud.key" \
        -out "$work/cloud.csr" 2>/dev/null
    printf 'extendedKeyUsage=serverAuth\nsubjectAltName=IP:%s,IP:%s\n' $CLOUD_A $CLOUD_B >"$work/cloud.ext"
    openssl x509 -req -in "$work/cloud.csr" -CA "$TLS_DIR/ca.crt" -CAkey "$TLS_DIR/ca.key" -set_serial 7 -days 1 \
        -sha256 -extfile "$work/cloud.ext" -out "$work/cloud.crt" 2>/dev/null || fail "no cloud certificate"
}

start_cloud() {
    make_cloud_certificate
    cat >"$work/mosquitto.conf" <<CONF
per_listener_settings false
allow_anonymous true
persistence false
user root
listener $BROKER_PORT 0.0.0.0
cafile $TLS_DIR/ca.crt
certfile $work/cloud.crt
keyfile $work/cloud.key
require_certificate true
listener 1883 127.0.0.1
CONF
    netns_spawn cloud "$work/mosquitto.log" mosquitto -v -c "$work/mosquitto.conf"
    netns_wait_line "$work/mosquitto.log" "Opening ipv4 listen socket on port 1883" 10
    netns_spawn cloud "$work/traffic.log" mosquitto_sub -v -t 'presence/#'
    netns_spawn cloud "$work/account-server.log" "$FAKES/FakeAccountServer/fake_account_server" --address 0.0.0.0 \
        --port $ACCOUNT_PORT --certificate "$work/cloud.crt" --key "$work/cloud.key" --token tok-two-desktops
    netns_wait_line "$work/account-server.log" '^port ' 10
    netns_spawn cloud "$work/presence.log" "$FAKES/fake_presence/fake_presence" --supernode $SUPERNODE \
        --desktop $A_ID=$A_TUNNEL --desktop $B_ID=$B_TUNNEL
    netns_wait_line "$work/presence.log" '^ready' 10
}

# start_desktop NAME CLOUD_ADDRESS HOST_ID: the desktop's edge and daemon; its bus, HOME and port land in NAME_*.
start_desktop() {
    local name=$1
    netns_spawn "$name" "$work/$name.edge" "$FAKES/fake_n2n_edge/fake_n2n_edge" "${edge_options[@]}"
    netns_spawn "$name" "$work/$name.out" "$PAIRDESK_SOURCE_DIR/tests/support/isolate.sh" \
        bash "$0" desktop "$work" "$@"
    DESKTOP_PIDS+=("$NETNS_LAST_PID")
    for _ in $(seq 150); do
        [ -e "$work/$name.env" ] && break
        sleep 0.1
    done
    [ -e "$work/$name.env" ] || fail "$name did not start: $(cat "$work/$name.out")"
    local BUS HOME_DIR PORT
    source "$work/$name.env"
    printf -v "${name}_BUS" %s "$BUS"
    printf -v "${name}_HOME" %s "$HOME_DIR"
    printf -v "${name}_PORT" %s "$PORT"
}

# on NAME COMMAND...: runs a command in the desktop's namespace, on its bus.
on() {
    local bus_variable="${1}_BUS"
    netns_exec "$1" env DBUS_SESSION_BUS_ADDRESS="${!bus_variable}" "${@:2}"
}

daemon_call() {
    on "$1" gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m "com.vorlen.daemon.fileservice.$2" \
        "${@:3}" >/dev/null
}

# edge_record NAME ACTION: the edge's first record with that action (1 start, 0 stop), as a JSON line.
edge_record() {
    grep -F '"event":"record"' "$work/$1.edge" | grep -F "\"action\":$2," | head -1
}

check_start_record() {
    local record field
    record=$(edge_record "$1" 1)
    [ -n "$record" ] || fail "$1's edge got no start record: $(cat "$work/$1.edge")"
    for field in "\"community\":\"$USER_NAME\"" '"encryptKey":"quabrixol"' "\"virtualIp\":\"$2\""; do
        [[ "$record" == *"$field"* ]] || fail "$1's start record lacks $field: $record"
    done
}

netns_add cloud A B
netns_veth cloud ca $CLOUD_A/24 A uplink $A_UPLINK/24
netns_veth cloud cb $CLOUD_B/24 B uplink $B_UPLINK/24
# The tunnel stays down until an edge gives it its address.
ip link add nexo0 netns "$(netns_name A)" type veth peer name nexo0 netns "$(netns_name B)" || fail "no tunnel veth"
start_cloud
start_desktop A $CLOUD_A $A_ID
start_desktop B $CLOUD_B $B_ID
DAEMON_LOG="$work/A.log"
for name in A B; do
    wait_for "$work/$name.log" "MQTT:Successful connection" 20 || fail "$name never reached the broker"
done
wait_for "$work/A.log" "n2n ip:$A_TUNNEL" 10 || fail "A got no supernode message"
wait_for "$work/B.log" "n2n ip:$B_TUNNEL" 10 || fail "B got no supernode message"

# A's search lists B as a peer behind the tunnel.
file="$A_HOME/share/report.bin"
mkdir -p "$(dirname "$file")"
head -c 300000 /dev/urandom >"$file"
daemon_call A fastTrans "$file" s1 1 || fail "fastTrans"
wait_for "$work/A.monitor" "sigDevList " 20 || fail "no device list: $(cat "$work/A.monitor")"
devices=$(grep -F "sigDevList " "$work/A.monitor" | head -1)
[[ "$devices" == *"\"devHostId\": \"$B_ID\""* ]] || fail "B not listed: $devices"
[[ "$devices" == *'"n2nConnection": true'* ]] || fail "B not listed behind the tunnel: $devices"

# The offer opens the tunnel and A pings B through it. B takes an offer of its own account without asking: its dock
# confirms it into the Download folder.
daemon_call A zidedurEdede "['$file']" "$B_ID" || fail "zidedurEdede"
wait_for "$work/B.monitor" "'182007'" 60 || fail "B got no offer to save: $(cat "$work/B.monitor")"
check_start_record A $A_TUNNEL
check_start_record B $B_TUNNEL
grep -qF "https://$B_TUNNEL:$B_PORT" "$work/A.log" || fail "A did not resolve B to https://$B_TUNNEL:$B_PORT"
id=$(grep -F "'182007'" "$work/B.monitor" | grep -o 'uint64 [0-9]\{10,\}' | head -1 | cut -d' ' -f2)
[ -n "$id" ] || fail "no share id in $(grep -F "'182007'" "$work/B.monitor")"
daemon_call B zidedurEdedeConfirm true "$id" "$B_HOME/Downloads" || fail "zidedurEdedeConfirm"
wait_for "$work/A.monitor" "'181004'" 30 || fail "A did not finish: $(cat "$work/A.monitor")"
wait_for "$work/B.monitor" "'182004'" 30 || fail "B did not finish"
expect_eq "$(sha1sum <"$file")" "$(sha1sum <"$B_HOME/Downloads/report.bin")" "report.bin"

# The transfer's end closes the tunnel on both sides.
for _ in $(seq 100); do
    [ -n "$(edge_record A 0)" ] && [ -n "$(edge_record B 0)" ] && break
    sleep 0.1
done
[ -n "$(edge_record B 0)" ] || fail "B's edge was not stopped: $(cat "$work/B.edge")"
[ -n "$(edge_record A 0)" ] || fail "A's edge was not stopped: $(cat "$work/A.edge")"
stop_desktops || fail "a desktop did not end cleanly: $(cat "$work/A.out" "$work/B.out")"
expect_eq 0 "$(cat "$work/A.log" "$work/B.log" | grep -c quabrixol || true)" "tunnel key in a daemon's log"
echo PASS
