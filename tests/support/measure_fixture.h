// Test fixture for the measurement engine: a bench root with the whole RF front end as the program
// starts it (I2C buses, FPGA, the front-end record, the hooks between the components, the
// calibration tables), the test clock, a scene of the test's own, and the steps that the
// measurement threads take to tune a channel and measure it.
#pragma once

#include <string>
#include <vector>

#include "core/channel.h"
#include "tests/support/bench_root.h"

// Opens the buses and the FPGA and starts the front end, the hooks, the calibration tables and the
// trace state as the program does (on the bench root attached; console lines go to stdout).
void measure_front_end_start();
// Frees the transforms, closes the FPGA and the buses and unhooks the LNB from the demodulator.
void measure_front_end_stop();

struct plan_record;

class MeasureTest : public BenchRootTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the scene by JSON text (the test fails on a bad scene).
    void load_scene(const std::string& json);
    // Boots the demodulator through the cycle's initialising calls (firmware, then set-up).
    void boot_demodulator();
    // A terrestrial or satellite channel record (frequency in Hz, or the satellite downlink in kHz
    // with its polarisation class).
    static channel_record terrestrial_channel(uint32_t hz, uint32_t bandwidth_hz, int kind = 2);
    static channel_record satellite_channel(uint32_t khz, int polarisation_class, uint32_t bandwidth_hz);
    // Puts the front end on a channel as the measurement screens do: LNB supply and tone for a
    // satellite channel, tuning in the measurement mode, the attenuator's start state.
    void tune_for_measurement(channel_record* channel);
    // Passes of the level side: attenuator ranging until steady, then acquisitions (averaged).
    void measure_level_passes(channel_record* channel, int passes);
    // Seeks and measures the demodulator side until locked (at most tries calls); the last result.
    int lock_and_measure(channel_record* channel, int tries = 8);
    // Stores a user plan of the channels in the current band's list and makes it the current plan
    // (the test fails when it cannot); the store's plan.
    plan_record* install_plan(std::vector<channel_record> channels);

  private:
    int installed_plans_ = 0;
};
