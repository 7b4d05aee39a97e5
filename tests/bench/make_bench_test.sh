#!/usr/bin/env bash
# make bench as a newcomer uses it, on a root of the test's own and in a network namespace of its
# own (never the shared one): the first run makes the root and prints a line for another terminal
# that reaches the meter when pasted; a power-off (status 80) ends make without an error; the next
# run keeps the root with what the last one left there; a fresh run starts on a new root.
#
# Usage: tests/bench/make_bench_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build="$2"
work="$(mktemp -d /tmp/qv7-make-bench-XXXXXX)"
root="$work/root"
trap 'kill $(jobs -p) 2>/dev/null; wait; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Waits (up to a generous bound) until a command succeeds.
eventually() {
    for _ in $(seq 600); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Runs make bench-run in the background with its console in $work/run-N.out.
start_bench() {
    local n="$1"
    shift
    SDL_VIDEODRIVER=dummy make --no-print-directory -s -C "$source_dir" bench-run BUILD="$build" \
        BENCH_ROOT="$root" BENCH_NETNS= "$@" >"$work/run-$n.out" 2>&1 &
    make_pid=$!
    eventually "$build/bin/qv7-bench" ping "$root" || fail "run $n: QV7 never answered"
}

# Switches the unit off through the remote side and waits for make.
switch_off() {
    local n="$1"
    QV7_ROOT="$root" "$source_dir/bench/netns-run" --join "$root" "$build/bin/meterlink" -i 127.0.0.1 -o \
        >"$work/off-$n.out" 2>&1
    wait "$make_pid"
    local status=$?
    [ $status -eq 0 ] || fail "run $n: make ended with $status after a power-off: $(tail -3 "$work/run-$n.out")"
    grep -q "the unit was switched off (status 80)" "$work/run-$n.out" || fail "run $n: no power-off line"
    grep -q "Error 80" "$work/run-$n.out" && fail "run $n: make reported the power-off as an error"
}

# The first run: a new root, and the join line, pasted as it stands, reaches the meter.
start_bench 1
grep -q "bench root $root (new;" "$work/run-1.out" || fail "run 1: the root is not new: $(head -2 "$work/run-1.out")"
hint="$(grep -m1 -E '^  QV7_ROOT=' "$work/run-1.out")"
[ -n "$hint" ] || fail "run 1: no line for another terminal"
(cd / && bash -c "$hint") >"$work/hint.out" 2>&1 || fail "the pasted line failed: $(tail -3 "$work/hint.out")"
grep -q "QV7_ROOT is not set" "$work/hint.out" && fail "the pasted line lacks the root"
echo "datalog of the first run" >"$root/media/data/logs/kept.txt"
switch_off 1

# The second run keeps the root and what the first left in it.
start_bench 2
grep -q "bench root $root (kept from the last run;" "$work/run-2.out" || fail "run 2: the root was not kept"
[ -f "$root/media/data/logs/kept.txt" ] || fail "run 2: the first run's file is gone"
switch_off 2

# A fresh run starts on a new root.
start_bench 3 BENCH_FRESH=1
grep -q "bench root $root (new;" "$work/run-3.out" || fail "run 3: the root is not new"
[ -f "$root/media/data/logs/kept.txt" ] && fail "run 3: the old root's file is still there"
switch_off 3

[ $failures -eq 0 ] && echo "make bench: every check passed"
exit $((failures > 0))
