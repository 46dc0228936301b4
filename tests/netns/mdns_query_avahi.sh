#!/usr/bin/env bash
# avahi-daemon as the real peer: it publishes the service in namespace B on a private system bus; the query tool
# in A must list it. Needs MDNS_QUERY_TOOL.
set -u
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
netns_add A B
netns_veth A va 10.66.0.2/24 B vb 10.66.0.3/24

netns_avahi B vb pdpeer "$work"
netns_spawn B "$work/publish.log" avahi-publish -s desk _kesh._tcp 43210 hostid=h1 pv=13 onlyuid=2
netns_wait_line "$work/publish.log" '^Established' 10

output=$(netns_exec A "$MDNS_QUERY_TOOL" _kesh._tcp.local. 1000)
grep -q '^{"senderAddress":"10.66.0.3:5353","ip":"10.66.0.3","port":43210,"hostid":"h1",.*"onlyuid":"2","pv":"13"}$' \
    <<<"$output" || netns_fail "avahi's service not listed:
$output
$(cat "$work/avahi.log")"
echo "PASS"
