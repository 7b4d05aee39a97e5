// The frames that the running meter's Spectrum screen shows a second, span by span, against the
// rate its 150-ms pass allows (1000 / 150 = 6.67): QV7 runs as a child on a fresh bench root with
// the display library's flips counted (benchmarks/libqv7_flip_counter.so), remote mode shows the
// Spectrum screen on channel 21 of the default scene, and the flips of 10 s are counted at each span
// setting (0..7: 5, 10, 20, 50, 100, 200, 500 and 830 MHz). Run it inside a private network
// namespace: bench/netns-run build/benchmarks/e2e_spectrum_frames_bench (QV7_BUILD_DIR names the
// build whose bin/QV7 runs; by default the one this program belongs to).
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/frame_client.h"
#include "tests/support/qv7_child.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kMeterPort = 1111;
constexpr int kChannel21 = 51;  // its index in the CCIR plan
constexpr uint8_t kSetChannel = 0x0d, kSetSpan = 0x25, kRemoteScreen = 0x0f;
constexpr uint8_t kRemoteSpectrum = 2;
constexpr double kPassMs = 150;

class counted_meter {
  public:
    counted_meter()
        : flips_{count_file()},
          child_("", {"LD_PRELOAD=" + benchmark_build_dir() + "/benchmarks/libqv7_flip_counter.so",
                      "QV7_FLIP_COUNT=" + flips_.path}) {}
    // Connects to the monitor (anew: it drops a client that stays silent for 4 s); true once it
    // answers (within 30 s of the start).
    bool connect() {
        client_.reset();
        for (int i = 0; i < 300 && !client_; ++i) {
            auto c = std::make_unique<raw_client>(kMeterPort);
            if (c->connected() && !c->exchange(raw_client::kProbe, 1000).empty())
                client_ = std::move(c);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return client_ != nullptr;
    }
    // One request; true when its reply came.
    bool request(uint8_t code, const bytes& data) {
        bytes payload{code};
        payload.insert(payload.end(), data.begin(), data.end());
        const bytes reply = client_->exchange(payload);
        return reply.size() >= 5 && reply[3] == code + 0x30;
    }
    uint64_t flips() const {
        uint64_t n = 0;
        std::ifstream(flips_.path, std::ios::binary).read(reinterpret_cast<char*>(&n), sizeof n);
        return n;
    }

  private:
    // A fresh file under TMPDIR for the count, named before the child starts.
    static std::string count_file() {
        std::string path = (std::filesystem::temp_directory_path() / "qv7-flips-XXXXXX").string();
        const int fd = mkstemp(path.data());
        if (fd >= 0) close(fd);
        return path;
    }
    struct removed_at_end {
        std::string path;
        ~removed_at_end() { unlink(path.c_str()); }
    };
    removed_at_end flips_;
    qv7_child child_;
    std::unique_ptr<raw_client> client_;
};

counted_meter& meter() {
    static counted_meter m;
    return m;
}

// Argument: the span setting.
void BM_SpectrumFramesPerSecond(benchmark::State& state) {
    counted_meter& m = meter();
    if (!m.connect()) {
        state.SkipWithError("QV7 does not answer (run inside bench/netns-run)");
        return;
    }
    const auto span = static_cast<uint8_t>(state.range(0));
    if (!m.request(kSetChannel, {kChannel21}) || !m.request(kSetSpan, {span}) ||
        !m.request(kRemoteScreen, {kRemoteSpectrum})) {
        state.SkipWithError("QV7 refused the Spectrum screen");
        return;
    }
    // The new span retunes and ranges the reference level: let it settle.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double fps = 0;
    for (auto _ : state) {
        const uint64_t before = m.flips();
        const auto start = clock_type::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const uint64_t after = m.flips();
        fps = static_cast<double>(after - before) /
              std::chrono::duration<double>(clock_type::now() - start).count();
    }
    state.counters["frames_per_s"] = fps;
    state.counters["pass_rate"] = 1000.0 / kPassMs;
    state.counters["ratio"] = fps / (1000.0 / kPassMs);
}
BENCHMARK(BM_SpectrumFramesPerSecond)
    ->ArgName("span")
    ->DenseRange(0, 7)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
