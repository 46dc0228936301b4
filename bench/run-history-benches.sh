#!/usr/bin/env bash
# Runs the history panel's and the record file's benches three times each and prints, one line a figure, the median
# of the three runs and "goal missed" where the median misses its goal: the GUI thread's longest stall at most 100 ms
# (history open, an older chunk and a resize with 700 rows of 8000 x 6000 JPEGs; a history delete and the dock
# applet's creation and destruction while another process holds the record file), the 466th older chunk of 10,000
# text rows at most twice the first, and the resident memory that 4,000 rows shown add at most 64 MiB. Not part of
# ctest; run it on an idle machine.
# Usage: bench/run-history-benches.sh [scenario...]   (pictures text held dock; all by default; the built programs
# are taken from $BUILD_DIR, else ./build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD_DIR:-$here/../build}" && pwd)
# Pictures are decoded by the helper of this build.
export PAIRDESK_PICTURE_DECODER="$build/records/pairdesk-picture-decoder"
export PAIRDESK_BUILD_DIR=$build
readonly RUNS=3 STALL_GOAL_MS=100 GROWTH_GOAL_KB=$((64 * 1024))
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(pictures text held dock)

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
for scenario in "${scenarios[@]}"; do
    case $scenario in
    dock) command=("$build/bench/dock_held_file_bench") ;;
    *) command=("$build/bench/history_panel_bench" "$scenario") ;;
    esac
    for run in $(seq $RUNS); do
        started=$SECONDS
        "$here/../tests/support/isolate.sh" "${command[@]}" 2>/dev/null | grep '^RESULT' | tee -a "$raw" >&2 ||
            echo "$scenario: run $run failed" >&2
        echo "$scenario: run $run took $((SECONDS - started)) s" >&2
    done
done

median() {
    awk -v name="$1" '$1 == "RESULT" && $2 == name {print $3}' "$raw" | sort -n |
        awk '{v[NR]=$1} END {if (NR) print v[int((NR + 1) / 2)]}'
}

report() { # name goal
    local value
    value=$(median "$1")
    [ -n "$value" ] || return 0
    if [ "$value" -gt "$2" ]; then
        echo "$1: $value (goal <= $2) goal missed"
    else
        echo "$1: $value (goal <= $2)"
    fi
}

for name in pictures_open_stall_ms pictures_first_chunk_stall_ms pictures_chunk_stall_ms pictures_resize_stall_ms \
    held_delete_stall_ms dock_made_stall_ms dock_destroyed_stall_ms; do
    report "$name" $STALL_GOAL_MS
done
for name in dock_first_made_stall_ms pictures_rows_shown text_open_stall_ms text_chunk_stall_ms text_chunk_100_ms text_rows_shown; do
    value=$(median "$name")
    [ -z "$value" ] || echo "$name: $value"
done
first=$(median text_chunk_1_ms)
if [ -n "$first" ]; then
    echo "text_chunk_1_ms: $first"
    report text_chunk_466_ms $((2 * (first > 0 ? first : 1)))
fi
report text_resident_growth_kb $GROWTH_GOAL_KB
