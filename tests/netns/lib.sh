# Network namespaces for tests (needs root). Sourced by tests/netns/*.sh.
#
# Every namespace gets a per-test name ("pd-<tag>-<pid>-<name>"; tag from NETNS_TAG, else the script's name).
# Interfaces and bridges live inside those namespaces. On exit the processes started with netns_spawn are ended
# and exactly the namespaces made here are deleted, which takes their interfaces with them.

NETNS_TAG=${NETNS_TAG:-$(basename "$0" .sh)}
NETNS_MADE=()
NETNS_PIDS=()

netns_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# netns_name NAME: the namespace's full name.
netns_name() {
    echo "pd-$NETNS_TAG-$$-$1"
}

# netns_add NAME...: namespaces with loopback up and no duplicate-address wait for IPv6.
netns_add() {
    local short name
    for short in "$@"; do
        name=$(netns_name "$short")
        ip netns add "$name" || netns_fail "ip netns add $name"
        NETNS_MADE+=("$name")
        ip -n "$name" link set lo up
        ip netns exec "$name" sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0
    done
}

# netns_exec NAME COMMAND...: runs a command inside the namespace.
netns_exec() {
    local name
    name=$(netns_name "$1")
    shift
    ip netns exec "$name" "$@"
}

# netns_address NAME INTERFACE ADDRESS/PREFIX: adds an address and brings the interface up.
netns_address() {
    ip -n "$(netns_name "$1")" address add "$3" dev "$2" || netns_fail "address $3 on $2 in $1"
    ip -n "$(netns_name "$1")" link set "$2" up
}

# netns_veth NAME1 IF1 ADDRESS1 NAME2 IF2 ADDRESS2: a veth pair between two namespaces (ADDRESS as a/prefix, or
# "-" for none), both ends up.
netns_veth() {
    ip link add "$2" netns "$(netns_name "$1")" type veth peer name "$5" netns "$(netns_name "$4")" ||
        netns_fail "veth $2-$5"
    if [ "$3" != - ]; then netns_address "$1" "$2" "$3"; else ip -n "$(netns_name "$1")" link set "$2" up; fi
    if [ "$6" != - ]; then netns_address "$4" "$5" "$6"; else ip -n "$(netns_name "$4")" link set "$5" up; fi
}

# netns_bridge NAME BRIDGE: a bridge inside a namespace, up.
netns_bridge() {
    ip -n "$(netns_name "$1")" link add "$2" type bridge || netns_fail "bridge $2 in $1"
    ip -n "$(netns_name "$1")" link set "$2" up
}

# netns_bridge_port BRIDGE_NAME BRIDGE NAME IF ADDRESS: joins namespace NAME to the bridge through interface IF.
netns_bridge_port() {
    local port="p-$3"
    netns_veth "$3" "$4" "$5" "$1" "$port" -
    ip -n "$(netns_name "$1")" link set "$port" master "$2" || netns_fail "$port into $2"
}

# netns_multicast_route NAME IF: sends multicast without an interface of its own through IF.
netns_multicast_route() {
    ip -n "$(netns_name "$1")" route add 224.0.0.0/4 dev "$2" || netns_fail "multicast route in $1"
}

# netns_spawn NAME LOG COMMAND...: starts a command in the namespace in the background, output to LOG; its pid is
# in NETNS_LAST_PID and it is ended on exit.
netns_spawn() {
    local name log
    name=$(netns_name "$1")
    log=$2
    shift 2
    ip netns exec "$name" "$@" >"$log" 2>&1 &
    NETNS_LAST_PID=$!
    NETNS_PIDS+=("$NETNS_LAST_PID")
}

# netns_wait_line FILE PATTERN [SECONDS]: waits until a line of FILE matches the extended regular expression.
netns_wait_line() {
    local deadline=$((SECONDS + ${3:-5}))
    until grep -Eq -- "$2" "$1" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || netns_fail "no line '$2' in $1: $(cat "$1" 2>/dev/null)"
        sleep 0.05
    done
}

# netns_avahi NAME INTERFACE HOST_NAME WORK: avahi-daemon in the namespace, bound to INTERFACE, on a system bus of its
# own whose socket lies in the folder WORK; exports DBUS_SYSTEM_BUS_ADDRESS for avahi's tools. Tests that use it take
# the ctest resource lock "avahi".
netns_avahi() {
    local name=$1 interface=$2 host=$3 work=$4
    # The system configuration with a socket in the work folder, run in the foreground.
    sed -e "s#<listen>.*</listen>#<listen>unix:path=$work/system_bus_socket</listen>#" \
        -e "s#<includedir>system.d</includedir>#<includedir>/usr/share/dbus-1/system.d</includedir>#" \
        -e '/<user>/d' -e '/<fork\/>/d' -e '/<pidfile>/d' -e '/<syslog\/>/d' \
        /usr/share/dbus-1/system.conf >"$work/bus.conf"
    netns_spawn "$name" "$work/bus.log" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address
    netns_wait_line "$work/bus.log" "^unix:path=$work/system_bus_socket"
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"

    printf '[server]\nhost-name=%s\nallow-interfaces=%s\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
        "$host" "$interface" >"$work/avahi-daemon.conf"
    # A private /run keeps avahi's pid file and socket away from the machine's.
    netns_spawn "$name" "$work/avahi.log" unshare --mount sh -c \
        "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f $work/avahi-daemon.conf"
    netns_wait_line "$work/avahi.log" 'Server startup complete' 10
}

netns_cleanup() {
    local pid name
    for pid in "${NETNS_PIDS[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${NETNS_PIDS[@]}"; do
        wait "$pid" 2>/dev/null
    done
    for name in "${NETNS_MADE[@]}"; do
        ip netns delete "$name"
    done
}
trap netns_cleanup EXIT
