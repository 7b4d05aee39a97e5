#include "tests/support/scratch_root.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/root_init.h"
#include "bench/seam/bench.h"

scratch_bench_root::scratch_bench_root() {
    // Under TMPDIR when it is set.
    std::string pattern = (std::filesystem::temp_directory_path() / "qv7-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    root_ = pattern;
    std::string error;
    if (bench_root_init(root_, &error) != 0 || bench_set_root(root_) != 0) {
        std::fprintf(stderr, "bench root %s: %s\n", root_.c_str(), error.c_str());
        std::exit(1);
    }
    setenv("QV7_ROOT", root_.c_str(), 1);
}

scratch_bench_root::~scratch_bench_root() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}
