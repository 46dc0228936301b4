#!/usr/bin/env bash
# Downloads from a phone that is a process of its own, as a real phone is: fake-phone in a network namespace of its
# own, joined by veth to the namespace of phone_transfer_bench (the daemon's central object, paired with that phone),
# sending its file over TLS with Content-Length in writes of 1 MiB. Per round one download of MiB mebibytes and curl
# fetching the same file from the same phone over the same veth pair. Prints
#   RESULT phone-process <daemon ms> <reference ms> <peak memory growth KiB>
# Usage (root): bench/phone_process_pair.sh BUILD_DIR MiB ROUNDS; bench/run-transfer-benches.sh runs it.
set -euo pipefail
readonly DESKTOP_IP=10.66.8.2 PHONE_IP=10.66.8.3 PHONE_PORT=8443 PHONE_WRITE_BYTES=$((1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)
build=$1
mebibytes=$2
rounds=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "phone_process_pair.sh: network namespaces need root" >&2
    exit 1
fi
for program in bench/phone_transfer_bench tests/fakes/fake_phone/fake-phone; do
    [ -x "$build/$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
done

source "$here/../tests/netns/lib.sh"
work=$(mktemp -d)
# lib.sh's clean-up ends the phone and deletes the namespaces with their veth pair.
trap 'netns_cleanup; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
netns_add desktop phone
netns_veth desktop vd "$DESKTOP_IP/24" phone vp "$PHONE_IP/24"

head -c "${mebibytes}M" /dev/urandom >"$work/phone.bin"
cat >"$work/script.json" <<JSON
{"routes": [
  {"method": "POST", "path": "/grant", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/heartbeat", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/echo", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/interrupt", "replies": [{"status": 200}]},
  {"method": "GET", "path": "/downloadfile",
   "replies": [{"bodyFile": "$work/phone.bin", "writeBytes": $PHONE_WRITE_BYTES}]}
]}
JSON
netns_spawn phone "$work/phone.out" "$build/tests/fakes/fake_phone/fake-phone" --script "$work/script.json" \
    --address $PHONE_IP --port $PHONE_PORT
netns_wait_line "$work/phone.out" '^pin ' 10

status=0
for _ in $(seq "$rounds"); do
    netns_exec desktop "$here/../tests/support/isolate.sh" "$build/bench/phone_transfer_bench" phone-process \
        "$mebibytes" "$(netns_name phone)" $PHONE_IP $PHONE_PORT $DESKTOP_IP 2>"$work/bench.err" | grep '^RESULT' ||
        { echo "phone process: a run failed: $(tail -n 5 "$work/bench.err")" >&2; status=1; }
done
exit $status
