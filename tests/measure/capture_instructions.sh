#!/bin/sh
# The instructions of the meter's own work for a spectrum frame against its transforms, counted by
# callgrind (the same at every run, unlike timings): for each frame case of the capture benchmark,
# the instructions of one frame, of its transforms alone, and their ratio. Only the calls of the
# timed loop count (the first frame of a run also makes the window and the work arrays).
# Usage: tests/measure/capture_instructions.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
out=$(mktemp -d /tmp/capture-instructions-XXXXXX)
trap 'rm -rf "$out"' EXIT

for case in 'points:4096/frames:1' 'points:512/frames:96'; do
    # The run's end status is not the count's: the counts are written before the program ends.
    "$here/../../bench/netns-run" valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
        "$build/benchmarks/measure_capture_bench" --benchmark_filter="BM_CaptureFrameVsFft/$case/" \
        --benchmark_min_time=0.01 >/dev/null 2>&1 || true
    # Per function, the call site with the most calls is the timed loop's.
    callgrind_annotate --inclusive=yes "$out/cg" "$here/capture_bench.cpp" | awk -v name="$case" '
        /=> .*(own_frame|reference_ffts)\(/ {
            cost = $1; gsub(",", "", cost)
            calls = $0; sub(/.*\(/, "", calls); sub(/x\).*/, "", calls)
            f = $0 ~ /own_frame/ ? "frame" : "fft"
            if (calls + 0 > n[f]) { n[f] = calls + 0; c[f] = cost / calls }
        }
        END {
            if (!n["frame"] || !n["fft"]) { print name ": no counts"; exit 1 }
            printf "%s: frame %.0f, fft %.0f instructions, ratio %.3f\n", name, c["frame"], c["fft"],
                   c["frame"] / c["fft"]
        }'
done
