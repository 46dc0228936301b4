#!/usr/bin/env bash
# Runs phone_transfer_bench in a world of its own (private session bus, temporary HOME).
# Usage: bench/run_phone_transfer_bench.sh [BUILD_DIR] [BYTES]   (default: build, 1 GiB)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
exec "$here/../tests/support/isolate.sh" "$build/bench/phone_transfer_bench" "$@"
