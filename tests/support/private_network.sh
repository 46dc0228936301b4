#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so that a daemon under test announces
# nothing on the machine's networks; the namespace ends with the command. Without root the command runs as it is.
set -u
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
