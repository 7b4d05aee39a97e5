#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build: each replays its corpus (tests/fuzz/corpus/NAME: the seeds
# and the regression cases) and then fuzzes for SECONDS, at most JOBS targets at a time. New inputs
# go to BUILD/fuzz-corpus/NAME, a crash's input to BUILD/fuzz-artifacts/. One line per target with
# its figures (with -q only the failed ones), then "fuzz: P passed, F failed"; the status is 1 when
# any target failed.
#
# Usage: tests/fuzz/run.sh [-q] BUILD SECONDS [JOBS] [TARGET...]
set -uo pipefail
quiet=0
if [ "${1:-}" = "-q" ]; then
    quiet=1
    shift
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
jobs="${3:-4}"
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for program in "$build"/fuzz/fuzz_*; do
        name="$(basename "$program")"
        [ "$name" = fuzz_make_seeds ] || targets+=("${name#fuzz_}")
    done
fi
mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"

run_one() {
    local name="$1" log="$build/fuzz-logs/$1.log"
    mkdir -p "$build/fuzz-corpus/$name"
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=8192 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
        "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$log" 2>&1
    local status=$?
    local done_line runs
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    if [ $status -eq 0 ]; then
        printf '%-14s ok     %s runs; %s\n' "$name" "${runs:-?}" "$(echo "$done_line" | sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//')"
    else
        printf '%-14s FAILED (status %d): see %s\n' "$name" "$status" "$log"
        grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$log" | head -5 | sed 's/^/    /'
    fi
    return $status
}
export -f run_one
export build here seconds

results="$build/fuzz-logs/results.txt"
if [ $quiet -eq 1 ]; then
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' >"$results"
    status=$?
    # A failed target's line and the lines it indented under it.
    awk '/^[^ ]/ { failed = $2 == "FAILED" } failed' "$results"
else
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' | tee "$results"
    status=${PIPESTATUS[1]}
fi
passed=$(grep -c -E '^[^ ]+ +ok ' "$results")
failed=$(grep -c -E '^[^ ]+ +FAILED ' "$results")
echo "fuzz: $passed passed, $failed failed"
[ $status -eq 0 ] && [ "$failed" -eq 0 ]
