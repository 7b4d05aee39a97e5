// The board's power: what happens when the power microcontroller cuts it.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "bench/seam/bench.h"

namespace {
std::atomic<bench_power_cut_fn> g_power_cut_handler{nullptr};
}

void bench_set_power_cut_handler(bench_power_cut_fn fn) { g_power_cut_handler = fn; }

void bench_power_cut(const char* reason) {
    bench_log("power.log", std::string("off ") + (reason ? reason : ""));
    if (bench_power_cut_fn fn = g_power_cut_handler.load()) {
        fn(reason);
        return;
    }
    fflush(stdout);
    fflush(stderr);
    _exit(kBenchPowerOffStatus);
}
