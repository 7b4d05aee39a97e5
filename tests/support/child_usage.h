// Test helper: a program run as a child process, measured: its exit status, the largest resident
// size it reached and the time it took.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

struct child_usage {
    int status = -1;  // the exit status, -1 when it did not exit by itself
    long peak_kb = 0;
    double seconds = 0;
};

// Runs the program words[0] (a path) with the other words as its arguments and its standard output
// dropped, and waits for it.
inline child_usage run_measured(const std::vector<std::string>& words) {
    const program_exec program(words.at(0), words);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (freopen("/dev/null", "w", stdout)) program.exec();
        _exit(127);
    }
    child_usage usage;
    int status = 0;
    rusage resources{};
    if (pid < 0 || wait4(pid, &status, 0, &resources) != pid) return usage;
    usage.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.peak_kb = resources.ru_maxrss;
    if (WIFEXITED(status)) usage.status = WEXITSTATUS(status);
    return usage;
}
