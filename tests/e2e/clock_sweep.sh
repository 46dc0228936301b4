#!/usr/bin/env bash
# Runs test programs, each in a world of its own (isolate.sh), with the wall clock started at the minutes that once
# broke a picture check (11:11, 18:11), the last seconds of a year and the first of a leap day, and advancing from
# there. The monotonic clocks stay the machine's, so timers and waits run as they do without it.
# clock_sweep.sh <program>[:<function>,<function>...]...
# A program named alone runs whole; with functions, each of them runs in a world of its own, as ctest runs them.
set -u
here=$(cd "$(dirname "$0")" && pwd)
starts=("2027-06-15 11:11:20" "2027-06-15 18:11:20" "2027-12-31 23:59:58" "2028-02-29 00:00:01")

library=
for candidate in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1 \
    /usr/lib64/faketime/libfaketime.so.1; do
    if [ -f "$candidate" ]; then
        library=$candidate
        break
    fi
done
if [ -z "$library" ]; then
    echo "clock_sweep.sh: libfaketime is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

failed=0
for start in "${starts[@]}"; do
    # The library's "@" form: each process starts its clock at the time given and lets it run. With the monotonic
    # clocks left alone its fix of timed waits on them must be off too, or a QThread::wait() outlasts its thread.
    clock=(env LD_PRELOAD="$library" FAKETIME="@$start" DONT_FAKE_MONOTONIC=1 FAKETIME_FORCE_MONOTONIC_FIX=0)
    seen=$("${clock[@]}" date '+%F %H:%M')
    if [ "$seen" != "${start:0:16}" ]; then
        echo "clock_sweep.sh: the clock reads $seen under libfaketime, not $start" >&2
        exit 1
    fi
    for test in "$@"; do
        program=${test%%:*}
        functions=()
        if [ "$test" != "$program" ]; then
            IFS=, read -r -a functions <<<"${test#*:}"
        fi
        for function in "${functions[@]:-}"; do
            echo "== $(basename "$program") $function from $start"
            # The bus keeps the machine's clock; the program and what it starts see the one moved.
            if ! "$here/../support/isolate.sh" "${clock[@]}" "$program" $function; then
                echo "clock_sweep.sh: $(basename "$program") $function failed with the clock started at $start" >&2
                failed=1
            fi
        done
    done
done
exit $failed
