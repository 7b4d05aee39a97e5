// QV7 as a child process for the whole-program benchmarks: on a fresh bench root (under TMPDIR),
// headless, its console in ROOT/tmp/qv7.out; killed, and its root removed, at the end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_root.h"

// The build whose programs a benchmark runs: QV7_BUILD_DIR, else the one the benchmark belongs to
// (the benchmarks land in BUILD/benchmarks).
std::string benchmark_build_dir();

class qv7_child {
  public:
    // Starts BUILD/bin/QV7 on the scene (JSON text; "" for the default scene) with these variables
    // ("NAME=value") added to its environment, once prepare (when given) has been run on the root.
    explicit qv7_child(const std::string& scene = "", const std::vector<std::string>& environment = {},
                       const std::function<void(const std::string& root)>& prepare = nullptr);
    ~qv7_child();
    qv7_child(const qv7_child&) = delete;
    qv7_child& operator=(const qv7_child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& root() const { return root_.path(); }
    // VmRSS of the child in kB (0 when unknown).
    long resident_kb() const { return status_kb("VmRSS:"); }
    // RssAnon: its private memory, without the pages of files (libraries, fonts) that the system may
    // drop and read again.
    long anonymous_kb() const { return status_kb("RssAnon:"); }
    // The resident part of the bench's stand-in for the board's contiguous memory (the IPU model's
    // buffers, "/memfd:bench-ipu" in its memory map): the video decoder's frame store and bitstream
    // ring, which on the board are no memory of the program's.
    long board_memory_kb() const;

  private:
    long status_kb(const std::string& field) const;
    scratch_bench_root root_;
    pid_t pid_ = -1;
};
