#!/usr/bin/env bash
# "Save to desktop" on a receiver whose Desktop folder was never made: the receiving daemon makes the chosen folder
# and a file and a folder arrive byte-identical. Two daemons in two network namespaces joined by veth, as in
# fast_transfer_two_daemons.sh. Needs root for the namespaces.
set -euo pipefail
readonly A_IP=10.66.4.2 B_IP=10.66.4.3

source "$(dirname "$0")/../support/daemon_pair.sh"
pair_main $A_IP $B_IP "$0"

source "$(dirname "$0")/../support/lib.sh"
work=$FAST_TRANSFER_SENDER
trap 'touch "$work/stop"; stop_daemon' EXIT
pair_wait_peer

W="$HOME/share"
mkdir -p "$W/Photos"
head -c 200000 /dev/urandom >"$W/a.jpg"
head -c 3000 /dev/urandom >"$W/Photos/one.png"
B_DESKTOP="$B_HOME/Desktop"
[ ! -e "$B_DESKTOP" ] || fail "B's HOME already has a Desktop folder"
pair_start_sender $A_IP
pair_search "$W/a.jpg" s1

pair_accept "$(pair_offer "['$W/a.jpg', '$W/Photos']" 0)" "$B_DESKTOP"
wait_for "$work/a.monitor" "'181004'" 15 || fail "A did not finish: $(cat "$work/a.monitor")"
wait_for "$work/b.monitor" "'182004'" 15 || fail "B did not finish: $(cat "$work/b.monitor")"
grep -qF "'182002'" "$work/b.monitor" && fail "B refused a file: $(cat "$work/b.monitor")"
expect_eq "$(sha1sum <"$W/a.jpg")" "$(sha1sum <"$B_DESKTOP/a.jpg")" "a.jpg"
expect_eq "$(sha1sum <"$W/Photos/one.png")" "$(sha1sum <"$B_DESKTOP/Photos/one.png")" "Photos/one.png"
echo PASS
