#!/usr/bin/env bash
# Runs one test in its own world: a private session bus, a temporary HOME with XDG folders,
# the offscreen Qt platform. The temporary folder is removed afterwards.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/pairdesk-test.XXXXXX")
trap 'rm -rf "$root"' EXIT

export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$root/run"
export TMPDIR="$root/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" "$HOME/Downloads"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' > "$XDG_CONFIG_HOME/user-dirs.dirs"

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

dbus-run-session -- "$@"
status=$?
# A test that passed its functions and still failed (a crash at exit, say) shows why here.
if [ "$status" -ne 0 ]; then
    echo "isolate.sh: $1 ended with status $status" >&2
fi
exit $status
