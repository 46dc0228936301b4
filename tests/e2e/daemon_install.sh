#!/usr/bin/env bash
# An install under any prefix puts each file where its settings files point, and a session bus that knows only the
# installed service file starts the installed daemon, which reads its translation from there. A staged install for
# /usr leaves every key at its default and starts the daemon from /usr/bin.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

prefix="$TMPDIR/prefix"
conf="$prefix/etc/pairdesk-daemon/pairdesk-daemon.conf"

# The second half, on a bus of its own whose only service is the installed daemon.
if [ "${1:-}" = --on-installed-bus ]; then
    gdbus call --session --dest com.vorlen.daemon --object-path /daemon/fileservice \
        --method com.vorlen.daemon.fileservice.currentStatus 0 >/dev/null || fail "the bus did not start the daemon"
    reply=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID com.vorlen.daemon) || fail "no daemon process"
    pid=$(sed -E 's/.*uint32 ([0-9]+).*/\1/' <<<"$reply")
    # A failed check leaves no daemon behind.
    trap 'kill -KILL "$pid" 2>/dev/null' EXIT
    expect_eq "$prefix/bin/pairdesk-daemon" "$(readlink "/proc/$pid/exe")" "program of the started daemon"
    tr '\0' '\n' <"/proc/$pid/environ" | grep -qxF "PAIRDESK_DAEMON_CONFIG=$conf" ||
        fail "the daemon was not started with $conf"
    grep -qF "$prefix/share/pairdesk-daemon/translations/pairdesk-daemon_zh_CN.qm" "/proc/$pid/maps" ||
        fail "the daemon did not load its translation from the prefix"
    kill -INT "$pid"
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the daemon did not stop on SIGINT"
    echo "installed daemon: ok"
    exit 0
fi

cmake --install "$PAIRDESK_BUILD_DIR" --prefix "$prefix" >"$TMPDIR/install.log" 2>&1 ||
    fail "install into $prefix: $(cat "$TMPDIR/install.log")"

# Every set value under the prefix names an installed file or folder, except the CA files that the administrator
# supplies; every other key stays commented out at its default.
checked=0
for file in "$conf" "$prefix/etc/pairdesk/pairdesk-client.conf"; do
    [ -f "$file" ] || fail "no settings file $file"
    while IFS='=' read -r key value; do
        [[ "$value" == "$prefix"/* ]] || fail "$file sets $key=$value, outside the prefix"
        case "$key" in caCertificate | trustStore) continue ;; esac
        [ -e "$value" ] || fail "$file: $key=$value, but nothing is installed there"
        checked=$((checked + 1))
    done < <(grep -E '^[A-Za-z]+=' "$file")
done
expect_eq 9 "$checked" "installed files named by the settings files"
grep -qxF ';idleTimeoutMs=1800000' "$conf" || fail "idleTimeoutMs is not at its default in $conf"
grep -qxF ';productionBroker=' "$conf" || fail "productionBroker is not listed empty in $conf"
[ -f "$prefix/share/pairdesk-daemon/translations/pairdesk-daemon_zh_CN.qm" ] || fail "no daemon translation"

staged="$TMPDIR/staged"
DESTDIR="$staged" cmake --install "$PAIRDESK_BUILD_DIR" --prefix /usr >"$TMPDIR/staged.log" 2>&1 ||
    fail "staged install: $(cat "$TMPDIR/staged.log")"
set_keys=$(grep -E '^[A-Za-z]+=' "$staged/etc/pairdesk-daemon/pairdesk-daemon.conf" \
    "$staged/etc/pairdesk/pairdesk-client.conf")
expect_eq "" "$set_keys" "keys set by an install for /usr"
[ -d "$staged/usr/share/pairdesk-daemon/certificates" ] || fail "no certificates folder in the staged install"
grep -qxF 'Exec=/usr/bin/pairdesk-daemon' "$staged/usr/share/dbus-1/services/com.vorlen.daemon.service" ||
    fail "the service file for /usr does not start /usr/bin/pairdesk-daemon"

cat >"$TMPDIR/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$TMPDIR</listen>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
LANG=zh_CN.UTF-8 LC_ALL= exec dbus-run-session --config-file="$TMPDIR/bus.conf" -- "$0" --on-installed-bus
