#!/usr/bin/env bash
# mdns_responder.sh <case>: the mDNS responder (mdns-responder-tool, or the daemon itself) in namespace A, the query
# tool and fake_mdns_peer --ask in B, joined by veth. Needs MDNS_RESPONDER_TOOL, MDNS_QUERY_TOOL, FAKE_MDNS_PEER and
# PAIRDESK_DAEMON.
set -u
. "$(dirname "$0")/lib.sh"

readonly HOST_ID=0123456789abcdef0123456789abcdef
readonly A_IP=10.66.0.2 B_IP=10.66.0.3
work=$(mktemp -d)

netns_add A B
netns_veth A va $A_IP/24 B vb $B_IP/24
netns_multicast_route A va
netns_multicast_route B vb

# start_responder [tool options...]: the tool in A, port 43210, device name "desk"; returns once it listens.
start_responder() {
    RESPONDER_LOG=$(mktemp -p "$work")
    netns_spawn A "$RESPONDER_LOG" "$MDNS_RESPONDER_TOOL" --host-id $HOST_ID --port 43210 --dev-name desk "$@"
    RESPONDER_PID=$NETNS_LAST_PID
    netns_wait_line "$RESPONDER_LOG" '^Hostname:'
}

stop_responder() {
    kill "$RESPONDER_PID"
    wait "$RESPONDER_PID" || netns_fail "the responder ended with $?: $(cat "$RESPONDER_LOG")"
}

# query [timeoutMs]: the query tool in B; DEVICE is the JSON line of A's IPv4 address.
query() {
    OUTPUT=$(netns_exec B "$MDNS_QUERY_TOOL" _kesh._tcp.local. "${1:-1000}")
    DEVICE=$(grep "^{\"senderAddress\":\"$A_IP:5353\"" <<<"$OUTPUT")
}

# ask [asker options...]: fake_mdns_peer --ask in B from B's address, listening 300 ms; ANSWERS holds one JSON
# line per message received.
ask() {
    ANSWERS=$(netns_exec B "$FAKE_MDNS_PEER" --ask --address $B_IP --listen-ms 300 "$@" | grep '^{')
}

# expect_answers JQ_FILTER WHAT: the filter, run over the array of ANSWERS, must give true.
expect_answers() {
    [ "$(jq -s "$1" <<<"$ANSWERS")" = true ] || netns_fail "$2: '$1' does not hold for:
$ANSWERS"
}

expect_eq() {
    [ "$1" = "$2" ] || netns_fail "$3: expected
$1
got
$2"
}

device_json() { # USERNAME ONLYUID
    echo "{\"senderAddress\":\"$A_IP:5353\",\"ip\":\"$A_IP\",\"port\":43210,\"hostid\":\"$HOST_ID\",\"username\":\"$1\",\"devtype\":\"pc_nexo\",\"devname\":\"desk\",\"onlyuid\":\"$2\",\"pv\":\"13\"}"
}

txt_of_ptr_answer='[.[0].records[] | select(.type == "TXT") | .data[]]'

case "${1:-}" in
txt)
    start_responder --user-name alice --lan 1
    query 1000
    expect_eq "$(device_json alice 1)" "$DEVICE" "query tool in B"
    ask --question _kesh._tcp.local.,PTR,0x8001
    expect_answers "$txt_of_ptr_answer == [\"devname=desk\",\"devtype=pc_nexo\",\"hostid=$HOST_ID\",\"username=alice\",\"pv=13\",\"onlyuid=1\"]" \
        "the six pairs in order"
    stop_responder
    ;;
utf8-user)
    start_responder --user-name 测试用户
    query 1000
    expect_eq "$(device_json 测试用户 1)" "$DEVICE" "user name as UTF-8"
    ask --question _kesh._tcp.local.,PTR,0x8001
    pair=$(jq -rs "$txt_of_ptr_answer | .[] | select(startswith(\"username=\"))" <<<"$ANSWERS" | xxd -p)
    expect_eq "$(printf 'username=\xe6\xb5\x8b\xe8\xaf\x95\xe7\x94\xa8\xe6\x88\xb7\n' | xxd -p)" "$pair" "the pair's bytes"
    ;;
empty-user)
    # A listener on the group in B catches the announcement.
    netns_spawn B "$work/group.log" "$FAKE_MDNS_PEER" --ask --address $B_IP --source-port 5353 \
        --question nobody.local.,A,1 --listen-ms 10000
    netns_wait_line "$work/group.log" '^ready'
    start_responder
    netns_wait_line "$work/group.log" '"username="'
    ANSWERS=$(grep '^{' "$work/group.log")
    expect_answers "length == 1 and .[0].to == \"224.0.0.251\" and ($txt_of_ptr_answer | length) == 6" \
        "the announcement carries six pairs"
    ask --question _kesh._tcp.local.,PTR,0x8001
    expect_answers "$txt_of_ptr_answer | length == 5 and (map(startswith(\"username\")) | any | not)" \
        "answers leave the empty user name out"
    ;;
