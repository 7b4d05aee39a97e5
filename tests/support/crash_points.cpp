// Test helper: a writer killed at every change it makes to the files.
#include "tests/support/crash_points.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "bench/seam/bench.h"
#include "tests/support/bench_root.h"

namespace {

long crash_lines(const std::string& root) {
    std::ifstream in(root + "/var/log/bench/crash.log");
    long lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

}  // namespace

int crash_at_every_change(const std::function<bool(long)>& killed_run, const std::function<void()>& prepare,
                          const std::function<void(long)>& check, long limit, long step) {
    int killed = 0;
    for (long change = 1; change <= limit; change += step) {
        prepare();
        if (!killed_run(change)) return killed;
        ++killed;
        SCOPED_TRACE("killed at change " + std::to_string(change));
        check(change);
        if (::testing::Test::HasFatalFailure()) return killed;
    }
    ADD_FAILURE() << "the writer was still killed after " << limit << " changes";
    return killed;
}

std::function<bool(long)> program_run(const std::string& root, const std::string& command) {
    return [root, command](long change) {
        const long before = crash_lines(root);
        std::string output;
        run_capture("QV7_BENCH_CRASH_AT=" + std::to_string(change) + " " + command, &output, true);
        return crash_lines(root) > before;
    };
}

std::function<bool(long)> child_run(const std::function<void()>& action) {
    return [action](long change) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            bench_crash_after(change);
            action();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    };
}
