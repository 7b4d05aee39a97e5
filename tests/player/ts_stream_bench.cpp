// The service list of a 100-MB transport stream against reading the file alone, pair by pair: each
// iteration reads the stream once bare (what cat does) and once through the table collection of
// the MPEG thread, so the ratio is the cost of the parsing over the reading. The stream is
// QV7_TS_STREAM, or /tmp/qv7-ts-100mb.ts made with ffmpeg when missing (not kept in the tree).
// Whole-process figures: benchmarks/ts_service_list FILE against cat FILE.
#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "tests/player/ts_service_list.h"
#include "tests/support/bench_pairs.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Two programs (MPEG-2 video of noise with MPEG audio, and a radio) at a constant 20 Mbit/s, as a
// broadcast multiplex: mostly video packets, some null packets.
constexpr const char* kMakeStream =
    "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=f=440:r=48000 "
    "-f lavfi -i sine=f=880:r=48000 -t 40 -map 0:v -map 1:a -map 2:a -vf noise=alls=40:allf=t "
    "-c:v mpeg2video -b:v 18M -maxrate 18M -bufsize 4M -c:a mp2 -program title=Uno:program_num=101:st=0:st=1 "
    "-program title=Dos:program_num=202:st=2 -metadata service_provider=QV7Lab -muxrate 20M -f mpegts ";

std::string stream_path() {
    if (const char* path = getenv("QV7_TS_STREAM")) return path;
    const std::string path = "/tmp/qv7-ts-100mb.ts";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size < 90L * 1000 * 1000) {
        fprintf(stderr, "making %s with ffmpeg\n", path.c_str());
        if (system((std::string(kMakeStream) + path).c_str()) != 0) return "";
    }
    return path;
}

void BM_ServiceListVsRead(benchmark::State& state) {
    const std::string path = stream_path();
    if (path.empty() || ts_file_pass(path, nullptr) <= 0) {
        state.SkipWithError("no stream");
        return;
    }
    std::vector<double> read_ms, list_ms, ratios;
    long bytes = 0;
    size_t services = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        bytes = ts_file_pass(path, nullptr);
        const auto t1 = clock_type::now();
        mpeg_analyser analyser;
        mpeg_reset(&analyser);
        benchmark::DoNotOptimize(ts_file_pass(path, &analyser));
        services = analyser.services.size();
        mpeg_free_psi(&analyser);
        const auto t2 = clock_type::now();
        read_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        list_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ratios.push_back(list_ms.back() / read_ms.back());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["services"] = static_cast<double>(services);
    state.counters["read_ms"] = median(read_ms);
    state.counters["list_ms"] = median(list_ms);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_ServiceListVsRead)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
