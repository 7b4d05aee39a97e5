// The level side of a measurement against the RF scene: the level, C/N and analog values of every
// kind of channel through the whole chain (ADC samples from the scene, attenuator ranging, the
// calibration correction, the composition and the analysis), a satellite cable with little or nothing
// on it, the satellite ranging coming to rest, the attenuator's steps, the clip flag, a failed ADC
// read, the tuned measurement, and frequencies off the band.
#include "measure/level.h"
#include "measure/front_end_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/models/fpga.h"
#include "bench/models/i2c_bus.h"
#include "bench/models/si2183.h"
#include "bench/models/tuners.h"
#include "core/config.h"
#include "core/fpga.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/ter_tuner.h"
#include "measure/acquire.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

class LevelTest : public MeasureTest {
  protected:
    // Boots the demodulator and measures a channel as the measurement screens do.
    // With lnb_off the LNB's supply is switched off once the channel is tuned.
    channel_record measure(channel_record ch, bool lnb_off = false) {
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            if (lnb_off) {
                lnb_record.mode = LNB_MODE_OFF;
                lnb_select_supply(static_cast<int>(ch.polarisation));
            }
            if (ch.satellite) lock_and_measure(&ch);
            measure_level_passes(&ch, 4);
        });
        return ch;
    }
    // Boots the demodulator and tunes, as the measurement screens do, a DVB-T carrier of 60 dBuV.
    channel_record tuned_on_a_60_dbuv_carrier();
};

std::string terrestrial_scene(const std::string& carrier) {
    return R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [{)" + carrier + "}]}}";
}
std::string satellite_scene(const std::string& carrier) {
    return R"({"satellite": {"noise_floor_dbuv": 25, "carriers": [{)" + carrier + "}]}}";
}

channel_record LevelTest::tuned_on_a_60_dbuv_carrier() {
    load_scene(
        terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30)"));
    channel_record ch = terrestrial_channel(474000000, 8000000);
    captured_stdout([&] {
        boot_demodulator();
        tune_for_measurement(&ch);
    });
    return ch;
}

TEST_F(LevelTest, EveryKindOfChannelMeasuresTheScenesLevelAndCn) {
    struct row {
        const char* what;
        std::string scene;
        channel_record channel;
        int level, cn, attenuator;  // tenths; the attenuator state the ranging settles on
    } rows[] = {
        {"DVB-T 60 dBuV",
         terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30)"),
         terrestrial_channel(474000000, 8000000), 600, 300, ATTENUATOR_DIRECT},
        {"DVB-T 70 dBuV",
         terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 70, "cn_db": 30)"),
         terrestrial_channel(474000000, 8000000), 700, 300, ATTENUATOR_DIRECT},
        {"DVB-T 50 dBuV on the BGA",
         terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 50, "cn_db": 30)"),
         terrestrial_channel(474000000, 8000000), 500, 300, ATTENUATOR_BGA},
        {"DVB-T 90 dBuV on the attenuator",
         terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 90, "cn_db": 30)"),
         terrestrial_channel(474000000, 8000000), 900, 300, ATTENUATOR_ATTENUATOR},
        {"DVB-T 7 MHz in band III",
         terrestrial_scene(
             R"("standard": "DVB-T", "frequency_mhz": 226.5, "bandwidth_mhz": 7, "level_dbuv": 65,
                               "cn_db": 25)"),
         terrestrial_channel(226500000, 7000000), 650, 250, ATTENUATOR_DIRECT},
        {"DVB-T2 5 MHz",
         terrestrial_scene(
             R"("standard": "DVB-T2", "frequency_mhz": 538, "bandwidth_mhz": 5, "level_dbuv": 63,
                               "cn_db": 28)"),
         terrestrial_channel(538000000, 5000000), 630, 280, ATTENUATOR_DIRECT},
        {"DVB-C 6.9 MBd",
         terrestrial_scene(
             R"("standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6900, "level_dbuv": 66,
                               "cn_db": 35)"),
         terrestrial_channel(306000000, 8000000), 660, 350, ATTENUATOR_DIRECT},
        {"DVB-S2 through the LNB",
         satellite_scene(R"("standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H",
                             "symbol_rate_ksps": 22000, "constellation": "8PSK", "level_dbuv": 68, "cn_db": 14.5)"),
         satellite_channel(11362000, 1, 29700000), 680, 145, ATTENUATOR_DIRECT},
        {"DVB-S on the high band",
         satellite_scene(R"("standard": "DVB-S", "frequency_mhz": 12188, "polarisation": "V",
                             "symbol_rate_ksps": 27500, "level_dbuv": 62, "cn_db": 12)"),
         satellite_channel(12188000, 2, 37125000), 620, 120, ATTENUATOR_DIRECT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        load_scene(r.scene);
        demod_cycle_reset();
        const channel_record ch = measure(r.channel);
        EXPECT_EQ(ch.kind, CHANNEL_KIND_DIGITAL);
        EXPECT_NEAR(ch.level, r.level, 6);
        EXPECT_NEAR(ch.cn, r.cn, 15);
        EXPECT_EQ(ch.attenuator, r.attenuator);
        EXPECT_EQ(ch.adc_clip, 0u);
    }
}

