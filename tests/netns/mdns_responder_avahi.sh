#!/usr/bin/env bash
# avahi as the real peer of the responder: mdns-responder-tool in namespace A, avahi-daemon in B on a private system
# bus; avahi-browse in B must resolve the service. Needs MDNS_RESPONDER_TOOL.
set -u
. "$(dirname "$0")/lib.sh"

readonly HOST_ID=0123456789abcdef0123456789abcdef
work=$(mktemp -d)
netns_add A B
netns_veth A va 10.66.0.2/24 B vb 10.66.0.3/24
netns_multicast_route A va
netns_multicast_route B vb

netns_avahi B vb pdpeer "$work"
netns_spawn A "$work/responder.log" "$MDNS_RESPONDER_TOOL" --host-id $HOST_ID --port 43210 --dev-name desk \
    --user-name alice --lan 1
netns_wait_line "$work/responder.log" '^Hostname:'

output=$(netns_exec B timeout 10 avahi-browse -rpt _kesh._tcp 2>&1)
resolved=$(grep "^=;vb;IPv4;$HOST_ID;_kesh._tcp;local;" <<<"$output")
expected="=;vb;IPv4;$HOST_ID;_kesh._tcp;local;$HOST_ID.local;10.66.0.2;43210;"
[ "${resolved%%\"*}" = "$expected" ] || netns_fail "no resolved line '$expected...' in:
$output
$(cat "$work/avahi.log" "$work/responder.log")"
for pair in devname=desk devtype=pc_nexo hostid=$HOST_ID username=alice pv=13 onlyuid=1; do
    grep -q "\"$pair\"" <<<"$resolved" || netns_fail "TXT pair $pair missing: $resolved"
done
echo "PASS"
