#!/usr/bin/env bash
# fake-phone --script serves scripted replies to curl and prints each request; kesh-ticket signs as a phone does.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

fakes="$PAIRDESK_BUILD_DIR/tests/fakes"
root=$(mktemp -d)
trap 'kill "$PHONE_PID" 2>/dev/null; rm -rf "$root"' EXIT

cat >"$root/script.json" <<JSON
{"routes": [
  {"method": "GET", "path": "/heartbeat", "replies": [{"status": 404}, {"status": 200, "body": "beat"}]},
  {"method": "POST", "path": "/uploadfile", "saveBodyTo": "$root/saved.bin", "replies": [{"status": 200}]}
]}
JSON

"$fakes/fake_phone/fake-phone" --script "$root/script.json" >"$root/out.txt" 2>"$root/err.txt" &
PHONE_PID=$!
for _ in $(seq 50); do
    grep -q '^pin ' "$root/out.txt" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^port //p' "$root/out.txt")
[ -n "$port" ] || fail "fake-phone printed no port: $(cat "$root/err.txt")"

ticket=$("$fakes/kesh-ticket/kesh-ticket" Ph0neKeyPh0neKey fedcba98 1700000000)
expect_match '^fedcba98:1700000000:[0-9a-f]{40}$' "$ticket" "ticket"
# The signature is SHA-1 over the AES-128-ECB blocks of "host|time", zero-padded, under the key.
message='fedcba98|1700000000'
signature=$({ printf '%s' "$message"; head -c $(((16 - ${#message} % 16) % 16)) /dev/zero; } |
    openssl enc -aes-128-ecb -nopad -K "$(printf Ph0neKeyPh0neKey | xxd -p)" | sha1sum | cut -d' ' -f1)
expect_eq "fedcba98:1700000000:$signature" "$ticket" "ticket signature"

url="https://127.0.0.1:$port"
expect_eq 404 "$(curl -sk -o /dev/null -w '%{http_code}' "$url/heartbeat")" "first heartbeat"
expect_eq beat "$(curl -sk -H "X-KESH-Ticket: $ticket" "$url/heartbeat")" "second heartbeat"
head -c 200000 /dev/urandom >"$root/upload.bin"
curl -sk --data-binary @"$root/upload.bin" "$url/uploadfile" >/dev/null || fail "upload"
cmp -s "$root/upload.bin" "$root/saved.bin" || fail "saved body differs"

kill -INT "$PHONE_PID"
wait "$PHONE_PID" || fail "fake-phone did not end cleanly"
expect_eq 3 "$(grep -c '"method"' "$root/out.txt")" "requests printed"
grep -q "\"X-KESH-Ticket\":\"$ticket\"" "$root/out.txt" || fail "ticket header not recorded"
digest=$(sha256sum "$root/upload.bin" | cut -d' ' -f1)
grep -q "\"bodySha256\":\"$digest\"" "$root/out.txt" || fail "upload digest not recorded"
echo "fake-phone script: ok"