TEST_F(LevelTest, ASatelliteChannelWithLittleOrNothingOnTheCableReadsTheFloor) {
    // The satellite level is the power in the channel's symbol-rate band (its bandwidth / 1.35, here
    // 22 MHz); the cable's floor of 25 dBuV per 8 MHz puts 25 + 10 log(22 / 8) = 29.4 dBuV there.
    // Without a carrier to lock, the demodulator still searches and its AGC still holds the gain.
    // With the LNB unpowered neither the carrier nor the LNB's noise reach the meter: the tuner's own
    // noise does (its noise figure of 10 dB over the cable's thermal noise, 13.8 dBuV per 8 MHz), 18.2
    // dBuV in the band.
    const std::string floor_only = R"({"satellite": {"noise_floor_dbuv": 25, "carriers": []}})";
    auto dvbs = [](const char* frequency_mhz, int level_dbuv) {
        return satellite_scene(
            R"("standard": "DVB-S", "polarisation": "H", "symbol_rate_ksps": 22000, "cn_db": 12,)"
            R"("frequency_mhz": )" +
            std::string(frequency_mhz) + R"(, "level_dbuv": )" + std::to_string(level_dbuv));
    };
    struct row {
        const char* what;
        std::string scene;
        int level;  // tenths of a dBuV
        bool lnb_off = false;
    } rows[] = {
        {"no carrier on the cable", floor_only, 294},
        {"a carrier 240 MHz away", dvbs("11602", 68), 294},
        {"a carrier 2.6 dB above the floor", dvbs("11362", 32), 339},  // 32 dBuV + the floor
        {"a carrier 16 dB above the floor", dvbs("11362", 45), 451},
        {"a carrier behind an unpowered LNB", dvbs("11362", 68), 182, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        load_scene(r.scene);
        demod_cycle_reset();
        const channel_record ch = measure(satellite_channel(11362000, 1, 29700000), r.lnb_off);
        EXPECT_NEAR(ch.level, r.level, 6);
        EXPECT_EQ(ch.adc_clip, 0u);
    }
}

TEST_F(LevelTest, ASatelliteCarrierReadsTheScenesPowerOnChannelInfoAndTheSpectrumScreen) {
    // Channel Info reads the zero IF's points at the carrier's centre (0 Hz among them) and scales
    // them to the symbol-rate band; the Spectrum screen sums its swept trace over 1.35 x the symbol
    // rate. Each must read the scene's power in its own band: the carrier, its noise and the cable's
    // floor of 25 dBuV per 8 MHz (averaged over passes, Channel Info within 0.25 dB).
    struct row {
        const char* standard;
        int downlink_mhz, polarisation_class, symbol_rate_ksps;
    } carriers[] = {{"DVB-S2", 11362, 1, 22000}, {"DVB-S", 12188, 2, 27500}};
    constexpr double kFloorDbuvPer8Mhz = 25, kCnDb = 14.5;
    // The scene's power (tenths of a dBuV) in a band of `band_mhz` around a carrier whose noise
    // spreads evenly over 1.35 x its symbol rate.
    auto scene_power = [&](int level_dbuv, double symbol_rate_mhz, double band_mhz) {
        const double carrier = std::pow(10, level_dbuv / 10.0);
        const double noise =
            carrier / std::pow(10, kCnDb / 10) * std::min(1.0, band_mhz / (1.35 * symbol_rate_mhz));
        const double floor = std::pow(10, kFloorDbuvPer8Mhz / 10) * band_mhz / 8;
        return 100 * std::log10(carrier + noise + floor);
    };
    constexpr int kChannelInfoPasses = 12, kSpectrumPasses = 4;
    for (const row& c : carriers) {
        for (int level : {40, 55, 70}) {
            char what[64], carrier[320];
            snprintf(what, sizeof what, "%s %d MHz at %d dBuV", c.standard, c.downlink_mhz, level);
            SCOPED_TRACE(what);
            snprintf(
                carrier, sizeof carrier,
                R"("standard": "%s", "frequency_mhz": %d, "polarisation": "%s", "symbol_rate_ksps": %d, )"
                R"("level_dbuv": %d, "cn_db": %.1f)",
                c.standard, c.downlink_mhz, c.polarisation_class == 1 ? "H" : "V", c.symbol_rate_ksps, level,
                kCnDb);
            load_scene(satellite_scene(carrier));
            demod_cycle_reset();
            channel_record ch =
                satellite_channel(static_cast<uint32_t>(c.downlink_mhz) * 1000, c.polarisation_class,
                                  static_cast<uint32_t>(c.symbol_rate_ksps) * 1350);
            double channel_info = 0, spectrum = 0;
            captured_stdout([&] {
                boot_demodulator();
                tune_for_measurement(&ch);
                lock_and_measure(&ch);
                // The first pass sweeps the channel's noise; the passes after it read the centre, with
                // the DC offset of the path taken off as the spectrum thread takes it.
                measure_level_passes(&ch, 1);
                fpga_set_filter(6);
                const int dc = adc_mean();
                fpga_set_filter(ch.rf_path);
                gain_state gain = gain_taken(ch);
                for (int pass = 0; pass < kChannelInfoPasses; ++pass) {
                    ASSERT_EQ(spectrum_acquire(&ch, gain, 0, 0, 0, dc), 1);
                    channel_info += ch.raw_level / static_cast<double>(kChannelInfoPasses);
                }
                for (int pass = 0; pass < kSpectrumPasses; ++pass) {
                    ASSERT_EQ(spectrum_acquire(&ch, gain, 1, 0, 0, dc), 1);
                    spectrum += ch.raw_level / static_cast<double>(kSpectrumPasses);
                }
            });
            const double symbol_rate_mhz = c.symbol_rate_ksps / 1000.0;
            EXPECT_NEAR(channel_info, scene_power(level, symbol_rate_mhz, symbol_rate_mhz), 2.5)
                << "Channel Info";
            EXPECT_NEAR(spectrum, scene_power(level, symbol_rate_mhz, 1.35 * symbol_rate_mhz), 5)
                << "Spectrum";
        }
    }
}

TEST_F(LevelTest, TheSatelliteRangingSettlesWhateverTheInputsStrength) {
    // The spectrum thread ranges once a pass (an update, then an AGC read). A weak input or an empty
    // cable must come to rest on the BGA path, not go back to the direct one every few passes.
    auto dvbs = [](int level_dbuv) {
        return satellite_scene(
            R"("standard": "DVB-S", "polarisation": "H", "symbol_rate_ksps": 22000, "cn_db": 12,)"
            R"("frequency_mhz": 11362, "level_dbuv": )" +
            std::to_string(level_dbuv));
    };
    struct row {
        const char* what;
        std::string scene;
        int attenuator;  // the state the ranging rests on
    } rows[] = {
        {"no carrier on the cable", R"({"satellite": {"noise_floor_dbuv": 25, "carriers": []}})",
         ATTENUATOR_BGA},
        {"a 32 dBuV carrier", dvbs(32), ATTENUATOR_BGA},
        {"a 35 dBuV carrier", dvbs(35), ATTENUATOR_BGA},
        {"a 45 dBuV carrier", dvbs(45), ATTENUATOR_BGA},
        {"a 68 dBuV carrier", dvbs(68), ATTENUATOR_DIRECT},
        {"an 85 dBuV carrier", dvbs(85), ATTENUATOR_ATTENUATOR},
    };
    constexpr int kPasses = 12, kSettledBy = 4;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        load_scene(r.scene);
        demod_cycle_reset();
        channel_record ch = satellite_channel(11362000, 1, 29700000);
        std::vector<int> states, steady;
        const std::string out = captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            lock_and_measure(&ch);
            gain_state gain = gain_taken(ch);
            for (int pass = 0; pass < kPasses; ++pass) {
                steady.push_back(attenuator_update(&ch, gain));
                gain_read_index(gain, ch);
                states.push_back(gain.held.attenuator);
            }
        });
        for (int pass = kSettledBy; pass < kPasses; ++pass) {
            EXPECT_EQ(states[pass], r.attenuator) << "pass " << pass;
            EXPECT_EQ(steady[pass], 1) << "pass " << pass;
        }
        size_t changes = 0;
        for (size_t at = out.find("Cambiamos atenuacion"); at != std::string::npos;
             at = out.find("Cambiamos atenuacion", at + 1))
            ++changes;
        EXPECT_LE(changes, static_cast<size_t>(kSettledBy));
    }
}

