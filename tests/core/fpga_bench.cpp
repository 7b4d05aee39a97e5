// The capture path through the seam: sample reads of the spectrum sizes, and transport-stream reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/models/fpga.h"
#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "core/fpga.h"

namespace {

// A bench root for the whole run, with the FPGA opened.
class bench_board {
  public:
    bench_board() {
        char pattern[] = "/tmp/qv7-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        bench_root_init(root_, nullptr);
        bench_set_root(root_);
        fpga_open();
    }
    ~bench_board() {
        fpga_close();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

  private:
    std::string root_;
};

bench_board& board() {
    static bench_board b;
    return b;
}

void BM_GetEspFPGA(benchmark::State& state) {
    board();
    // A source that costs nothing, so that the figure is the request path itself.
    bench_fpga_get()->set_sample_source([](int16_t* samples, size_t count) { samples[count - 1] = 1; });
    std::vector<int16_t> samples(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GetEspFPGA(samples.data(), static_cast<int>(samples.size())));
}
BENCHMARK(BM_GetEspFPGA)->Arg(4096)->Arg(65536);

void BM_ReadTsNonblockEmpty(benchmark::State& state) {
    board();
    std::vector<uint8_t> buffer(256 * 188);
    for (auto _ : state) benchmark::DoNotOptimize(fpga_read_ts_nonblock(buffer.data(), 256));
}
BENCHMARK(BM_ReadTsNonblockEmpty);

}  // namespace
