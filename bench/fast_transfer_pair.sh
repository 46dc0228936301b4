#!/usr/bin/env bash
# Fast transfer between two daemons in two network namespaces joined by veth, each in its own isolate.sh world, as a
# user meets it: per round one file of MiB mebibytes from A to B (from B's first byte to B's "182004"), curl in B
# fetching the same file from nginx over TLS in A into the same folder, and a folder of 1,000 files of 4 KiB. Prints
#   RESULT fast <daemon ms> <reference ms> <peak memory growth KiB of the busier daemon>
#   RESULT folder-fast <daemon ms> 0 <growth KiB>
# Usage (root): bench/fast_transfer_pair.sh BUILD_DIR MiB ROUNDS; bench/run-transfer-benches.sh runs it.
set -euo pipefail
readonly A_IP=10.66.7.2 B_IP=10.66.7.3 NGINX_PORT=8443 FOLDER_FILES=1000
here=$(cd "$(dirname "$0")" && pwd)
export PAIRDESK_SOURCE_DIR=$here/.. PAIRDESK_BUILD_DIR=$1
mebibytes=$2
rounds=$3

if [ -z "${FAST_TRANSFER_SENDER:-}" ]; then
    set +e
    source "$here/../tests/support/daemon_pair.sh"
    pair_run $A_IP $B_IP "$here/../tests/support/isolate.sh" bash "$0" "$@"
    status=$?
    if [ $status -eq 0 ]; then
        rm -rf "$PAIR_WORK"
    else
        echo "the daemons' logs and bus records are in $PAIR_WORK" >&2
    fi
    exit $status
fi

source "$here/../tests/support/lib.sh"
source "$here/../tests/support/daemon_pair.sh"
work=$FAST_TRANSFER_SENDER
trap 'touch "$work/stop"; kill "${nginx_pid:-}" 2>/dev/null || true; stop_daemon' EXIT
pair_wait_peer

W="$HOME/share"
mkdir -p "$W/folder"
head -c "${mebibytes}M" /dev/urandom >"$W/big.bin"
for i in $(seq $FOLDER_FILES); do
    head -c 4096 /dev/urandom >"$W/folder/f$i.bin"
done
pair_daemon_ini $A_IP
gdbus monitor --session --dest com.vorlen.daemon >"$work/a.monitor" 2>&1 &
start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"
gdbus call --session -d com.vorlen.daemon -o /daemon/fileservice -m com.vorlen.daemon.fileservice.fastTrans \
    "$W/big.bin" s1 1 >/dev/null || fail "fastTrans"
wait_for "$work/a.monitor" "sigDevList " 15 || fail "no device list"
grep -F "sigDevList " "$work/a.monitor" | grep -qF "$B_HOST" || fail "B not listed"
# The daemon has made its certificate by now; nginx serves with the same.
"$here/nginx_tls.sh" "$W" $A_IP $NGINX_PORT "$HOME/certificates/desktop.crt" "$HOME/certificates/desktop.key" \
    "$HOME/nginx" >"$work/nginx.out" 2>&1 &
nginx_pid=$!

peak_kib() { sed -n 's/^VmHWM:\s*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }

# The time in ms of EPOCHREALTIME text.
ms_of() { echo "$1" | awk '{ printf "%.0f", $1 * 1000 }'; }

# Waits for the first line after line $2 of file $1 that holds $3; prints the time it was seen.
time_of_line() {
    local fd tail_pid
    exec {fd}< <(tail -n +$(($2 + 1)) -f "$1")
    tail_pid=$!
    timeout 600 grep -m1 -qF -- "$3" <&$fd || fail "no $3 in $1"
    echo "$EPOCHREALTIME"
    kill $tail_pid
    exec {fd}<&-
}

# Offers the path to B, accepts it into folder $2 and prints "<ms from B's first byte to 182004> <growth KiB>".
share() {
    local path=$1 dest=$2 b_lines a_before b_before id first_file done_at first growth_a growth_b
    b_lines=$(wc -l <"$work/b.monitor")
    mkdir -p "$dest"
    echo 5 >"/proc/$DAEMON_PID/clear_refs"
    echo 5 >"/proc/$B_PID/clear_refs"
    a_before=$(peak_kib "$DAEMON_PID")
    b_before=$(peak_kib "$B_PID")
    id=$(pair_offer "['$path']" "$b_lines")
    first_file="$work/first.$id"
    (
        deadline=$((SECONDS + 60))
        until compgen -G "$dest/*" >/dev/null || [ $SECONDS -gt $deadline ]; do :; done
        echo "$EPOCHREALTIME" >"$first_file"
    ) &
    pair_accept "$id" "$dest"
    done_at=$(time_of_line "$work/b.monitor" "$b_lines" "'182004'")
    wait
    first=$(cat "$first_file")
    growth_a=$(($(peak_kib "$DAEMON_PID") - a_before))
    growth_b=$(($(peak_kib "$B_PID") - b_before))
    echo "$(($(ms_of "$done_at") - $(ms_of "$first"))) $((growth_a > growth_b ? growth_a : growth_b))"
}

for round in $(seq "$rounds"); do
    dest="$B_HOME/in/big$round"
    read -r daemon_ms growth < <(share "$W/big.bin" "$dest") && [ -n "$growth" ] || fail "the share failed"
    cmp -s "$W/big.bin" "$dest/big.bin" || fail "the file did not arrive byte-identical"
    rm -rf "$dest"
    mkdir -p "$dest"
    started=$EPOCHREALTIME
    ip netns exec "$B_NETNS" curl -k -s -f -o "$dest/big.bin" "https://$A_IP:$NGINX_PORT/big.bin" ||
        fail "curl from nginx: $(cat "$work/nginx.out")"
    ended=$EPOCHREALTIME
    cmp -s "$W/big.bin" "$dest/big.bin" || fail "curl's copy differs"
    rm -rf "$dest"
    echo "RESULT fast $daemon_ms $(($(ms_of "$ended") - $(ms_of "$started"))) $growth"

    dest="$B_HOME/in/folder$round"
    read -r daemon_ms growth < <(share "$W/folder" "$dest") && [ -n "$growth" ] || fail "the folder share failed"
    [ "$(find "$dest" -type f | wc -l)" -eq $FOLDER_FILES ] || fail "the folder did not arrive whole"
    rm -rf "$dest"
    echo "RESULT folder-fast $daemon_ms 0 $growth"
done
