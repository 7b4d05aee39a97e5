// The running meter's resident size over minutes, screen by screen, and while it plays a service,
// against ffmpeg decoding the same service with one thread: QV7 runs as a child on a fresh bench
// root tuned to the service's multiplex, keys bring it to the screen (and on the Mpeg screen play the
// service), and its VmRSS is read every 5 s. The figures: the size on the home screen before,
// after 2 and 5 minutes, at the end, the growth per minute after the second and the fifth minute (a
// least-squares line through the samples; of VmRSS, of the private memory alone and of the meter's own
// memory: VmRSS without the bench's stand-in for the board's contiguous memory, the video decoder's
// frame store, which on the board is no memory of the program's), and ffmpeg's largest size beside
// the whole meter's, beside its own and beside what playing adds to it (the player's share).
// QV7_RUN_MINUTES sets the run's length (default 6; a 30-minute run is a measurement of its own);
// QV7_SAMPLES_DIR, when set, names a folder that gets each case's samples ("minute VmRSS RssAnon
// board", kB) and, each minute, the meter's memory map (smaps), to find what grows. Run it inside a private
// network namespace: bench/netns-run build/benchmarks/e2e_player_memory_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/models/rf_scene.h"
#include "tests/e2e/stored_start.h"
#include "tests/support/child_usage.h"
#include "tests/support/qv7_child.h"
#include "tests/support/screen_reader.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct case_choice {
    const char* label;
    int launcher_item;      // the home screen's item to open
    const char* screen;     // its name as the bench shows it
    uint32_t frequency_hz;  // the multiplex tuned
    const char* service;    // the service to play on the Mpeg screen ("" for none)
    int service_id;
    const char* stream;  // the multiplex's stream, for ffmpeg
};
const case_choice kCases[] = {
    {"H.264 SD", 2, "Mpeg", 626000000, "Canal Tres", 201, "streams/mux2.ts"},
    {"H.264 720p", 2, "Mpeg", 522000000, "Uno HD", 301, "streams/t2.ts"},
    {"MPEG-2 SD", 2, "Mpeg", 474000000, "Canal Uno", 101, "streams/mux1.ts"},
    {"Spectrum", 1, "Spectrum", 474000000, "", 0, ""},
    {"Channel Info", 0, "Channel Info", 474000000, "", 0, ""},
};

double run_minutes() {
    const char* minutes = getenv("QV7_RUN_MINUTES");
    return minutes ? atof(minutes) : 6;
}

bool keys(const std::string& root, const std::string& names) {
    return system((benchmark_build_dir() + "/bin/qv7-bench key " + root + " " + names + " >/dev/null")
                      .c_str()) == 0;
}

// Opens the case's screen from the home screen and, on the Mpeg screen, plays its service; the
// resident size on the home screen before (kB: the meter without the player), 0 when a step failed.
long open_case(const qv7_child& meter, const case_choice& c) {
    const std::string& root = meter.root();
    shown_screen s = read_screen_when(
        root, [](const shown_screen& s) { return s.name == "HOME"; }, 60000);
    if (s.name != "HOME") return 0;
    // The start settled: every worker thread runs.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long home_kb = meter.resident_kb();
    std::string moves;
    for (int i = s.item; i < c.launcher_item; ++i) moves += " DOWN";
    for (int i = s.item; i > c.launcher_item; --i) moves += " UP";
    if (!moves.empty() && !keys(root, moves.substr(1))) return 0;
    if (!keys(root, "OK")) return 0;
    if (read_screen_when(root, [&](const shown_screen& s) { return s.name == c.screen; }).name != c.screen)
        return 0;
    if (!*c.service) return home_kb;
    s = read_screen_when(root, [&](const shown_screen& s) {
        for (const shown_service& service : s.services)
            if (service.name == c.service) return true;
        return false;
    });
    int row = -1;
    for (size_t i = 0; i < s.services.size(); ++i)
        if (s.services[i].name == c.service) row = static_cast<int>(i);
    if (row < 0) return 0;
    for (int i = std::max(0, s.value("selected")); i < row; ++i) keys(root, "DOWN");
    keys(root, "OK");
    // The screen starts its first service by itself; OK on the service's row plays that one.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto playing = [](const shown_screen& s) { return s.value("playing") == 1; };
    return playing(read_screen_when(root, playing)) ? home_kb : 0;
}

// The slope in kB a minute of a least-squares line through (minute, kB).
double growth_per_minute(const std::vector<std::pair<double, long>>& samples, double from_minute) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [minute, kb] : samples) {
        if (minute < from_minute) continue;
        n += 1, sx += minute, sy += static_cast<double>(kb), sxx += minute * minute,
            sxy += minute * static_cast<double>(kb);
    }
    const double d = n * sxx - sx * sx;
    return n >= 2 && d != 0 ? (n * sxy - sx * sy) / d : 0;
}

// The file of a stream that the default scene names ("streams/mux1.ts"), or "".
std::string scene_stream(const std::string& name) {
    for (const rf_carrier& carrier : rf_scene_get()->carriers)
        if (carrier.stream.ends_with(name)) return carrier.stream;
    return "";
}

// The resident size at a minute of the run: the last sample taken by then.
long at_minute(const std::vector<std::pair<double, long>>& samples, double minute) {
    long kb = 0;
    for (const auto& [m, k] : samples)
        if (m <= minute) kb = k;
    return kb;
}

