#include "tests/support/measure_fixture.h"

#include <cstdlib>

#include "bench/models/rf_scene.h"
#include "bench/seam/bench.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/i2c.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/stv6110.h"
#include "frontend/ter_tuner.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "platform/platform.h"
#include "records/plan_store.h"

void measure_front_end_start() {
    i2c_bus_keypad = i2c_open("/dev/i2c-0");
    i2c_bus_power = i2c_open("/dev/i2c-1");
    i2c_bus_rf = i2c_open("/dev/i2c-2");
    fpga_open();
    fpga_start();
    config_defaults(&config);
    lnb_set_hooks(front_end_lnb_hooks);
    fpga_set_hooks({demod_agc_level});
    lnb_reset_state();
    ter_tuner_forget();
    ter_tuner_set_bridge(true);
    stv6110_set_ready(0, false);
    tuning_reset();
    demod_cycle_reset();
    demod_fe_init(0);
    calibration_load_all();
    db_window_table_init();
    spectrum_analyse_reset();
    spectrum_set_ref_level(kReferenceLevelAtStart);
    attenuator_clip_force = 0;
    current_channel = channel_record{};
}

void MeasureTest::SetUp() {
    BenchRootTest::SetUp();
    bench_clock_set_virtual(true);
    srandom(7);
    testing::internal::CaptureStdout();
    measure_front_end_start();
    testing::internal::GetCapturedStdout();
}

void measure_front_end_stop() {
    fft_free();
    fpga_close();
    for (int* fd : {&i2c_bus_keypad, &i2c_bus_power, &i2c_bus_rf}) {
        if (*fd >= 0) plat_close(*fd);
        *fd = -1;
    }
    lnb_set_hooks({});
    fpga_set_hooks({});
    current_channel = channel_record{};
}

void MeasureTest::TearDown() {
    plan_store_clear();
    measure_front_end_stop();
    bench_clock_set_virtual(false);
    BenchRootTest::TearDown();
}

void MeasureTest::load_scene(const std::string& json) {
    std::string error;
    ASSERT_EQ(rf_scene_load_text(json, &error), 0) << error;
}

void MeasureTest::boot_demodulator() {
    channel_record scratch{};
    demod_reinit = 1;
    for (int i = 0; i < 2 && demod_reinit; ++i)
        demod_lock_and_measure(&demod_front_end, &scratch, &demod_reinit, 0);
    ASSERT_TRUE(demod_firmware_loaded);
    ASSERT_EQ(demod_reinit, 0);
}

channel_record MeasureTest::terrestrial_channel(uint32_t hz, uint32_t bandwidth_hz, int kind) {
    channel_record ch{};
    ch.frequency = hz;
    ch.bandwidth = bandwidth_hz;
    ch.kind = code_from<channel_kind_code>(kind);
    ch.polarisation = POL_ANY;
    ch.symbol_rate = -1;
    ch.constellation = CONSTELLATION_UNKNOWN;
    ch.attenuator = ATTENUATOR_DIRECT;
    return ch;
}

channel_record MeasureTest::satellite_channel(uint32_t khz, int polarisation_class, uint32_t bandwidth_hz) {
    channel_record ch = terrestrial_channel(khz, bandwidth_hz);
    ch.satellite = CHANNEL_SATELLITE;
    ch.polarisation = code_from<channel_pol_code>(polarisation_class);
    return ch;
}

void MeasureTest::tune_for_measurement(channel_record* ch) {
    const uint32_t f = channel_frequency(ch);
    if (ch->satellite) {
        lnb_record.mode = LNB_MODE_AUTO;
        lnb_select_supply(static_cast<int>(ch->polarisation));
        tune_frequency(f, ch->bandwidth, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL, &ch->rf_path);
    } else if (ch->kind == CHANNEL_KIND_ANALOG) {
        // An analog channel is swept: tuned at its centre in the level mode, with the gains of the
        // reference level.
        tune_frequency(f + ch->bandwidth / 2 - 1250000, 10000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL,
                       TUNE_FULL, &ch->rf_path);
    } else {
        tune_frequency(f, ch->bandwidth, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL, &ch->rf_path);
    }
    sleep_ms(250);
    current_channel = *ch;
    if (ch->kind == CHANNEL_KIND_ANALOG) {
        set_gains_for_level(spectrum_get_ref_level());
        ch->attenuator = current_channel.attenuator;
        return;
    }
    gain_state gain = gain_taken(*ch);
    attenuator_start(ch, gain);
    gain_read_index(gain, *ch);
    gain_report(*ch, gain);
}

void MeasureTest::measure_level_passes(channel_record* ch, int passes) {
    int dc = 0;
    if (ch->satellite) {
        fpga_set_filter(6);
        dc = adc_mean();
        fpga_set_filter(ch->rf_path);
    }
    // The passes hold the channel's gain state as the spectrum thread does; the record takes it back.
    gain_state gain = gain_taken(*ch);
    const struct report_back {
        channel_record& to;
        const gain_state& from;
        ~report_back() { gain_report(to, from); }
    } report{*ch, gain};
    if (ch->kind != CHANNEL_KIND_ANALOG)
        for (int i = 0; i < 21 && !attenuator_update(ch, gain); ++i) gain_read_index(gain, *ch);
    for (int i = 0; i < passes; ++i) {
        const bool sweeps = ch->satellite && ch->noise_level == 0;
        ASSERT_EQ(spectrum_acquire(ch, gain, 0, 0, 0, dc), 1);
        if (getenv("QV7_DEBUG_PASSES")) {
            fprintf(stderr, "pass %d sweep %d: level %d noise %d cn %d\n", i, sweeps, ch->level,
                    ch->noise_level, ch->cn);
            if (sweeps) {
                for (int j = 0; j < 271; j += 6) fprintf(stderr, "%d ", spectrum_level_trace[j]);
                fprintf(stderr, "\n");
            }
        }
        // The satellite sweep leaves the tuner on its last step: back to the channel, as the spectrum
        // thread does for a channel that does not lock.
        if (sweeps)
            tune_frequency(channel_frequency(ch), ch->bandwidth, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL,
                           &ch->rf_path);
    }
}

int MeasureTest::lock_and_measure(channel_record* ch, int tries) {
    int locked = 0;
    for (int i = 0; i < tries && !locked; ++i)
        locked = demod_lock_and_measure(&demod_front_end, ch, &demod_reinit, 1);
    return locked;
}

plan_record* MeasureTest::install_plan(std::vector<channel_record> channels) {
    plan_record plan{};
    plan.id = static_cast<uint8_t>(USER_PLAN_FIRST_ID + installed_plans_);
    snprintf(plan.name, sizeof plan.name, "TEST%d", installed_plans_);
    plan.flags = config.band == BAND_SATELLITE ? PLAN_FLAG_SATELLITE : 0;
    plan.channels = channels.data();
    plan.channel_count = static_cast<uint16_t>(channels.size());
    const std::string path = "/tmp/plan" + std::to_string(installed_plans_++) + ".dat";
    testing::internal::CaptureStdout();
    EXPECT_GT(channel_plan_save(path.c_str(), &plan, true), 0);
    EXPECT_GT(plan_append(path.c_str()), 0);
    plan_set_current((config.band == BAND_SATELLITE ? plan_store.sat_count : plan_store.ter_count) - 1);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(plan_store.current, nullptr);
    return plan_store.current;
}
