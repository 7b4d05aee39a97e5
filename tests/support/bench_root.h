// Test fixture: a fresh bench root per test, attached to this process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/seam/bench.h"

class BenchRootTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The real path of a device path under this test's root.
    std::string real(const std::string& device_path) const;
    // The whole text of a file given by its device path ("" when missing).
    std::string read_text(const std::string& device_path) const;
    // The lines of ROOT/var/log/bench/NAME.
    std::vector<std::string> bench_log_lines(const std::string& name) const;

    std::string root_;
};

// The bound of every wait for an event in the tests: generous, since CI machines are loaded.
constexpr int kEventWaitMs = 30000;

// Polls the condition until it holds or ms have passed; whether it holds.
bool wait_until(const std::function<bool()>& condition, int ms = kEventWaitMs);

// A program of the build (build/bin/NAME).
std::string build_program(const std::string& name);
// The start of a shell command line that runs a program of the build (through the emulator that
// runs the build, when one does: bench_launch_command).
std::string program_command(const std::string& name);
// A program to start by path from a forked child, made ready before the fork: exec() replaces the
// child with it (through the emulator that runs the build, when one does: bench_launch_of) and
// returns only when that fails.
class program_exec {
  public:
    program_exec(const std::string& path, const std::vector<std::string>& argv);
    program_exec(const program_exec&) = delete;
    program_exec& operator=(const program_exec&) = delete;
    void exec() const;

  private:
    bench_launch launch_;
    std::vector<char*> pointers_;
};
// A helper program of the tests (build/tests/NAME): spawn_recorder stands in for a program the
// meter starts in the background and writes what it was given into ROOT/var/log/bench/spawned.args
// ("argv TEXT" and "env NAME=VALUE" lines).
std::string test_program(const std::string& name);

// Runs a command line through /bin/sh, returns its exit status and stdout (+ stderr when asked).
int run_capture(const std::string& command, std::string* output, bool with_stderr = false);

// Runs a load that must not wait on the FIFO at real_fifo (a real path): true when it returned within
// 30 s; otherwise writers open the FIFO until the load ends, and false.
bool finishes_without_waiting_on(const std::string& real_fifo, const std::function<void()>& load);
