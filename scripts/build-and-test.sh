#!/usr/bin/env bash
# Installs what is missing, builds pairdesk and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${PAIRDESK_BUILD:-$top/build}"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PAIRDESK_BUILD_TYPE:-Release}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Most tests wait on peers, clocks and sockets rather than compute: the suite runs, and passes, with twice as many
# tests as cores at once.
ctest -j"$(($(nproc) * 2))" --output-on-failure "$@"
