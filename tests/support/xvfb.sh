#!/usr/bin/env bash
# Runs a command on an X server of its own with one screen: xvfb.sh WIDTHxHEIGHT command [args...]
# The server picks a free display itself (-displayfd), so tests running side by side never race for one; the
# command gets DISPLAY and the xcb platform. The server ends with the command.
set -u
size=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.05
done
display=$(head -n 1 "$dir/display")
if [ -z "$display" ]; then
    echo "xvfb.sh: the X server did not start" >&2
    cat "$dir/log" >&2
    exit 1
fi
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
"$@"