TEST_F(LevelTest, TheSatelliteRangingComesToRestAtEveryLevelAcrossTheBand) {
    // The direct path hands over to the BGA path by the AGC index and takes it back by the tuner's
    // level estimate; where the two meet (about 48 to 50 dBuV, by the IF) the relay must not chatter.
    // Every input from 30 to 90 dBuV, at IFs from the bottom to the top of the band, and the meeting
    // zone in tenths of a dB, rest within four passes of the spectrum thread's ranging (an update,
    // then an AGC read).
    struct row {
        int downlink_mhz, polarisation_class;  // H low band (LO 9750), H high band (LO 10600)
        double from_dbuv, to_dbuv, step_db;
    } rows[] = {{10720, 1, 30, 90, 1}, {11362, 1, 30, 90, 1}, {11650, 1, 30, 90, 1},
                {12100, 3, 30, 90, 1}, {12740, 3, 30, 90, 1}, {11362, 1, 47, 51, 0.1}};
    constexpr int kPasses = 8, kSettledBy = 4;
    for (const row& r : rows) {
        for (double level = r.from_dbuv; level <= r.to_dbuv + 1e-6; level += r.step_db) {
            char what[64];
            snprintf(what, sizeof what, "%d MHz at %.1f dBuV", r.downlink_mhz, level);
            SCOPED_TRACE(what);
            char carrier[256];
            snprintf(carrier, sizeof carrier,
                     R"("standard": "DVB-S", "polarisation": "H", "symbol_rate_ksps": 22000, "cn_db": 12, )"
                     R"("frequency_mhz": %d, "level_dbuv": %.1f)",
                     r.downlink_mhz, level);
            load_scene(satellite_scene(carrier));
            demod_cycle_reset();
            channel_record ch = satellite_channel(static_cast<uint32_t>(r.downlink_mhz) * 1000,
                                                  r.polarisation_class, 29700000);
            int changes_after = 0, unsteady_after = 0;
            captured_stdout([&] {
                boot_demodulator();
                tune_for_measurement(&ch);
                lock_and_measure(&ch);
                gain_state gain = gain_taken(ch);
                auto state_of = [&gain] { return gain.held.attenuator * 100 + gain.held.sat_gain_step; };
                for (int pass = 0; pass < kPasses; ++pass) {
                    const int state = state_of();
                    const int steady = attenuator_update(&ch, gain);
                    gain_read_index(gain, ch);
                    if (pass < kSettledBy) continue;
                    changes_after += state != state_of() ? 1 : 0;
                    unsteady_after += steady ? 0 : 1;
                }
            });
            EXPECT_EQ(changes_after, 0);
            EXPECT_EQ(unsteady_after, 0);
        }
    }
}

