// A bench root in a fresh temporary folder (under TMPDIR, else /tmp) for a benchmark program: made, attached to the process
// and named in QV7_ROOT when constructed, removed when destroyed.
#pragma once

#include <string>

class scratch_bench_root {
  public:
    scratch_bench_root();
    ~scratch_bench_root();
    scratch_bench_root(const scratch_bench_root&) = delete;
    scratch_bench_root& operator=(const scratch_bench_root&) = delete;

    const std::string& path() const { return root_; }

  private:
    std::string root_;
};
