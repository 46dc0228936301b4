#!/usr/bin/env bash
# Runs every transfer path of the daemon three times beside its reference and prints, one line a path, the median
# rates and ratio, the largest peak memory growth (VmHWM) of the three runs, for downloads the median of the pages
# touched afresh per MiB, and "goal missed" where a median or the growth misses its goal. Not part of ctest; run it
# as root (the fast transfer and the phone process use network namespaces) on an idle machine: figures taken while
# other programs compete for the cores or the disk say little.
# Usage: bench/run-transfer-benches.sh [MiB]   (default 512; the built programs are taken from $BUILD_DIR, else
# ./build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mebibytes=${1:-512}
build=${BUILD_DIR:-$here/../build}
# Pictures are decoded by the helper of this build.
export PAIRDESK_PICTURE_DECODER="$build/records/pairdesk-picture-decoder"
readonly RUNS=3 GROWTH_GOAL_KIB=$((64 * 1024)) FRESH_PAGES_GOAL=16

# nginx is the reference server; it is needed by the benches only.
if ! command -v nginx >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >/dev/null ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light; }
fi
for program in bench/phone_transfer_bench daemon/pairdesk-daemon tests/fakes/fake_phone/fake-phone; do
    [ -x "$build/$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
done

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
for path in fast phone-process download upload push served folder; do
    if [ "$path" = fast ] || [ "$path" = phone-process ]; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "$path: skipped, network namespaces need root" >&2
            continue
        fi
        script=$([ "$path" = fast ] && echo fast_transfer_pair.sh || echo phone_process_pair.sh)
        "$here/$script" "$build" "$mebibytes" $RUNS | grep '^RESULT' >>"$raw" || echo "$path: a run failed" >&2
        continue
    fi
    for _ in $(seq $RUNS); do
        "$here/../tests/support/isolate.sh" "$build/bench/phone_transfer_bench" "$path" "$mebibytes" 2>/dev/null |
            grep '^RESULT' >>"$raw" || echo "$path: a run failed" >&2
    done
done

# One line a path from the RESULT lines: <path> <daemon ms> <reference ms> <growth KiB> [<pause ms> of uploads |
# <fresh pages per MiB> of downloads].
awk -v mib="$mebibytes" -v goal_kib=$GROWTH_GOAL_KIB -v goal_pages=$FRESH_PAGES_GOAL '
function median(list, n,    sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (sorted[j] < sorted[i]) { t = sorted[i]; sorted[i] = sorted[j]; sorted[j] = t }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}
{
    p = $2; n = ++runs[p]
    daemon[p, n] = $3; reference[p, n] = $4
    if ($5 > growth[p]) growth[p] = $5
    extra[p, n] = NF > 5 ? $6 : 0
}
function rates(p, label, reference_label, goal,    i, d, r, q, e, met, line) {
    if (!(p in runs)) { printf "%s: no run finished  goal missed\n", label; return }
    for (i = 1; i <= runs[p]; i++) {
        d[i] = mib / (daemon[p, i] / 1000); r[i] = mib / (reference[p, i] / 1000); q[i] = d[i] / r[i]; e[i] = extra[p, i]
    }
    met = median(q, runs[p]) >= goal && growth[p] < goal_kib
    line = sprintf("%s, %d MiB: daemon %.1f MiB/s, %s %.1f MiB/s, ratio %.2f (goal >= %.1f), peak memory growth %.1f MiB",
                   label, mib, median(d, runs[p]), reference_label, median(r, runs[p]), median(q, runs[p]), goal,
                   growth[p] / 1024)
    if (p == "upload") {
        line = line sprintf(", pause after the body %d ms", median(e, runs[p]))
        met = met && median(e, runs[p]) < 200
    }
    if (p == "download" || p == "phone-process") {
        line = line sprintf(", pages touched afresh %d per MiB (goal < %d)", median(e, runs[p]), goal_pages)
        met = met && median(e, runs[p]) < goal_pages
    }
    print line (met ? "" : "  goal missed")
}
function files(p, label,    i, f, met) {
    if (!(p in runs)) { printf "%s: no run finished  goal missed\n", label; return }
    for (i = 1; i <= runs[p]; i++) f[i] = 1000 / (daemon[p, i] / 1000)
    met = median(f, runs[p]) >= 200 && growth[p] < goal_kib
    printf "%s, 1,000 files of 4 KiB: %.0f files/s (goal >= 200), peak memory growth %.1f MiB%s\n", label,
           median(f, runs[p]), growth[p] / 1024, met ? "" : "  goal missed"
}
END {
    rates("fast", "fast transfer between two daemons", "curl from nginx", 0.7)
    rates("push", "push received from the phone", "curl from nginx", 0.7)
    rates("download", "download from the phone", "curl into a file", 0.9)
    rates("phone-process", "download from a phone process across veth, 1 MiB writes", "curl from that phone", 0.9)
    rates("upload", "upload to the phone", "curl posting", 0.9)
    rates("served", "file served to the phone", "nginx", 0.9)
    files("folder", "folder upload to the phone")
    files("folder-fast", "folder by fast transfer")
}' "$raw"