TEST_F(LevelTest, TheSatelliteAgcIndexDoesNotFollowTheCapturesMode) {
    // The DC-corrected capture lifts the samples inside the FPGA, behind the ADC; the demodulator's
    // AGC listens to the IF before it, so its word, and the ranging that reads it, stay as they were.
    load_scene(satellite_scene(R"("standard": "DVB-S", "polarisation": "H", "symbol_rate_ksps": 22000,)"
                               R"("cn_db": 12, "frequency_mhz": 11362, "level_dbuv": 60)"));
    channel_record ch = satellite_channel(11362000, 1, 29700000);
    uint32_t plain = 0, lifted = 0;
    captured_stdout([&] {
        boot_demodulator();
        tune_for_measurement(&ch);
        lock_and_measure(&ch);
        fpga_adc_stop();
        agc_index_read(&demod_front_end, &ch, &plain);
        fpga_adc_start(0);
        agc_index_read(&demod_front_end, &ch, &lifted);
        fpga_adc_stop();
    });
    EXPECT_GT(plain, 64u);  // mid-range: neither end of the loop hides a change
    EXPECT_LT(plain, 177u);
    EXPECT_EQ(lifted, plain);
}

TEST_F(LevelTest, AnAnalogChannelMeasuresItsVisionCarrierVaAndCn) {
    // A plan channel gives its centre; once classified analog it is measured at its vision carrier.
    load_scene(terrestrial_scene(R"("standard": "analog", "frequency_mhz": 471.25, "level_dbuv": 80,
                                     "cn_db": 45, "va_db": 12, "sound_offset_mhz": 5.5)"));
    config.audio_carrier = 1;  // 5.5 MHz
    config.mode = MODE_CHANNEL;
    channel_record ch = measure(terrestrial_channel(474000000, 8000000, 0));
    ASSERT_EQ(ch.kind, CHANNEL_KIND_ANALOG);
    ch = measure(ch);
    EXPECT_NEAR(ch.analog_level, 800, 6);
    EXPECT_NEAR(ch.va, 120, 3);
    EXPECT_NEAR(ch.analog_cn, 450, 15);
    EXPECT_EQ(ch.audio_offset, 5500);
}

TEST_F(LevelTest, TheKindIsFoundWhereverTheWindowWasTuned) {
    // Analog/digital on Auto, the channel last measured as digital: in channel mode a plan channel's
    // centre is given, in frequency mode the frequency entered (an analog channel's vision carrier,
    // a digital one's centre). Each is classified, then measured as what it is.
    const std::string analog = terrestrial_scene(R"("standard": "analog", "frequency_mhz": 471.25,
        "level_dbuv": 80, "cn_db": 45, "va_db": 12, "sound_offset_mhz": 5.5)");
    const std::string digital =
        terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30)");
    struct {
        const char* what;
        const std::string& scene;
        int mode;
        uint32_t frequency_hz;
        channel_kind_code kind;
    } rows[] = {
        {"analog by its channel", analog, 0, 474000000, CHANNEL_KIND_ANALOG},
        {"analog by its vision carrier", analog, 1, 471250000, CHANNEL_KIND_ANALOG},
        {"digital by its channel", digital, 0, 474000000, CHANNEL_KIND_DIGITAL},
        {"digital by its frequency", digital, 1, 474000000, CHANNEL_KIND_DIGITAL},
    };
    config.audio_carrier = 1;  // 5.5 MHz
    config.admode = ADMODE_AUTO;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        load_scene(r.scene);
        config.mode = code_from<config_mode_code>(r.mode);
        channel_record ch = measure(terrestrial_channel(r.frequency_hz, 8000000, 2));
        ASSERT_EQ(ch.kind, r.kind);
        ch = measure(ch);
        EXPECT_EQ(ch.kind, r.kind);
        if (r.kind == CHANNEL_KIND_ANALOG) {
            EXPECT_NEAR(ch.analog_level, 800, 6);
            EXPECT_NEAR(ch.va, 120, 3);
        } else {
            EXPECT_NEAR(ch.level, 600, 6);
        }
    }
    config.mode = MODE_CHANNEL;
}

