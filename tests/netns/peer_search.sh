#!/usr/bin/env bash
# peer_search.sh <test binary>: four responders and the searching test in five namespaces on one bridge. Responders:
# "mine" (same account, onlyuid 1), "known" (another account, in the history), "stranger" (another account) and
# "hidden" (onlyuid 0). Needs MDNS_RESPONDER_TOOL.
set -u
. "$(dirname "$0")/lib.sh"

work=$(mktemp -d)
netns_add hub A B C D E
netns_bridge hub bridge0
for n in A B C D E; do
    netns_bridge_port hub bridge0 $n v$n "10.66.2.$((10 + $(printf '%d' "'$n") - 64))/24"
    netns_multicast_route $n v$n
done

# respond NAME HOST_ID USER LAN
respond() {
    netns_spawn "$1" "$work/$1.log" "$MDNS_RESPONDER_TOOL" --host-id "$2" --port 43210 --user-name "$3" --lan "$4" \
        --dev-name "$2"
    netns_wait_line "$work/$1.log" '^Hostname:'
}
respond A mine alice 1
respond B known bob 2
respond C stranger carol 2
respond D hidden alice 0

netns_exec E "$@"
