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

# The stacks of every process under pid, each after its command line; gdb's if it is there.
print_stacks() {
    local child
    for child in $(pgrep -P "$1"); do
        echo "isolate.sh: $(ps -o pid=,args= -p "$child")" >&2
        if command -v gdb >/dev/null; then
            gdb -batch -nx -ex "thread apply all bt 40" -p "$child" >&2 2>&1
        fi
        print_stacks "$child"
    done
}

# A test that still runs PAIRDESK_STACKS_AFTER seconds after its start hangs, maybe outside a test function, where
# Qt Test's own watchdog does not look (cleanupTestCase, a destructor, the exit), or in a helper process: the stacks
# of all its processes reach its log before ctest ends it. Only the outermost isolate.sh of a test watches.
stacks_after=${PAIRDESK_STACKS_AFTER:-}
unset PAIRDESK_STACKS_AFTER
# Started in the background so that the watcher below can look at it, but with the stdin and the SIGINT and SIGQUIT
# that bash takes from background commands given back.
(
    trap - INT QUIT
    exec dbus-run-session -- "$@"
) <&0 &
test_pid=$!
watcher=
if [ -n "$stacks_after" ]; then
    (
        sleeper=
        trap 'kill $sleeper 2>/dev/null; exit 0' TERM
        sleep "$stacks_after" &
        sleeper=$!
        wait $sleeper
        echo "isolate.sh: still running after $stacks_after s; the stacks of its processes:" >&2
        print_stacks "$test_pid"
    ) &
    watcher=$!
fi
wait "$test_pid"
status=$?
if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null
    wait "$watcher"
fi
# A test that passed its functions and still failed (a crash at exit, say) shows why here.
if [ "$status" -ne 0 ]; then
    echo "isolate.sh: $1 ended with status $status" >&2
fi
exit $status