TEST_F(LevelTest, TheAttenuatorLeavesTheDirectPathWhereThePartSays) {
    channel_record ch = tuned_on_a_60_dbuv_carrier();
    auto tuner = bench_ter_tuner_get();
    // The level estimate the ranging reads for a detector value (tenths of a dBuV).
    auto estimate_for = [&](int detector) {
        tuner->set_detector(detector);
        int level = 0;
        ter_tuner_rf_level(0, &level);
        return level;
    };
    int below = -1, at = -1;
    for (int d = 0; d < 256 && (below < 0 || at < 0); ++d) {
        const int level = estimate_for(d);
        if (level == 575) below = d;
        if (level == 580) at = d;
    }
    ASSERT_GE(below, 0);
    ASSERT_GE(at, 0);
    struct row {
        int first_gain, detector, from, to;
    } rows[] = {
        {11, below, ATTENUATOR_DIRECT, ATTENUATOR_BGA},     // 57.5 dBuV with the first gain at its top
        {11, at, ATTENUATOR_DIRECT, ATTENUATOR_DIRECT},     // 58.0 stays
        {10, below, ATTENUATOR_DIRECT, ATTENUATOR_DIRECT},  // the first gain still has room
        {2, at, ATTENUATOR_DIRECT, ATTENUATOR_ATTENUATOR},  // the first gain at its bottom
        {3, at, ATTENUATOR_DIRECT, ATTENUATOR_DIRECT},     {11, at, ATTENUATOR_ATTENUATOR, ATTENUATOR_DIRECT},
        {2, at, ATTENUATOR_BGA, ATTENUATOR_DIRECT},
    };
    for (const auto& r : rows) {
        tuner->set_detector(r.detector);
        tuner->set_auto_codes(r.first_gain, -1, -1, -1);
        ch.attenuator = static_cast<uint8_t>(r.from);
        gain_state gain = gain_taken(ch);
        // The first call sees a new first gain (remembers it); the next decides.
        const std::string out = captured_stdout([&] {
            for (int i = 0; i < 3 && gain.held.attenuator == r.from; ++i) attenuator_update(&ch, gain);
        });
        gain_report(ch, gain);
        EXPECT_EQ(ch.attenuator, r.to) << r.first_gain << " " << r.detector << " from " << r.from;
        if (r.to != r.from) {
            EXPECT_NE(out.find("Cambiamos atenuacion " + std::to_string(r.to)), std::string::npos);
        }
    }
}

