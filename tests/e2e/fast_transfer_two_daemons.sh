#!/usr/bin/env bash
# Two daemons in two network namespaces joined by veth, each with its own bus and HOME: A searches the LAN and lists
# B, offers it a file and a folder over the bus, B's user accepts, and both arrive whole; the hidden file and the
# link of the folder stay behind. Needs root for the namespaces.
set -euo pipefail
readonly A_IP=10.66.1.2 B_IP=10.66.1.3

source "$(dirname "$0")/../support/daemon_pair.sh"
pair_main $A_IP $B_IP "$0"

source "$(dirname "$0")/../support/lib.sh"
work=$FAST_TRANSFER_SENDER
trap 'touch "$work/stop"; stop_daemon' EXIT
pair_wait_peer
[ -n "$B_PORT" ] && [ -n "$B_HOST" ] || fail "B's port or host id unknown"

W="$HOME/share"
mkdir -p "$W/Photos/2024"
head -c 200000 /dev/urandom >"$W/a.jpg"
head -c 3000 /dev/urandom >"$W/Photos/one.png"
head -c 5000 /dev/urandom >"$W/Photos/2024/two.png"
echo hidden >"$W/Photos/.hidden"
ln -s "$W/a.jpg" "$W/Photos/link.jpg"
pair_daemon_ini $A_IP $'[timers]\npeerSearchLimitMs=5000\n'
gdbus monitor --session --dest com.vorlen.daemon >"$work/a.monitor" 2>&1 &
start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"

# The search: a file handed to fast transfer opens the device list.
gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m com.vorlen.daemon.fileservice.fastTrans \
    "$W/a.jpg" s1 1 >/dev/null || fail "fastTrans"
wait_for "$work/a.monitor" "sigDevList " 15 || fail "no device list: $(cat "$work/a.monitor")"
devices=$(grep -F "sigDevList " "$work/a.monitor" | head -1)
[[ "$devices" == *"\"devHostId\": \"$B_HOST\""* ]] || fail "B not listed: $devices"
[[ "$devices" == *"\"devHostName\": \"https://$B_IP:$B_PORT\""* ]] || fail "B's address not listed: $devices"
[[ "$devices" == *'"n2nConnection": false'* ]] || fail "B not listed as a LAN peer: $devices"

gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m com.vorlen.daemon.fileservice.zidedurEdede \
    "['$W/a.jpg', '$W/Photos']" "$B_HOST" >/dev/null || fail "zidedurEdede"
wait_for "$work/b.monitor" "'182001'" 15 || fail "B was not asked: $(cat "$work/b.monitor")"
id=$(grep -F "'182001'" "$work/b.monitor" | grep -o 'uint64 [0-9]\{10,\}' | head -1 | cut -d' ' -f2)
[ -n "$id" ] || fail "no share id in $(grep -F "'182001'" "$work/b.monitor")"
B_IN="$B_HOME/in"
mkdir -p "$B_IN"
DBUS_SESSION_BUS_ADDRESS=$B_BUS gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice \
    -m com.vorlen.daemon.fileservice.zidedurEdedeConfirm true "$id" "$B_IN" >/dev/null || fail "zidedurEdedeConfirm"
wait_for "$work/a.monitor" "'181004'" 15 || fail "A did not finish: $(cat "$work/a.monitor")"
wait_for "$work/b.monitor" "'182004'" 15 || fail "B did not finish"
for code in 181007 181001 181003; do
    grep -qF "'$code'" "$work/a.monitor" || fail "A showed no $code"
done
grep -qF "'182003'" "$work/b.monitor" || fail "B showed no 182003"
expect_eq "$(sha1sum <"$W/a.jpg")" "$(sha1sum <"$B_IN/a.jpg")" "a.jpg"
expect_eq "$(sha1sum <"$W/Photos/one.png")" "$(sha1sum <"$B_IN/Photos/one.png")" "Photos/one.png"
expect_eq "$(sha1sum <"$W/Photos/2024/two.png")" "$(sha1sum <"$B_IN/Photos/2024/two.png")" "Photos/2024/two.png"
[ ! -e "$B_IN/Photos/.hidden" ] && [ ! -L "$B_IN/Photos/link.jpg" ] || fail "a hidden file or a link was sent"
echo PASS
