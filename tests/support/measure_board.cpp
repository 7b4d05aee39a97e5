#include "tests/support/measure_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "bench/models/rf_scene.h"
#include "bench/seam/bench.h"
#include "frontend/front_end.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/level.h"
#include "measure/tuning.h"
#include "tests/support/measure_fixture.h"

quiet_stdout::quiet_stdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
}

quiet_stdout::~quiet_stdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
}

bench_board::bench_board(const char* scene, uint32_t frequency_hz, uint32_t bandwidth_hz) {
    quiet_stdout quiet;
    bench_clock_set_virtual(true);
    measure_front_end_start();
    rf_scene_load_text(scene, nullptr);
    channel.frequency = frequency_hz;
    channel.bandwidth = bandwidth_hz;
    channel.kind = CHANNEL_KIND_DIGITAL;
    channel.polarisation = POL_ANY;
    channel.attenuator = ATTENUATOR_DIRECT;
    current_channel = channel;
    for (int i = 0; i < 2; ++i) demod_lock_and_measure(&demod_front_end, &channel, &demod_reinit, 0);
    tune_frequency(frequency_hz, bandwidth_hz, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL,
                   &channel.rf_path);
    gain = gain_taken(channel);
    attenuator_start(&channel, gain);
    for (int i = 0; i < 12 && !demod_lock_and_measure(&demod_front_end, &channel, gain, &demod_reinit, 1);
         ++i) {
    }
    for (int i = 0; i < 21 && !attenuator_update(&channel, gain); ++i) {
    }
    gain_report(channel, gain);
    bench_clock_set_virtual(false);
}

bench_board::~bench_board() {
    measure_front_end_stop();
}
