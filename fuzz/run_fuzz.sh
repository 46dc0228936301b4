#!/usr/bin/env bash
# run_fuzz.sh <fuzzer> <fixture folder> [seconds]: runs a libFuzzer target for the given time (60 s by default),
# seeded with the hex fixtures of the folder; fails on any finding and prints the input that caused it.
set -u
fuzzer=$1
fixtures=$2
seconds=${3:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/seeds"
for fixture in "$fixtures"/*.hex; do
    sed 's/#.*//' "$fixture" | xxd -r -p >"$work/seeds/$(basename "$fixture" .hex)"
done
"$fuzzer" -max_total_time="$seconds" -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$work/seeds"
status=$?
if [ "$status" -ne 0 ]; then
    for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
        [ -f "$artifact" ] && echo "input $(basename "$artifact"):" && xxd "$artifact"
    done
fi
exit "$status"
