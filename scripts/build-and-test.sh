#!/usr/bin/env bash
# Installs what is missing, builds pairdesk and runs the whole test suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${PAIRDESK_BUILD:-$top/build}"

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PAIRDESK_BUILD_TYPE:-Release}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest -j"$(nproc)" --output-on-failure "$@"