TEST_F(LevelTest, AGainReadingThatFailedLeavesTheAttenuatorWhereItIs) {
    // A tuner that does not answer reads no gain at all: the ranging takes that for no reading, not
    // for a first gain at its bottom (an overload) or a level of 0.
    channel_record ch = tuned_on_a_60_dbuv_carrier();
    const auto bus = bench_i2c_bus_get(2);
    for (const int state : {ATTENUATOR_DIRECT, ATTENUATOR_BGA, ATTENUATOR_ATTENUATOR}) {
        ch.attenuator = static_cast<uint8_t>(state);
        gain_state gain = gain_taken(ch);
        bus->set_fault(0x60, bench_i2c_fault::nack);
        std::vector<int> steady;
        const std::string out = captured_stdout([&] {
            for (int i = 0; i < 3; ++i) steady.push_back(attenuator_update(&ch, gain));
        });
        bus->clear_faults();
        gain_report(ch, gain);
        EXPECT_EQ(ch.attenuator, state);
        EXPECT_EQ(out.find("Cambiamos atenuacion"), std::string::npos) << out;
        EXPECT_EQ(steady, (std::vector<int>{0, 0, 0})) << "a failed reading is never steady";
    }
}

TEST_F(LevelTest, TheClipFlagFollowsTheLargestAndSmallestSample) {
    channel_record ch = terrestrial_channel(474000000, 8000000);
    captured_stdout([&] { tune_for_measurement(&ch); });
    auto fpga = bench_fpga_get();
    struct row {
        int16_t high, low;
        uint32_t clip;
    } rows[] = {{32703, -100, 1}, {32702, -32767, 0}, {100, -32768, 1}, {1000, -1000, 0}};
    for (const auto& r : rows) {
        fpga->set_sample_source([&](int16_t* s, size_t n) {
            for (size_t i = 0; i < n; ++i)
                s[i] = static_cast<int16_t>(i % 64 == 0 ? r.high : i % 64 == 1 ? r.low : 0);
        });
        int16_t trace[kLevelPoints];
        gain_state gain = gain_taken(ch);
        ASSERT_EQ(measure_level(474000000, trace, &ch, gain, 0, 0, 0), kLevelPoints);
        gain_report(ch, gain);
        EXPECT_EQ(ch.adc_clip, r.clip) << r.high << " " << r.low;
    }
}

