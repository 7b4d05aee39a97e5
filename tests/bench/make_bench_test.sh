#!/usr/bin/env bash
# make bench as a newcomer uses it, on a root of the test's own and in a network namespace of its
# own (never the shared one): the first run makes the root and prints a line for another terminal
# that reaches the meter when pasted; a power-off (status 80) ends make without an error; the next
# run keeps the root with what the last one left there; a fresh run starts on a new root. One meter a
# root: a second make bench on it is refused in one line and the first stays reachable; make
# bench-fresh beside a running meter removes nothing. Every end saves the configuration and ends the
# meter as a remote quit does: Ctrl-C on the terminal (make then ends with status 0), the terminal
# closed, SIGTERM to make, and a console pipe whose reader went away. make bench builds the
# programs it runs and no test.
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
qv7_bench="$build/bin/qv7-bench"
export SDL_VIDEODRIVER=dummy

# Waits (up to a generous bound) until a command succeeds.
eventually() {
    for _ in $(seq 600); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# make bench-run on the test's root: what make bench runs once it has built.
bench_run=(make --no-print-directory -s -C "$source_dir" bench-run BUILD="$build" BENCH_ROOT="$root" BENCH_NETNS=)

# Runs make bench-run in the background, with no terminal, its console in $work/run-N.out.
start_bench() {
    local n="$1"
    shift
    setsid "${bench_run[@]}" "$@" >"$work/run-$n.out" 2>&1 &
    make_pid=$!
    eventually "$qv7_bench" ping "$root" || fail "run $n: QV7 never answered: $(tail -3 "$work/run-$n.out")"
}

# Once the meter runs its configuration is removed, so that only its end can write it again.
forget_the_configuration() {
    rm -f "$root/etc/QV7/config"
}

# The end of a remote quit: the configuration saved and the control socket closed by the meter's
# own end (a meter killed by a signal leaves it behind).
expect_saved() {
    local what="$1"
    eventually test ! -e "$root/var/run/bench.sock" || fail "$what: the meter did not end, or not of itself"
    [ -f "$root/etc/QV7/config" ] || fail "$what: the configuration was not saved"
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

# make bench builds what it runs and no test: its build names the programs' target alone, and that
# target compiles nothing of tests/ from a clean tree.
build_line="$(make --no-print-directory -n -s -C "$source_dir" bench BUILD="$build" 2>/dev/null | grep 'cmake --build')"
[ "$(grep -c . <<<"$build_line")" -eq 1 ] && grep -q -- "--target bench_programs" <<<"$build_line" ||
    fail "make bench builds more than its programs: $build_line"
if [ -f "$build/Makefile" ]; then
    from_clean="$(make -C "$build" -n -B bench_programs 2>/dev/null)"
    grep -q "CMakeFiles/QV7.dir" <<<"$from_clean" || fail "bench_programs does not build QV7"
    grep -q "tests/CMakeFiles" <<<"$from_clean" && fail "bench_programs builds tests: $(grep -o 'tests/CMakeFiles/[^/ ]*' <<<"$from_clean" | sort -u | head -5)"
fi

# The first run: a new root, and the join line, pasted as it stands, reaches the meter.
start_bench 1
grep -q "bench root $root (new;" "$work/run-1.out" || fail "run 1: the root is not new: $(head -2 "$work/run-1.out")"
hint="$(grep -m1 -E '^  QV7_ROOT=' "$work/run-1.out")"
[ -n "$hint" ] || fail "run 1: no line for another terminal"
(cd / && bash -c "$hint") >"$work/hint.out" 2>&1 || fail "the pasted line failed: $(tail -3 "$work/hint.out")"
grep -q "QV7_ROOT is not set" "$work/hint.out" && fail "the pasted line lacks the root"
echo "datalog of the first run" >"$root/media/data/logs/kept.txt"

# A second make bench on the same root is refused in one line that names the first meter, and the
# first is still reached by the pasted line; make bench-fresh beside it removes nothing.
first="$("$qv7_bench" holder "$root")"
timeout 60 "${bench_run[@]}" >"$work/second.out" 2>&1
status=$?
[ $status -ne 0 ] && [ $status -ne 124 ] || fail "a second make bench on the root ran (status $status)"
grep -q "in use by the QV7 of process $first" "$work/second.out" || fail "the second run names no holder: $(cat "$work/second.out")"
[ "$(grep -c 'in use by' "$work/second.out")" -eq 1 ] || fail "the refusal is not one line: $(cat "$work/second.out")"
timeout 60 "${bench_run[@]}" BENCH_FRESH=1 >"$work/fresh-beside.out" 2>&1 && fail "make bench-fresh ran beside a meter"
grep -q "runs on $root" "$work/fresh-beside.out" || fail "bench-fresh beside a meter: $(cat "$work/fresh-beside.out")"
[ -f "$root/media/data/logs/kept.txt" ] || fail "bench-fresh beside a meter removed its root"
(cd / && bash -c "$hint") >"$work/hint-2.out" 2>&1 || fail "the first meter is no longer reached: $(tail -3 "$work/hint-2.out")"
[ "$("$qv7_bench" holder "$root")" = "$first" ] || fail "the root changed hands"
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

# SIGTERM to make: the meter saves and ends as a remote quit does.
start_bench 4
forget_the_configuration
kill -TERM "$make_pid"
wait "$make_pid"
expect_saved "SIGTERM to make"
grep -q "QV7 ended (remote quit)" "$work/run-4.out" || fail "SIGTERM to make: $(tail -3 "$work/run-4.out")"

# Its console a pipe whose reader has gone (make bench | head -1): the meter runs on and ends as a
# remote quit does.
(setsid "${bench_run[@]}" | head -1 >/dev/null) &
eventually "$qv7_bench" ping "$root" || fail "the run into a pipe never answered"
forget_the_configuration
sleep 2
"$qv7_bench" ping "$root" >/dev/null || fail "the meter ended when its console went away"
QV7_ROOT="$root" "$source_dir/bench/netns-run" --join "$root" "$build/bin/meterlink" -i 127.0.0.1 -q >/dev/null 2>&1
wait $!
expect_saved "a console that went away"

# Ctrl-C on the terminal reaches the meter alone: it saves and ends, and so does make, with status 0.
python3 "$source_dir/tests/bench/in_pty.py" ctrl-c "'$qv7_bench' ping '$root' && rm -f '$root/etc/QV7/config'" \
    "${bench_run[@]}" >"$work/ctrl-c.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "Ctrl-C: make ended with $status: $(tail -3 "$work/ctrl-c.out")"
grep -q "QV7 ended (remote quit)" "$work/ctrl-c.out" || fail "Ctrl-C: $(tail -3 "$work/ctrl-c.out")"
expect_saved "Ctrl-C"

# The terminal closed (SIGHUP): the meter saves and ends as a remote quit does.
python3 "$source_dir/tests/bench/in_pty.py" hangup "'$qv7_bench' ping '$root' && rm -f '$root/etc/QV7/config'" \
    "${bench_run[@]}" >"$work/hangup.out" 2>&1
expect_saved "the terminal closed"

[ $failures -eq 0 ] && echo "make bench: every check passed"
exit $((failures > 0))
