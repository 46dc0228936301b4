#!/usr/bin/env bash
# avahi-daemon as the real peer: it publishes the service in namespace B on a private system bus; the query tool
# in A must list it. Needs MDNS_QUERY_TOOL.
set -u
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
netns_add A B
netns_veth A va 10.66.0.2/24 B vb 10.66.0.3/24

# A system bus of our own: the system configuration with a socket in the work folder, run in the foreground.
sed -e "s#<listen>.*</listen>#<listen>unix:path=$work/system_bus_socket</listen>#" \
    -e "s#<includedir>system.d</includedir>#<includedir>/usr/share/dbus-1/system.d</includedir>#" \
    -e '/<user>/d' -e '/<fork\/>/d' -e '/<pidfile>/d' -e '/<syslog\/>/d' \
    /usr/share/dbus-1/system.conf >"$work/bus.conf"
netns_spawn B "$work/bus.log" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address
netns_wait_line "$work/bus.log" "^unix:path=$work/system_bus_socket"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"

cat >"$work/avahi-daemon.conf" <<CONF
[server]
host-name=pdpeer
allow-interfaces=vb
[publish]
publish-hinfo=no
publish-workstation=no
CONF
# A private /run keeps avahi's pid file and socket away from the machine's.
netns_spawn B "$work/avahi.log" unshare --mount sh -c \
    "mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f $work/avahi-daemon.conf"
netns_wait_line "$work/avahi.log" 'Server startup complete' 10
netns_spawn B "$work/publish.log" avahi-publish -s desk _kesh._tcp 43210 hostid=h1 pv=13 onlyuid=2
netns_wait_line "$work/publish.log" '^Established' 10

output=$(netns_exec A "$MDNS_QUERY_TOOL" _kesh._tcp.local. 1000)
grep -q '^{"senderAddress":"10.66.0.3:5353","ip":"10.66.0.3","port":43210,"hostid":"h1",.*"onlyuid":"2","pv":"13"}$' \
    <<<"$output" || netns_fail "avahi's service not listed:
$output
$(cat "$work/avahi.log")"
echo "PASS"
