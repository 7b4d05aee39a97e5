// Benchmark helper: a bench root for a benchmark program's whole run with the RF front end started,
// a scene loaded, the demodulator booted and a channel of the scene tuned, ranged and locked, the
// console quiet meanwhile (the figures go to stdout).
#pragma once

#include "core/channel.h"
#include "measure/front_end_gain.h"
#include "tests/support/scratch_root.h"

// Sends stdout to /dev/null for its lifetime.
class quiet_stdout {
  public:
    quiet_stdout();
    ~quiet_stdout();
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;

  private:
    int saved_ = -1;
};

class bench_board {
  public:
    // A board on the scene (JSON text) with the terrestrial channel at frequency_hz locked.
    bench_board(const char* scene, uint32_t frequency_hz, uint32_t bandwidth_hz);
    ~bench_board();
    bench_board(const bench_board&) = delete;
    bench_board& operator=(const bench_board&) = delete;

    channel_record channel{};
    // The gain state the channel is measured with, as a measuring loop holds it beside its copy.
    gain_state gain{};

  private:
    scratch_bench_root root_;  // made before the board's start, removed after its stop
};
