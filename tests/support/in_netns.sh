#!/usr/bin/env bash
# Runs a command inside a network namespace of its own with loopback up, so that fixed local ports
# (the n2n edge's 127.0.0.1:20000) never meet another test or a real service; removed afterwards.
# Without root it reports the test skipped (exit 77).
set -u
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: network namespaces need root"
    exit 77
fi
ns="pairdesk-$(basename "$1")-$$-$RANDOM"
ip netns add "$ns" || exit 1
trap 'ip netns delete "$ns"' EXIT
ip -n "$ns" link set lo up || exit 1
ip netns exec "$ns" "$@"
