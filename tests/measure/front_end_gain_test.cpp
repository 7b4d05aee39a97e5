// The owner of the front end's gain state: the state describes what the FPGA holds after every gain
// setting (a stale index or attenuator puts a level off by the difference of two gains), a loop's
// state reaches a record whole when reported and only as the gain stage from the demodulator cycle,
// and the settling pass is skipped once per attenuator change.
#include "measure/front_end_gain.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bench/models/fpga.h"
#include "core/channel.h"
#include "measure/calibration.h"
#include "platform/fpga_device.h"
#include "tests/support/measure_fixture.h"

namespace {

class FrontEndGainTest : public MeasureTest {
  protected:
    // A gain state that names none the front end could hold.
    static gain_state stale() {
        gain_state g;
        g.held.attenuator = 255;
        g.held.agc_index = 250;
        g.held.sat_gain_step = 9;
        return g;
    }
    // The AGC index the FPGA's last gain word of the band selects (the word's upper nibble), with
    // the word's enable bit.
    static int index_on_fpga(bool satellite, bool* enabled) {
        const int word = bench_fpga_get()->last_value(satellite ? FPGA_CMD_GAIN2 : FPGA_CMD_GAIN1);
        *enabled = (word & 1) != 0;
        return word & 0xF0;
    }
};

TEST_F(FrontEndGainTest, RecordDescribesTheFrontEndAtEveryReferenceLevel) {
    for (bool satellite : {false, true}) {
        for (int reference = 40; reference <= 130; reference += 10) {
            SCOPED_TRACE(std::string(satellite ? "satellite" : "terrestrial") + " at " +
                         std::to_string(reference));
            gain_state g = stale();
            gain_set_for_reference(g, satellite, reference);
            EXPECT_EQ(g.held.attenuator, bench_fpga_get()->last_value(FPGA_CMD_ATTENUATOR));
            bool enabled = false;
            EXPECT_EQ(static_cast<int>(g.held.agc_index), index_on_fpga(satellite, &enabled));
            EXPECT_TRUE(enabled);
            if (satellite) {
                const int expected_step =
                    reference > 120 ? 3 : sweep_gain_tables[1][gain_row_for_reference(reference)].sat_step;
                EXPECT_EQ(g.held.sat_gain_step, expected_step);
            } else {
                EXPECT_EQ(g.held.sat_gain_step, 9) << "a terrestrial setting leaves the satellite step alone";
            }
        }
    }
}

TEST_F(FrontEndGainTest, SatelliteRowAndDefaultWordLeaveTheStateOnTheFpgaWord) {
    for (int row = 0; row < kGainRows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        gain_state g = stale();
        gain_set_satellite_row(g, row);
        EXPECT_EQ(g.held.attenuator, bench_fpga_get()->last_value(FPGA_CMD_ATTENUATOR));
        bool enabled = false;
        EXPECT_EQ(static_cast<int>(g.held.agc_index), index_on_fpga(true, &enabled));
        EXPECT_EQ(g.held.sat_gain_step, sweep_gain_tables[1][static_cast<size_t>(row)].sat_step);
    }
    for (bool satellite : {false, true}) {
        gain_state g = stale();
        gain_hold_default_word(g, satellite, 5);
        bool enabled = false;
        EXPECT_EQ(static_cast<int>(g.held.agc_index), index_on_fpga(satellite, &enabled));
        EXPECT_TRUE(enabled);
        gain_release_word(satellite);
        index_on_fpga(satellite, &enabled);
        EXPECT_FALSE(enabled) << "released, the demodulator's AGC drives the stage";
    }
}

TEST_F(FrontEndGainTest, StartStateIsTheDirectPathWithNothingHeld) {
    for (bool satellite : {false, true}) {
        gain_state g = stale();
        g.adc_clip = 1;
        g.attenuator_hold = 1;
        EXPECT_EQ(gain_start(g, satellite), 255) << "the state before";
        EXPECT_EQ(g.held.attenuator, ATTENUATOR_DIRECT);
        EXPECT_EQ(bench_fpga_get()->last_value(FPGA_CMD_ATTENUATOR), ATTENUATOR_DIRECT);
        EXPECT_EQ(g.adc_clip, 0u);
        EXPECT_EQ(g.attenuator_hold, 0);
        EXPECT_EQ(g.held.sat_gain_step, satellite ? 3 : 9);
    }
}

TEST_F(FrontEndGainTest, ReportCarriesTheWholeStateAndTheStageOnlyTheIndex) {
    gain_state from;
    from.held.attenuator = ATTENUATOR_BGA;
    from.held.agc_index = 112;
    from.held.sat_gain_step = 5;
    from.attenuator_hold = 1;
    from.settling = 2;
    from.adc_clip = 1;
    channel_record whole{};
    gain_report(whole, from);
    EXPECT_EQ(whole.attenuator, from.held.attenuator);
    EXPECT_EQ(whole.agc_index, from.held.agc_index);
    EXPECT_EQ(whole.sat_gain_step, from.held.sat_gain_step);
    EXPECT_EQ(whole.attenuator_hold, from.attenuator_hold);
    EXPECT_EQ(whole.settling, from.settling);
    EXPECT_EQ(whole.adc_clip, from.adc_clip);

    channel_record stage{};
    stage.attenuator = ATTENUATOR_DIRECT;
    const gain_stage_watch watch;
    gain_hold_default_word(from, false, 7);
    gain_report_stage(stage, from, watch);
    EXPECT_EQ(stage.agc_index, from.held.agc_index);
    EXPECT_EQ(stage.attenuator, ATTENUATOR_DIRECT) << "the ranging's state is the spectrum thread's";
    EXPECT_EQ(stage.settling, 0);

    // A loop takes the whole state a record holds, and a record it is reported into holds it again.
    const gain_state taken = gain_taken(whole);
    channel_record again{};
    gain_report(again, taken);
    EXPECT_EQ(gain_of(again).attenuator, ATTENUATOR_BGA);
    EXPECT_EQ(gain_of(again).agc_index, 112u);
    EXPECT_EQ(gain_of(again).sat_gain_step, 5);
    EXPECT_EQ(again.attenuator_hold, 1);
    EXPECT_EQ(again.settling, 2);
    EXPECT_EQ(again.adc_clip, 1u);
}

// The demodulator cycle runs on a copy taken from the shared record; a spectrum pass may report its
// level side's index while the cycle runs. The cycle's report carries a stage it held, never the index
// its copy merely took along.
TEST_F(FrontEndGainTest, StageReportCarriesOnlyAStageTheCycleHeld) {
    struct stage_case {
        const char* name;
        bool cycle_holds;      // the cycle holds the band's stage on its default gain word
        bool on_other_thread;  // the hold is made by another thread than the cycle's
        uint32_t expected;
    };
    constexpr uint32_t kTaken = 48, kSpectrumReport = 96, kDefaultWord = 5;
    const stage_case cases[] = {
        {"the cycle held no stage: the spectrum's report stays", false, false, kSpectrumReport},
        {"the cycle held the default word", true, false, kDefaultWord * 16},
        {"another thread held a stage meanwhile", true, true, kSpectrumReport},
    };
    for (const stage_case& c : cases) {
        SCOPED_TRACE(c.name);
        channel_record shared{};
        shared.agc_index = kTaken;
        gain_state cycle = gain_taken(shared);
        const gain_stage_watch watch;
        if (c.cycle_holds && c.on_other_thread) {
            std::thread other([] {
                gain_state elsewhere{};
                gain_hold_default_word(elsewhere, true, 3);
            });
            other.join();
        } else if (c.cycle_holds) {
            gain_hold_default_word(cycle, false, kDefaultWord);
        }
        gain_state spectrum_pass = gain_taken(shared);
        spectrum_pass.held.agc_index = kSpectrumReport;
        gain_report(shared, spectrum_pass);
        gain_report_stage(shared, cycle, watch);
        EXPECT_EQ(shared.agc_index, c.expected);
    }
}

TEST_F(FrontEndGainTest, OneMeasuringPassIsSkippedPerAttenuatorChange) {
    gain_state g{};
    EXPECT_FALSE(gain_skip_settling_pass(g)) << "nothing changed";
    gain_switch_attenuator(g, false, ATTENUATOR_ATTENUATOR);
    gain_mark_settling(g);
    gain_mark_settling(g);  // a second change before the pass: still one pass
    EXPECT_EQ(bench_fpga_get()->last_value(FPGA_CMD_ATTENUATOR), ATTENUATOR_ATTENUATOR);
    EXPECT_TRUE(gain_skip_settling_pass(g));
    EXPECT_FALSE(gain_skip_settling_pass(g)) << "the next pass measures";
    gain_mark_settling(g);
    EXPECT_FALSE(gain_skip_settling_pass(g)) << "a change while the pass after the skip runs";
    gain_settled(g);
    gain_mark_settling(g);
    EXPECT_TRUE(gain_skip_settling_pass(g));
}

}  // namespace
