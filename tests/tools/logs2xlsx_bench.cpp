// logs2xlsx as a whole program on a bench root against the bare libxlsxwriter writing a workbook of
// the same shape (benchmarks/xlsx_bare_rows), one after the other in each iteration: the largest
// resident size of each and their ratio, and the same for the time. The datalogs are scans of 49
// channels (the CCIR plan from C21), one file each. The peer writes streamed (one row held at a
// time, as logs2xlsx does) or held (every cell until the close, what logs2xlsx did before).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_usage.h"
#include "tests/support/proto_fixture.h"
#include "tests/support/qv7_child.h"
#include "tests/support/scratch_root.h"
#include "tests/tools/scan_datalog.h"

namespace {

constexpr int kChannels = 49;

// Arguments: the number of datalogs, and the peer's way (0 streamed, 1 held).
void BM_Logs2xlsxVsBareWriter(benchmark::State& state) {
    const int logs = static_cast<int>(state.range(0));
    const bool held = state.range(1) != 0;
    scratch_bench_root root;
    const std::string folder = root.path() + "/media/data/logs";
    std::filesystem::create_directories(folder);
    if (!protoc_encode("QV7.Log", scan_datalog_text(kChannels), folder + "/scan.log")) {
        state.SkipWithError("protoc could not make the datalog");
        return;
    }
    std::vector<std::string> tool = {benchmark_build_dir() + "/bin/logs2xlsx"};
    for (int i = 0; i < logs; ++i) {
        tool.push_back("scan" + std::to_string(i) + ".log");
        std::filesystem::copy_file(folder + "/scan.log", folder + "/" + tool.back());
    }
    const std::vector<std::string> peer = {benchmark_build_dir() + "/benchmarks/xlsx_bare_rows",
                                           root.path() + "/bare.xlsx", std::to_string(logs),
                                           std::to_string(kChannels), held ? "held" : "streamed"};
    child_usage ours, bare;
    for (auto _ : state) {
        ours = run_measured(tool);
        bare = run_measured(peer);
        if (ours.status != 255 || bare.status != 0) {  // logs2xlsx always ends with 255
            state.SkipWithError("a program failed");
            return;
        }
    }
    state.counters["logs2xlsx_MB"] = static_cast<double>(ours.peak_kb) / 1024.0;
    state.counters["bare_MB"] = static_cast<double>(bare.peak_kb) / 1024.0;
    state.counters["mem_ratio"] = static_cast<double>(ours.peak_kb) / static_cast<double>(bare.peak_kb);
    state.counters["logs2xlsx_s"] = ours.seconds;
    state.counters["bare_s"] = bare.seconds;
    state.counters["time_ratio"] = ours.seconds / bare.seconds;
    state.counters["xlsx_MB"] =
        static_cast<double>(std::filesystem::file_size(folder + "/logs.xlsx")) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Logs2xlsxVsBareWriter)
    ->ArgNames({"logs", "held_peer"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
