// QV7 as a child process for the whole-program benchmarks: on a fresh bench root (under TMPDIR),
// headless, its console in ROOT/tmp/qv7.out; killed, and its root removed, at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_root.h"

// The build whose programs a benchmark runs: QV7_BUILD_DIR, else the one the benchmark belongs to
// (the benchmarks land in BUILD/benchmarks).
std::string benchmark_build_dir();

class qv7_child {
  public:
    // Starts BUILD/bin/QV7 on the scene (JSON text; "" for the default scene) with these variables
    // ("NAME=value") added to its environment.
    explicit qv7_child(const std::string& scene = "", const std::vector<std::string>& environment = {});
    ~qv7_child();
    qv7_child(const qv7_child&) = delete;
    qv7_child& operator=(const qv7_child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& root() const { return root_.path(); }
    // VmRSS of the child in kB (0 when unknown).
    long resident_kb() const;

  private:
    scratch_bench_root root_;
    pid_t pid_ = -1;
};