// Where the samples of a case go when QV7_SAMPLES_DIR is set ("" otherwise).
std::string samples_dir(const case_choice& c) {
    const char* dir = getenv("QV7_SAMPLES_DIR");
    if (!dir) return "";
    std::string name = c.label;
    for (char& ch : name)
        if (ch == ' ' || ch == '.') ch = '_';
    const std::string path = std::string(dir) + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

// Keeps a sample, and each whole minute the meter's memory map, in the samples folder.
void keep_sample(const std::string& dir, const qv7_child& meter, double minute, long rss_kb, long anon_kb,
                 long board_kb) {
    if (dir.empty()) return;
    std::ofstream(dir + "/samples.txt", std::ios::app)
        << minute << " " << rss_kb << " " << anon_kb << " " << board_kb << "\n";
    const double whole = std::round(minute);
    if (std::fabs(minute - whole) < 1.0 / 120)
        // Read as a stream: a file of /proc has no size to copy by.
        std::ofstream(dir + "/smaps." + std::to_string(static_cast<int>(whole)))
            << std::ifstream("/proc/" + std::to_string(meter.pid()) + "/smaps").rdbuf();
}

// Argument: the case (kCases).
void BM_ResidentWhileRunning(benchmark::State& state) {
    const case_choice& c = kCases[state.range(0)];
    state.SetLabel(c.label);
    for (auto _ : state) {
        qv7_child meter("", {}, [&](const std::string& root) {
            // Awake all along: the stored screen-off (5 minutes) and power-off (15 minutes) timers
            // would darken the screen and power the meter off within the measured minutes.
            store_ccir_start(root + "/dev/mtdblock3", -1, c.frequency_hz,
                             [](config_record& stored) { stored.autosuspend = stored.autopoweroff = 0; });
        });
        const long before_kb = meter.started() ? open_case(meter, c) : 0;
        if (before_kb == 0) {
            state.SkipWithError("QV7 did not reach the screen (run inside bench/netns-run)");
            return;
        }
        std::vector<std::pair<double, long>> samples, anonymous, own;
        const std::string dir = samples_dir(c);
        const auto start = clock_type::now();
        for (double minute = 0; minute <= run_minutes(); minute += 5.0 / 60) {
            std::this_thread::sleep_until(start +
                                          std::chrono::milliseconds(static_cast<long>(minute * 60000)));
            samples.emplace_back(minute, meter.resident_kb());
            anonymous.emplace_back(minute, meter.anonymous_kb());
            const long board_kb = meter.board_memory_kb();
            own.emplace_back(minute, samples.back().second - board_kb);
            keep_sample(dir, meter, minute, samples.back().second, anonymous.back().second, board_kb);
            if (samples.back().second == 0) {
                // It ended: what it said last, before its root goes.
                system(("tail -n 20 " + meter.root() + "/tmp/qv7.out >&2").c_str());
                state.SkipWithError(("QV7 ended after " + std::to_string(minute) + " minutes").c_str());
                return;
            }
        }
        state.counters["MB_home"] = static_cast<double>(before_kb) / 1024;
        state.counters["MB_2min"] = static_cast<double>(at_minute(samples, 2)) / 1024;
        state.counters["MB_5min"] = static_cast<double>(at_minute(samples, 5)) / 1024;
        state.counters["MB_end"] = static_cast<double>(samples.back().second) / 1024;
        state.counters["kB_per_min_after_2"] = growth_per_minute(samples, 2);
        state.counters["kB_per_min_after_5"] = growth_per_minute(samples, 5);
        // The private memory alone: the file pages in VmRSS come and go as the system needs memory.
        state.counters["anon_MB_end"] = static_cast<double>(anonymous.back().second) / 1024;
        state.counters["anon_kB_per_min_after_5"] = growth_per_minute(anonymous, 5);
        state.counters["own_MB_end"] = static_cast<double>(own.back().second) / 1024;
        state.counters["own_kB_per_min_after_5"] = growth_per_minute(own, 5);
        if (*c.stream) {
            // ffmpeg decoding the same service with one thread, its output dropped.
            const std::string stream = scene_stream(c.stream);
            const child_usage ffmpeg =
                run_measured({"/usr/bin/ffmpeg", "-v", "quiet", "-threads", "1", "-i", stream, "-map",
                              "0:p:" + std::to_string(c.service_id), "-f", "null", "-"});
            state.counters["ffmpeg_MB"] = static_cast<double>(ffmpeg.peak_kb) / 1024;
            state.counters["ratio_end"] =
                static_cast<double>(samples.back().second) / static_cast<double>(ffmpeg.peak_kb);
            state.counters["own_ratio_end"] =
                static_cast<double>(own.back().second) / static_cast<double>(ffmpeg.peak_kb);
            // What playing adds to the meter on its home screen (the player's threads and buffers and
            // the libraries it loads): the player's share, beside ffmpeg's whole process.
            state.counters["player_MB"] = static_cast<double>(samples.back().second - before_kb) / 1024;
            state.counters["player_ratio"] =
                static_cast<double>(samples.back().second - before_kb) / static_cast<double>(ffmpeg.peak_kb);
        }
    }
}
BENCHMARK(BM_ResidentWhileRunning)->DenseRange(0, 4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