lan)
    for row in 0:0 1:1 2:2 3:2; do
        start_responder --lan "${row%:*}"
        query 300
        expect_eq "$(device_json "" "${row#*:}")" "$DEVICE" "LAN value ${row%:*}"
        stop_responder
    done
    ;;
table)
    ip -n "$(netns_name B)" address add 192.0.2.9/32 dev vb || netns_fail "extra address in B"
    ip -n "$(netns_name A)" route add 192.0.2.9/32 dev va || netns_fail "host route in A"
    ip -n "$(netns_name A)" route get 192.0.2.9 | grep -q 'dev va' || netns_fail "no route from A to 192.0.2.9"
    start_responder --user-name alice
    all_answers=
    # row NAME JQ_FILTER ASKER_OPTIONS...: the filter must hold for the messages that come back.
    row() {
        local name=$1 filter=$2
        shift 2
        ask "$@"
        expect_answers "$filter" "$name"
        all_answers+="$ANSWERS"$'\n'
    }
    row "QU PTR: unicast with the question echoed" \
        "length == 1 and .[0].to == \"$B_IP\" and .[0].questions == [{\"name\":\"_kesh._tcp.local.\",\"type\":\"PTR\",\"class\":32769}] and .[0].records[0].type == \"PTR\" and all(.[0].records[]; .class == 32769)" \
        --question _kesh._tcp.local.,PTR,0x8001
    row "QM PTR: to the group" \
        'length == 1 and .[0].to == "224.0.0.251" and .[0].questions == [] and all(.[0].records[]; .class == 1)' \
        --source-port 5353 --question _kesh._tcp.local.,PTR,1
    # The responder answers one source about a name and type by unicast once a second: the first row asked the same.
    sleep 1
    row "name in another case" \
        "length == 1 and .[0].records[0].data == \"$HOST_ID._kesh._tcp.local.\"" \
        --question _KESH._TCP.local.,PTR,0x8001
    row "TXT for the instance" 'length == 0' --question $HOST_ID._kesh._tcp.local.,TXT,0x8001
    row "enumeration, flags 0" \
        'length == 1 and (.[0].records | length) == 1 and .[0].records[0].type == "PTR" and .[0].records[0].data == "_kesh._tcp.local."' \
        --question _services._dns-sd._udp.local.,PTR,0x8001
    row "enumeration, flags not 0" 'length == 0' --flags 0x0100 --question _services._dns-sd._udp.local.,PTR,0x8001
    row "class 3 after a good question" \
        'length == 1 and .[0].questions[0].name == "_kesh._tcp.local."' \
        --question _kesh._tcp.local.,PTR,0x8001 --question _kesh._tcp.local.,PTR,3 --question $HOST_ID.local.,A,0x8001
    row "a second class-1 question within 1 s" \
        "length == 1 and .[0].records[0].type == \"A\" and .[0].records[0].data == \"$A_IP\"" \
        --source-port 5353 --count 2 --interval-ms 300 --question $HOST_ID.local.,A,1
    row "a response is not asked" 'length == 0' --flags 0x8400 --question _kesh._tcp.local.,PTR,0x8001
    row "a sender off the arrival interface's networks" 'length == 0' \
        --address 192.0.2.9 --question _kesh._tcp.local.,PTR,0x8001
    ANSWERS=$all_answers
    expect_answers 'length == 6 and all(.[]; .from == "10.66.0.2:5353")' "every answer from port 5353"
    ;;
new-address)
    netns_veth A vc - B vd 10.67.0.3/24
    start_responder
    start=$(date +%s%N)
    ip -n "$(netns_name A)" address add 10.67.0.2/24 dev vc || netns_fail "address on vc"
    until ask --address 10.67.0.3 --listen-ms 50 --question _kesh._tcp.local.,PTR,0x8001 && [ -n "$ANSWERS" ]; do
        [ $(($(date +%s%N) - start)) -lt 10000000000 ] || netns_fail "no answer on the new address"
    done
    expect_answers '[.[0].records[] | select(.type == "A") | .data] == ["10.67.0.2"]' "the new interface's address"
    ;;
daemon)
    netns_spawn A "$work/daemon.log" "$PAIRDESK_DAEMON"
    daemon_pid=$NETNS_LAST_PID
    netns_wait_line "$work/daemon.log" 'mdnsService start:' 10
    port=$(grep -o 'mdnsService start: .*' "$work/daemon.log" | awk '{print $NF}')
    host_id=$(sed -n 's/^hostid=//p' "$HOME/.config/pairdesk-daemon/qorv-config.conf")
    [[ "$host_id" =~ ^[0-9a-f]{32}$ ]] || netns_fail "no host id in qorv-config.conf: $host_id"
    query 1000
    [ "$(jq -r '"\(.hostid) \(.port) \(.ip)"' <<<"$DEVICE")" = "$host_id $port $A_IP" ] ||
        netns_fail "the daemon's service (host id $host_id, port $port) not listed:
$OUTPUT
$(cat "$work/daemon.log")"
    kill -INT "$daemon_pid"
    wait "$daemon_pid"
    grep -q 'mdnsService end : 0' "$work/daemon.log" || netns_fail "the responder did not end: $(cat "$work/daemon.log")"
    ;;
*)
    netns_fail "unknown case '${1:-}'"
    ;;
esac
echo "PASS: $1"
