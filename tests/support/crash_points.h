// Test helper: a writer killed at every change it makes to the files (the bench's crash points:
// bench_crash_after, QV7_BENCH_CRASH_AT), to show that a kill at any moment leaves the old file or
// the whole new one.
#pragma once

#include <functional>
#include <string>

// Runs the writer again and again, killed at its first, second, ... change of a file (with a step
// above 1: at every step-th change), until a run ends on its own (or the limit of runs is reached,
// a test failure). Before each run `prepare` sets the files up; after each killed run `check`
// judges what the kill left (change: the number of the change it died at). Returns the number of
// killed runs.
int crash_at_every_change(const std::function<bool(long change)>& killed_run,
                          const std::function<void()>& prepare, const std::function<void(long change)>& check,
                          long limit = 2000, long step = 1);

// A killed_run for a program: the command line (run by /bin/sh) with QV7_BENCH_CRASH_AT set; true
// when the bench logged the crash in ROOT/var/log/bench/crash.log.
std::function<bool(long)> program_run(const std::string& root, const std::string& command);
// A killed_run for code of this test program: the action runs in a child process; true when the
// child was killed.
std::function<bool(long)> child_run(const std::function<void()>& action);
