#!/usr/bin/env bash
# mdns_responder_thread.sh <test binary> [test functions...]: runs a Qt test in namespace A, with B joined by veth as
# the namespace of its askers (MDNS_ASKER_NETNS, MDNS_ASKER_ADDRESS and MDNS_OTHER_ASKER_ADDRESS, a second host
# there). Needs FAKE_MDNS_PEER.
set -u
. "$(dirname "$0")/lib.sh"

netns_add A B
netns_veth A va 10.66.0.2/24 B vb 10.66.0.3/24
netns_address B vb 10.66.0.4/24
netns_multicast_route A va
netns_multicast_route B vb
export MDNS_ASKER_NETNS MDNS_ASKER_ADDRESS=10.66.0.3 MDNS_OTHER_ASKER_ADDRESS=10.66.0.4
MDNS_ASKER_NETNS=$(netns_name B)
netns_exec A "$@"
