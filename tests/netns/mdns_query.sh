#!/usr/bin/env bash
# mdns_query.sh <case>: the query tool in namespace A, fake_mdns_peer in B (or in A), joined by veth.
# Needs MDNS_QUERY_TOOL, MDNS_QUERY_TOOL_ASAN and FAKE_MDNS_PEER.
set -u
. "$(dirname "$0")/lib.sh"

readonly HEAD='{"senderAddress":"","ip":"","port":0,"hostid":"","username":"","devtype":"","devname":"","onlyuid":"","pv":""}'
readonly DEVICE_B='{"senderAddress":"10.66.0.3:5353","ip":"10.66.0.3","port":43210,"hostid":"h1","username":"user1","devtype":"pc_nexo","devname":"desk","onlyuid":"2","pv":"13"}'
readonly TXT=(--txt hostid=h1 --txt username=user1 --txt devtype=pc_nexo --txt devname=desk --txt onlyuid=2 --txt pv=13)
PEER_LOG=$(mktemp)

netns_add A B
netns_veth A va 10.66.0.2/24 B vb 10.66.0.3/24

# start_peer NAME ADDRESS [options...]
start_peer() {
    local name=$1 address=$2
    shift 2
    netns_spawn "$name" "$PEER_LOG" "$FAKE_MDNS_PEER" --address "$address" "${TXT[@]}" "$@"
    netns_wait_line "$PEER_LOG" '^ready'
}

# query TOOL: runs the query in A for 1000 ms; sets OUTPUT, JSON (the JSON lines), ELAPSED_MS and STATUS.
query() {
    local start errors
    errors=$(mktemp)
    start=$(date +%s%N)
    OUTPUT=$(netns_exec A "$1" _kesh._tcp.local. 1000 2>"$errors")
    STATUS=$?
    ELAPSED_MS=$((($(date +%s%N) - start) / 1000000))
    ERRORS=$(cat "$errors")
    JSON=$(grep '^{' <<<"$OUTPUT")
}

expect_json() {
    [ "$JSON" = "$1" ] || netns_fail "expected JSON lines:
$1
got:
$OUTPUT
$ERRORS"
}

case "${1:-}" in
device)
    start_peer B 10.66.0.3
    query "$MDNS_QUERY_TOOL"
    expect_json "$HEAD
$DEVICE_B"
    ;;
stream)
    # A query that waited for the stream to end would take 30 s; its own 1 s, with the lag of a loaded machine
    # on top, stays far below.
    start_peer B 10.66.0.3 --repeat-ms 100 --repeat-for-ms 30000
    query "$MDNS_QUERY_TOOL"
    answers=$(grep -c '^answered' "$PEER_LOG")
    expect_json "$HEAD
$DEVICE_B"
    [ "$ELAPSED_MS" -lt 15000 ] || netns_fail "a query under a stream of answers took $ELAPSED_MS ms"
    # About ten in the query's second; a few tell that the stream ran while it did.
    [ "$answers" -ge 3 ] || netns_fail "the peer answered only $answers times while the query ran"
    ;;
no-peer)
    query "$MDNS_QUERY_TOOL"
    expect_json "$HEAD"
    [ "$ELAPSED_MS" -ge 900 ] || netns_fail "a query without answers ended after $ELAPSED_MS ms"
    ;;
same-namespace)
    start_peer A 10.66.0.2
    query "$MDNS_QUERY_TOOL"
    expect_json "$HEAD
${DEVICE_B//10.66.0.3/10.66.0.2}"
    ;;
asan)
    start_peer B 10.66.0.3
    export ASAN_OPTIONS=detect_leaks=1:exitcode=23
    query "$MDNS_QUERY_TOOL_ASAN"
    [ "$STATUS" -eq 0 ] || netns_fail "the sanitizer build ended with $STATUS: $ERRORS"
    grep -q 'Sanitizer' <<<"$ERRORS" && netns_fail "sanitizer report: $ERRORS"
    expect_json "$HEAD
$DEVICE_B"
    ;;
*)
    netns_fail "unknown case '${1:-}'"
    ;;
esac
echo "PASS: $1"
