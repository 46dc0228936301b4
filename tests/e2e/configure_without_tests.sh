#!/usr/bin/env bash
# With BUILD_TESTING off the daemon and the plug-ins configure where GoogleTest cannot be found, and nothing looks
# for clang.
set -u
. "$PAIRDESK_SOURCE_DIR/tests/support/lib.sh"

build="$TMPDIR/build"
cmake -S "$PAIRDESK_SOURCE_DIR" -B "$build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$TMPDIR/configure.log" 2>&1 || fail "configure failed: $(cat "$TMPDIR/configure.log")"
grep -q '^PAIRDESK_FUZZ_CXX' "$build/CMakeCache.txt" && fail "the configure looked for clang"
for target in pairdesk-daemon pairdesk-plugin pairdesk_dock; do
    grep -q "^build [^:]*$target[^:]*: " "$build/build.ninja" || fail "no build rule for $target"
done
grep -q "tst_" "$build/build.ninja" && fail "tests are built with BUILD_TESTING off"
exit 0
