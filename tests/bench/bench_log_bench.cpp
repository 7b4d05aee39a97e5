// The cost of one line of a bench log (an I2C message as the bus model logs it), the road every
// model's log takes: at the Full span the buses log thousands of lines a second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/root_init.h"
#include "bench/seam/bench.h"

namespace {

void BM_BenchLogI2cLine(benchmark::State& state) {
    char pattern[] = "/tmp/qv7-bench-XXXXXX";
    const std::string root = mkdtemp(pattern);
    bench_root_init(root, nullptr);
    bench_set_root(root);
    const std::string line = "2 0x65 R 80 00 1C 0B 00 00 00 00 00 00 00 00 00";
    for (auto _ : state) bench_log("i2c.log", line);
    state.SetItemsProcessed(state.iterations());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_BenchLogI2cLine);

}  // namespace
