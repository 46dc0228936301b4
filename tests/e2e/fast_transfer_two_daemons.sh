#!/usr/bin/env bash
# Two daemons on one machine, each with its own bus and HOME: A offers a file and a folder to B over the bus, B's
# user accepts, and both arrive whole; the hidden file and the link of the folder stay behind.
set -euo pipefail
source "$(dirname "$0")/../support/lib.sh"

work=$(mktemp -d)
"$PAIRDESK_SOURCE_DIR/tests/support/isolate.sh" bash "$PAIRDESK_SOURCE_DIR/tests/e2e/fast_transfer_peer.sh" "$work" \
    >"$work/peer.out" 2>&1 &
peer_pid=$!
trap 'touch "$work/stop"; wait "$peer_pid" || true; stop_daemon' EXIT

for _ in $(seq 150); do
    [ -e "$work/b.env" ] && break
    sleep 0.1
done
[ -e "$work/b.env" ] || fail "B did not start: $(cat "$work/peer.out")"
source "$work/b.env"
[ -n "$B_PORT" ] && [ -n "$B_HOST" ] || fail "B's port or host id unknown"

W="$HOME/share"
mkdir -p "$W/Photos/2024" "$HOME/certificates"
head -c 200000 /dev/urandom >"$W/a.jpg"
head -c 3000 /dev/urandom >"$W/Photos/one.png"
head -c 5000 /dev/urandom >"$W/Photos/2024/two.png"
echo hidden >"$W/Photos/.hidden"
ln -s "$W/a.jpg" "$W/Photos/link.jpg"
echo "$B_HOST https://127.0.0.1:$B_PORT" >"$HOME/peers.txt"
cat >"$HOME/daemon.ini" <<INI
[paths]
desktopCertificate=$HOME/certificates/desktop.crt
desktopKey=$HOME/certificates/desktop.key
fastTransPeersFile=$HOME/peers.txt
[phoneLink]
bindAddress=127.0.0.1
INI
gdbus monitor --session --dest com.vorlen.daemon >"$work/a.monitor" 2>&1 &
start_daemon PAIRDESK_DAEMON_CONFIG="$HOME/daemon.ini"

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
