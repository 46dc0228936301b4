#!/usr/bin/env bash
# Installs what is missing, builds pairdesk-daemon and runs it. Without a session bus it starts a
# private one and prints its address, so clients can reach the daemon.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${PAIRDESK_BUILD:-$top/build}"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PAIRDESK_BUILD_TYPE:-Release}"
cmake --build "$build" -j"$(nproc)" --target pairdesk-daemon daemon_translations pairdesk-picture-decoder

# The picture decoder of this build, not an installed one.
export PAIRDESK_PICTURE_DECODER="$build/records/pairdesk-picture-decoder"

[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- bash -c 'echo "session bus: $DBUS_SESSION_BUS_ADDRESS"; exec "$0" "$@"' \
        "$build/daemon/pairdesk-daemon" "$@"
fi
exec "$build/daemon/pairdesk-daemon" "$@"