TEST_F(LevelTest, AFailedAdcReadYieldsNoLevel) {
    load_scene(
        terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30)"));
    channel_record ch = measure(terrestrial_channel(474000000, 8000000));
    ASSERT_NEAR(ch.level, 600, 6);
    ch.level = 123;
    std::vector<int16_t> trace(kSweepMaxPoints, 77);
    bench_fpga_get()->fail_sample_reads(1000);
    gain_state gain = gain_taken(ch);
    const std::string out = captured_stdout([&] {
        EXPECT_EQ(measure_level(474000000, trace.data(), &ch, gain, 0, 0, 0), kLevelFailed);
        EXPECT_EQ(spectrum_acquire(&ch, gain, 0, 0, 1, 0), 0);
    });
    EXPECT_NE(out.find("ERROR leyendo datos ADC"), std::string::npos);
    EXPECT_EQ(trace[0], 77);
    EXPECT_EQ(ch.level, 123);
    bench_fpga_get()->fail_sample_reads(0);
    captured_stdout([&] { EXPECT_EQ(spectrum_acquire(&ch, gain, 0, 0, 1, 0), 1); });
    EXPECT_NEAR(ch.level, 600, 6);
}

TEST_F(LevelTest, ATunedMeasurementIsCentredAfterAChannelTuning) {
    // A channel tuned for the demodulator leaves the tuner on its narrow standard; the tuned level
    // measurement must still put the window where its correction expects it.
    load_scene(
        terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 75, "cn_db": 30)"));
    channel_record ch = terrestrial_channel(474000000, 8000000);
    int16_t trace[kLevelPoints];
    captured_stdout([&] {
        tune_for_measurement(&ch);
        ASSERT_EQ(ter_tuner_get_standard(0), 8);
        current_channel = ch;
        gain_state gain = gain_taken(ch);
        set_gains_for_level(80, ch, gain);
        ASSERT_EQ(measure_level(474000000, trace, &ch, gain, 1, 0, 0), kLevelPoints);
    });
    EXPECT_EQ(ter_tuner_get_standard(0), 12);
    EXPECT_NEAR(band_power_256(trace, 128, 8000, 0), 750, 8);
    EXPECT_GT(trace[128], trace[128 + 90]);
}

TEST_F(LevelTest, FrequenciesOffTheBandAreRefusedWithTheirMessages) {
    uint32_t path = 0;
    std::string out = captured_stdout([&] {
        EXPECT_EQ(tune_frequency(880000001, 8000000, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL, &path),
                  0);
    });
    EXPECT_EQ(out, "ERROR:Frecuencia terrestre fuera de rango 880000001\n");
    EXPECT_EQ(path, 2u);
    out = captured_stdout([&] {
        EXPECT_EQ(tune_frequency(2200000001u, 30000000, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL, &path),
                  0);
    });
    EXPECT_EQ(out, "ERROR: Frecuencia satelite fuera de rango 2200000001\n");
    captured_stdout([&] {
        EXPECT_EQ(tune_frequency(2200000000u, 30000000, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL, &path),
                  1);
    });
    EXPECT_EQ(bench_stv6110_get()->tuned_khz(), 2200000);
}

TEST_F(LevelTest, ALevelBeyondTheAdcsRangeIsFlaggedNotMeasuredAsGood) {
    for (int level : {135, 170}) {
        load_scene(terrestrial_scene(R"("standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": )" +
                                     std::to_string(level) + R"(, "cn_db": 30)"));
        demod_cycle_reset();
        const channel_record ch = measure(terrestrial_channel(474000000, 8000000));
        EXPECT_EQ(ch.attenuator, ATTENUATOR_ATTENUATOR) << level;
        if (level == 135) {
            // Still within what the gains take in.
            EXPECT_NEAR(ch.level, 1350, 10);
            EXPECT_EQ(ch.adc_clip, 0u);
        } else {
            // Beyond them: the ADC clips, the flag says so, and the level reads low.
            EXPECT_EQ(ch.adc_clip, 1u);
            EXPECT_LT(ch.level, 1700);
        }
    }
}

}  // namespace
