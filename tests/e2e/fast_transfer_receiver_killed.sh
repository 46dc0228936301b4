#!/usr/bin/env bash
# A fast transfer whose receiving daemon is killed half way through the file and started again: the sender reports
# the broken sending, and the same file offered again arrives byte-identical. Two daemons in two network namespaces
# joined by veth, as in fast_transfer_two_daemons.sh. The file has FAST_TRANSFER_KILL_MIB mebibytes (256 by default;
# 1024 for the full-size run): what it guards, a piece of the first attempt mixed into the second file, shows at any
# size of several write blocks. Needs root for the namespaces.
set -euo pipefail
readonly A_IP=10.66.3.2 B_IP=10.66.3.3
mebibytes=${FAST_TRANSFER_KILL_MIB:-256}

source "$(dirname "$0")/../support/daemon_pair.sh"
pair_main $A_IP $B_IP "$0"

source "$(dirname "$0")/../support/lib.sh"
work=$FAST_TRANSFER_SENDER
trap 'touch "$work/stop"; stop_daemon' EXIT

pair_wait_peer
W="$HOME/share"
B_IN="$B_HOME/in"
mkdir -p "$W" "$B_IN"
head -c "${mebibytes}M" /dev/urandom >"$W/big.bin"
pair_start_sender $A_IP
pair_search "$W/big.bin" s1

# The first attempt: B's daemon dies once half of the file is on its disk.
pair_accept "$(pair_offer "['$W/big.bin']" "$(wc -l <"$work/b.monitor")")" "$B_IN"
half=$((mebibytes * 1024 * 1024 / 2))
for _ in $(seq 3000); do
    piece=$(find "$B_IN" -type f -size +$((half / 1024))k | head -1)
    [ -n "$piece" ] && break
    sleep 0.01
done
[ -n "$piece" ] || fail "half of the file never arrived"
kill -KILL "$B_PID"
grep -qF "'182004'" "$work/b.monitor" && fail "the file was complete before B was killed"
wait_for "$work/a.monitor" "'181005'" 40 || fail "A did not report the broken sending: $(cat "$work/a.monitor")"
rm "$work/b.env"
touch "$work/restart"
pair_wait_peer
pair_search "$W/big.bin" s2

# The second attempt, to the new daemon with the same HOME.
lines=$(wc -l <"$work/b.monitor")
pair_accept "$(pair_offer "['$W/big.bin']" "$lines")" "$B_IN"
for _ in $(seq 600); do
    tail -n +$((lines + 1)) "$work/b.monitor" | grep -qF "'182004'" && break
    sleep 0.1
done
tail -n +$((lines + 1)) "$work/b.monitor" | grep -qF "'182004'" || fail "the second attempt did not finish"
expect_eq "$(sha1sum <"$W/big.bin")" "$(sha1sum <"$B_IN/big.bin")" "the file sent again"
echo PASS
