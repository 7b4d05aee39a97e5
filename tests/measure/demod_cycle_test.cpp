// The demodulator measurement cycle: its formulas (link margin, guard durations, the BER averages),
// and the cycle against the demodulator model: the firmware load, the terrestrial auto-cycle, the
// measurements of locked DVB-T2 and DVB-S2 carriers computed from the model's own registers, the
// unlocked values, errored packets, the satellite offset, a status that cannot be read, the seek
// mutex, and an SCR channel end to end.
#include "measure/demod_cycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/models/rf_scene.h"
#include "bench/models/si2183.h"
#include "core/config.h"
#include "core/lnb_state.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "measure/level.h"
#include "measure/tuning.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

// ---- formulas -----------------------------------------------------------------------------------

TEST(LinkMargin, Dvbt2FromItsTableAndTheErrorOfAPairWithout) {
    struct row {
        int constellation, code_rate, mer, result, lkm;
        const char* printed;
    } rows[] = {
        {SILABS_QAM64, 1, 300, 1, 300 - 127 - 20, ""},
        {SILABS_QAM256, 1, 270, 1, 270 - 170 - 20, ""},
        {SILABS_QAM16, 0, 150, 1, 150 - 0 - 20, ""},
        {SILABS_QAM256, 5, 250, 1, 250 - 209 - 20, ""},  // 7/8 takes the 5/6 column
        {SILABS_QPSK, 1, 150, -1, 999, "ERROR LKM: 5, 2\n"},
        {SILABS_QAM16, 6, 150, -1, 999, "ERROR LKM: 0, -1\n"},
    };
    for (const auto& r : rows) {
        int32_t lkm = 999;
        const std::string out = captured_stdout(
            [&] { EXPECT_EQ(lkm_dvbt2(r.constellation, r.code_rate, &lkm, r.mer), r.result); });
        EXPECT_EQ(lkm, r.lkm) << r.constellation << " " << r.code_rate;
        EXPECT_EQ(out, r.printed);
    }
}

TEST(LinkMargin, Dvbs2InThirtySecondsOfADbBothWays) {
    struct row {
        int constellation, code_rate, mer, result, lkm;
    } rows[] = {
        {SILABS_8PSK, 1, 145, 1, (247 / 32) * 10 + ((247 % 32) * 5) / 16},  // d = 464 - 217
        {SILABS_8PSK, 1, 50, 1, -((57 / 32) * 10 + ((57 % 32) * 5) / 16)},  // d = 160 - 217
        {SILABS_QPSK, 9, 10, 1, (32 / 32) * 10},                            // 1/4 needs 0
        {SILABS_QPSK, 2, 42, 1, 0},                                         // 134 - 134
        {SILABS_8PSK, 9, 150, -1, 999},                                     // no 8PSK 1/4
        {SILABS_QAM16, 1, 150, -1, 999},
    };
    for (const auto& r : rows) {
        int32_t lkm = 999;
        EXPECT_EQ(lkm_dvbs2(r.constellation, r.code_rate, &lkm, r.mer), r.result);
        EXPECT_EQ(lkm, r.lkm) << r.constellation << " " << r.code_rate << " " << r.mer;
    }
}

TEST(GuardInterval, DurationsByStandardBandwidthFftAndGuard) {
    struct row {
        int standard;
        uint32_t bandwidth;
        int fft, guard, us;
    } rows[] = {
        {SILABS_DVB_T, 8000000, 3, 3, 224},        {SILABS_DVB_T, 8000000, 1, 0, 7},
        {SILABS_DVB_T, 7000000, 3, 2, 128},        {SILABS_DVB_T, 6000000, 3, 3, 298},
        {SILABS_DVB_T2, 8000000, 5, 6, 266},       {SILABS_DVB_T2, 8000000, 5, 4, 28},
        {SILABS_DVB_T2, 5000000, 3, 3, 358},       {SILABS_DVB_T2, 1700000, 1, 3, 277},
        {SILABS_DVB_T2, 10000000, 4, 5, 212},      {SILABS_DVB_T, 8000000, 3, 7, 14},
        {SILABS_DVB_T, 8000000, 3, 8, 0},          {SILABS_DVB_T, 8000000, 9, 3, 224},
        {SILABS_ISDB_T, 6000000, 3, 2, 1008 >> 3}, {SILABS_ISDB_T, 6000000, 1, 0, 252 >> 5},
        {SILABS_ISDB_T, 6000000, 2, 3, 504 >> 2},  {SILABS_ISDB_T, 6000000, 4, 1, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(guard_interval_us(r.standard, r.bandwidth, r.fft, r.guard), r.us)
            << r.standard << " " << r.bandwidth << " " << r.fft << " " << r.guard;
    EXPECT_STREQ(guard_interval_name(7), "1/64");
    EXPECT_EQ(guard_interval_name(8), nullptr);
    EXPECT_STREQ(fft_mode_name(5), "32K");
    EXPECT_EQ(fft_mode_name(6), nullptr);
}

TEST(BerAverages, ShortAndLongAveragesNormaliseAndNeverWrap) {
    ber_average_state st{};
    frontend_status s{};
    uint8_t m = 0, e = 0;
    s.ber = 0;
    ber_average_short(&st, &s, &m, &e, 0);
    EXPECT_EQ(e * 100 + m, 1199);  // all samples 0: 9.9E-11
    ber_average_short(&st, &s, nullptr, nullptr, 1);
    s.ber = 1e-5;
    ber_average_short(&st, &s, &m, &e, 0);
    EXPECT_EQ(e * 100 + m, 510);
    // Ten samples of a very bad BER: the sum times 10 does not fit 32 bits.
    ber_average_short(&st, &s, nullptr, nullptr, 1);
    s.ber = 0.05;
    for (int i = 0; i < 12; ++i) ber_average_short(&st, &s, &m, &e, 0);
    EXPECT_EQ(st.ber_count, 10);
    EXPECT_EQ(e * 100 + m, 250);
    s.ber = 7.0;  // beyond any ratio: the sample is held at the top of its range
    ber_average_short(&st, &s, &m, &e, 0);
    EXPECT_GT(e, 0);

    s.per = 1e-4;
    ber_average_long(&st, &s, SILABS_DVB_C, &m, &e, 0);
    EXPECT_EQ(e * 100 + m, 749);  // 1E4 x 100 x 8 / 1632 = 4901 -> 4.9E-7
    ber_average_long(&st, &s, SILABS_DVB_C, nullptr, nullptr, 1);
    s.per = 0.5;
    for (int i = 0; i < 120; ++i) ber_average_long(&st, &s, SILABS_DVB_C, &m, &e, 0);
    EXPECT_EQ(st.per_count, 100);
    EXPECT_EQ(e * 100 + m, 324);  // 5E7 x 100 x 8 / 1632 = 24509803 -> 2.4E-3
    ber_average_long(&st, &s, SILABS_DVB_C, nullptr, nullptr, 1);
    s.per = 1e-4;
    ber_average_long(&st, &s, SILABS_MCNS, &m, &e, 0);
    EXPECT_EQ(e * 100 + m, 729);  // 1E6 x 3 / 1024 = 2929 -> 2.9E-7
}

// ---- the cycle against the model ---------------------------------------------------------------------

class DemodCycleTest : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        demod = bench_si2183_get();
        ASSERT_TRUE(demod);
    }
    int call(channel_record* ch, int measure = 1) {
        return demod_lock_and_measure(&demod_front_end, ch, &demod_reinit, measure);
    }
    // A channel tuned as the measurement screens tune it, the demodulator booted.
    channel_record tuned(channel_record ch) {
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
        });
        return ch;
    }
    std::shared_ptr<bench_si2183> demod;
};

constexpr const char* kT2Scene = R"({"terrestrial": {"carriers": [
    {"standard": "DVB-T2", "frequency_mhz": 522, "constellation": "256QAM", "code_rate": "2/3",
     "guard_interval": "19/256", "fft": "32K", "rotated": true, "cell_id": 3301, "level_dbuv": 58,
     "cn_db": 27.5, "mer_db": 27.0}]}})";

TEST_F(DemodCycleTest, TheFirstCallsLoadTheFirmwareThenSetTheDemodulatorUp) {
    channel_record ch = terrestrial_channel(522000000, 8000000);
    std::string out = captured_stdout([&] { EXPECT_EQ(call(&ch), 0); });
    EXPECT_NE(out.find("Cargando FW Demodulador..."), std::string::npos) << out;
    EXPECT_NE(out.find("[OK: FW Demod Si2183-B60 cargado en "), std::string::npos) << out;
    EXPECT_NE(out.find("LNB: Tono 22KHz ON\nLNB: Tono 22KHz OFF"), std::string::npos) << out;
    EXPECT_TRUE(demod_firmware_loaded);
    EXPECT_EQ(demod_reinit, 1) << "the next call sets the demodulator up";
    EXPECT_EQ(demod->state(), bench_si2183::power_state::firmware);
    captured_stdout([&] { EXPECT_EQ(call(&ch), 0); });
    EXPECT_EQ(demod_reinit, 0);
    // The set-up: serial transport stream, both AGCs driving, the FPGA gain words off.
    EXPECT_TRUE(demod->agc_drives(false));
    EXPECT_TRUE(demod->agc_drives(true));
}

TEST_F(DemodCycleTest, AFreshTerrestrialSearchWalksTheStandardsOneSeekACall) {
    load_scene(R"({"terrestrial": {"carriers": []}})");
    channel_record ch = tuned(terrestrial_channel(602000000, 8000000));
    std::vector<int> tried;
    captured_stdout([&] {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(call(&ch), 0);
            tried.push_back(demod_front_end.standard);
        }
    });
    const std::vector<int> expected = {1, 1, 1, 7, 7, 7, 3, 3, 3, 2, 2, 2, 7, 7, 7, 3};
    EXPECT_EQ(tried, expected);
    EXPECT_EQ(ch.lock, 0u);
}

TEST_F(DemodCycleTest, WithoutTerrestrialAutoDetectTheCycleComesBackToDvbt) {
    load_scene(R"({"terrestrial": {"carriers": []}})");
    channel_record ch = tuned(terrestrial_channel(602000000, 8000000));
    demod_front_end.l2.auto_detect_TER = 0;
    std::vector<int> tried;
    captured_stdout([&] {
        for (int i = 0; i < 13; ++i) {
            call(&ch);
            tried.push_back(demod_front_end.standard);
        }
    });
    EXPECT_EQ(tried, (std::vector<int>{1, 1, 1, 7, 7, 7, 3, 3, 3, 2, 2, 2, 1}));
}

TEST_F(DemodCycleTest, ACableNetworkSeeksItsCableStandardOnly) {
    load_scene(R"({"terrestrial": {"carriers": []}})");
    channel_record ch = tuned(terrestrial_channel(602000000, 8000000));
    config.ter_network = NETWORK_CABLE;
    for (int cable : {0, 1}) {
        config.cable_standard = code_from<config_cable_code>(cable);
        captured_stdout([&] {
            for (int i = 0; i < 4; ++i) {
                call(&ch);
                EXPECT_EQ(demod_front_end.standard, cable ? SILABS_MCNS : SILABS_DVB_C);
            }
        });
    }
}

TEST_F(DemodCycleTest, ALockedDvbt2ChannelIsMeasuredFromTheModelsRegisters) {
    load_scene(kT2Scene);
    channel_record ch = tuned(terrestrial_channel(522000000, 8000000));
    captured_stdout([&] { ASSERT_EQ(lock_and_measure(&ch), 1); });
    EXPECT_EQ(ch.lock, 1u);
    EXPECT_EQ(ch.standard, SILABS_DVB_T2);
    EXPECT_EQ(ch.constellation, SILABS_QAM256);
    EXPECT_EQ(ch.code_rate, 1);
    EXPECT_EQ(ch.fft_mode, 5);
    EXPECT_EQ(ch.guard_interval, 6);
    EXPECT_EQ(ch.guard_duration, guard_interval_us(SILABS_DVB_T2, 8000000, 5, 6));
    EXPECT_EQ(ch.rotated, 1);
    EXPECT_EQ(ch.cell_id, 3301);
    EXPECT_EQ(ch.symbol_rate, 1);
    // Two measuring calls with a known draw: MER, link margin and both ratios by the formulas, from
    // what the model answers.
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t previous_bch = ch.bch_ber;
        const int32_t previous_ldpc = ch.ldpc_ber;
        srandom(1234 + pass);
        ASSERT_EQ(call(&ch), 1);
        double m = 0;
        ASSERT_EQ(SiLabs_API_Mer(&demod_front_end, &m), 1);
        const double cn = demod_status.c_n_db;
        srandom(1234 + pass);
        const int first = rand_range(-3, 2);
        const int second = rand_range(-3, 2);
        const int mer = cn < m || cn >= 55.0 ? static_cast<int>(m * 10) : second + static_cast<int>(cn * 10);
        (void)first;
        EXPECT_EQ(ch.mer, mer);
        EXPECT_EQ(ch.link_margin, mer - 17000 / 100 - 20);
        int bm = demod_status.ber_mant, be = demod_status.ber_exp;
        if (bm == 0 && be > 0) bm = 99, ++be;
        ASSERT_GT(be, 0);
        EXPECT_EQ(ch.bch_ber, be * 100 + bm);
        int lm = 0, le = 0;
        ASSERT_EQ(ber_estimate_from_cn(SILABS_DVB_T2, SILABS_QAM256, mer, &lm, &le), 1);
        if (previous_bch != 0)
            EXPECT_EQ(ch.ldpc_ber, std::min(le, previous_bch / 100) * 100 + lm);
        else
            EXPECT_EQ(ch.ldpc_ber, previous_ldpc);
    }
}

TEST_F(DemodCycleTest, ALockedDvbs2ChannelIsMeasuredFromTheModelsRegisters) {
    load_scene(R"({"satellite": {"carriers": [
        {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
         "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68, "cn_db": 14.5, "mer_db": 14.0}]}})");
    channel_record ch = tuned(satellite_channel(11362000, 1, 29700000));
    captured_stdout([&] { ASSERT_EQ(lock_and_measure(&ch), 1); });
    EXPECT_EQ(ch.standard, SILABS_DVB_S2);
    EXPECT_EQ(ch.constellation, SILABS_8PSK);
    EXPECT_EQ(ch.symbol_rate, 22000);
    srandom(77);
    ASSERT_EQ(call(&ch), 1);
    srandom(77);
    const int mer = static_cast<int>(rand_range(-3, 2) + demod_status.c_n_db * 10);
    EXPECT_EQ(ch.mer, mer);
    int32_t lkm = 0;
    ASSERT_EQ(lkm_dvbs2(SILABS_8PSK, 1, &lkm, mer), 1);
    EXPECT_EQ(ch.link_margin, lkm);
    EXPECT_NEAR(ch.mer, 140, 3);
}

TEST_F(DemodCycleTest, AnUnlockedChannelReportsTheUnlockedValues) {
    load_scene(kT2Scene);
    channel_record ch = tuned(terrestrial_channel(530000000, 8000000));
    ch.mer = 77;
    captured_stdout([&] { EXPECT_EQ(lock_and_measure(&ch, 4), 0); });
    EXPECT_EQ(ch.lock, 0u);
    EXPECT_FALSE(demod_locked);
    EXPECT_EQ(ch.mer, 77) << "nothing is measured while unlocked";
}

TEST_F(DemodCycleTest, ErroredPacketsAddUpAndElevenCyclesRestartTheDemodulator) {
    load_scene(R"({"terrestrial": {"carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30,
         "uncorrectables_per_s": 1000000000}]}})");
    channel_record ch = tuned(terrestrial_channel(474000000, 8000000));
    // The locking call is the first measured cycle that sees errored packets.
    captured_stdout([&] { ASSERT_EQ(lock_and_measure(&ch), 1); });
    ch.errored_packets = 0;
    std::string out;
    for (int cycle = 2; cycle <= 11; ++cycle) {
        out = captured_stdout([&] {
            bench_clock_advance_us(1000);
            call(&ch);
        });
        EXPECT_NE(out.find("PKTS ERRONEOS!!"), std::string::npos) << cycle;
        EXPECT_EQ(out.find("Reseteamos demod"),
                  cycle == 11 ? out.find("Reseteamos demod") : std::string::npos)
            << cycle;
    }
    EXPECT_NE(out.find("Reseteamos demod por si enganchó mal (demasiados Pkts Erroneos)"), std::string::npos);
    EXPECT_GT(ch.errored_packets, 11);
}

TEST_F(DemodCycleTest, TheSatelliteOffsetIsTakenFromTheKilohertzBelowTheMegahertz) {
    for (const auto& [mhz, khz, offset] : std::vector<std::tuple<const char*, uint32_t, int>>{
             {"11362", 11362000, 500}, {"11362.6", 11362600, 900}}) {
        load_scene(std::string(R"({"satellite": {"carriers": [{"standard": "DVB-S", "frequency_mhz": )") +
                   mhz +
                   R"(, "polarisation": "H", "symbol_rate_ksps": 22000, "level_dbuv": 68, "cn_db": 13}]}})");
        demod_cycle_reset();
        channel_record ch = tuned(satellite_channel(khz, 1, 29700000));
        captured_stdout([&] { ASSERT_EQ(lock_and_measure(&ch), 1); });
        EXPECT_EQ(demod_status.freq_offset, 0);
        EXPECT_EQ(ch.frequency_offset, offset) << mhz;
    }
}

TEST_F(DemodCycleTest, AStatusThatCannotBeReadCountsAsUnlockedWithNoPacketsAdded) {
    load_scene(kT2Scene);
    channel_record ch = tuned(terrestrial_channel(522000000, 8000000));
    captured_stdout([&] { ASSERT_EQ(lock_and_measure(&ch), 1); });
    ch.errored_packets = 0;
    demod->set_error_opcode(0x87);  // DD_STATUS answers with an error
    captured_stdout([&] { EXPECT_EQ(call(&ch), 0); });
    demod->set_error_opcode(-1);
    EXPECT_EQ(ch.errored_packets, 0);
}

TEST_F(DemodCycleTest, ASeekNeverRunsWhileAnotherHoldsTheMeasurementMutex) {
    load_scene(kT2Scene);
    channel_record ch = tuned(terrestrial_channel(522000000, 8000000));
    timed_lock& m = mutex_medidas;
    ASSERT_TRUE(m.try_lock());
    std::string out = captured_stdout([&] { EXPECT_EQ(call(&ch), 0); });
    m.unlock();
    EXPECT_NE(out.find("Error al bloquear mutex_medidas Si2169"), std::string::npos);
    EXPECT_FALSE(demod_locked);
    captured_stdout([&] { EXPECT_EQ(lock_and_measure(&ch), 1); });
}

// The constellation thread's cycle and a scan's cycle of the spectrum thread on a terrestrial and a
// satellite carrier, and the spectrum thread's level read, all at once: each cycle switches the
// demodulator to its own channel's standard and seeks there, and every cycle that reports a lock
// reports its own carrier's standard (a seek set up for one channel and run in the other's standard
// finds the wrong one, or none). The ThreadSanitizer flavour also judges every access to the driver's
// context and the cycle's state.
TEST_F(DemodCycleTest, ATerrestrialAndASatelliteCycleAndALevelReadAtOnceEachSeekTheirOwn) {
    load_scene(R"({"terrestrial": {"carriers": [
        {"standard": "DVB-T2", "frequency_mhz": 522, "level_dbuv": 58, "cn_db": 27.5, "mer_db": 27.0}]},
      "satellite": {"carriers": [
        {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
         "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68, "cn_db": 14.5, "mer_db": 14.0}]}})");
    const channel_record t2 = tuned(terrestrial_channel(522000000, 8000000));
    const channel_record s2 = tuned(satellite_channel(11362000, 1, 29700000));
    for (channel_record first : {t2, s2}) captured_stdout([&] { ASSERT_EQ(lock_and_measure(&first), 1); });
    std::atomic<int> locks{0}, wrong{0};
    std::atomic<bool> cycling{true};
    auto cycles = [&](channel_record own, int standard) {
        for (int i = 0; i < 40; ++i) {
            if (call(&own) != 1) continue;
            ++locks;
            if (code_value(own.standard) != standard) ++wrong;
        }
    };
    std::string out = captured_stdout([&] {
        std::thread level([&] {
            channel_record reader = t2;
            uint32_t index = 0;
            while (cycling) demod_agc_level(&demod_front_end, &reader, &index);
        });
        std::thread first(cycles, t2, SILABS_DVB_T2), second(cycles, s2, SILABS_DVB_S2);
        first.join();
        second.join();
        cycling = false;
        level.join();
    });
    EXPECT_GT(locks.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(out.find("LOCK RARO"), std::string::npos);
}

// The LNB supply chosen again and again for a high-band and a low-band channel (the spectrum
// thread's retunes) while the constellation thread switches the demodulator's standard (each seek
// of a DVB-S2 channel begins with one): every tone asked for goes out on the cable, none is dropped
// as if no standard ran while a switch is under way.
TEST_F(DemodCycleTest, EveryToneAskedForWhileStandardsSwitchGoesOut) {
    captured_stdout([&] {
        boot_demodulator();
        lnb_record.mode = LNB_MODE_AUTO;
        lnb_select_supply(POL_HORIZONTAL);
    });
    ASSERT_FALSE(rf_scene_lnb_inputs().tone);
    std::atomic<bool> retuning{true};
    std::atomic<int> switches{0};
    int dropped = 0;
    std::string out = captured_stdout([&] {
        std::thread seeking([&] {
            for (int i = 0; retuning; ++i) {
                SiLabs_API_SwitchStandard(&demod_front_end, i % 2 ? SILABS_DVB_S2 : SILABS_DVB_S, 0);
                ++switches;
                std::this_thread::yield();
            }
        });
        // Each retune waits for a switch to have begun since the one before, so that they overlap.
        for (int i = 0; i < 60; ++i) {
            const int seen = switches;
            wait_until([&] { return switches > seen; }, 5000);
            const bool high = i % 2 == 0;
            lnb_select_supply(high ? POL_VERTICAL_HIGH : POL_HORIZONTAL);
            if (rf_scene_lnb_inputs().tone != high) ++dropped;
        }
        retuning = false;
        seeking.join();
    });
    EXPECT_EQ(dropped, 0) << "of 60 tones, over " << switches << " switches";
    EXPECT_EQ(out.find("LNB: Tono 22KHz ERROR"), std::string::npos);
}

TEST_F(DemodCycleTest, AnScrChannelLocksOnItsUserBand) {
    load_scene(R"({"satellite": {"scr": {"standard": "EN50494",
                                          "user_bands_mhz": [1284, 1400, 1516, 1632, 1748, 1864, 1980, 2096]},
        "carriers": [{"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H",
                      "symbol_rate_ksps": 22000, "constellation": "8PSK", "level_dbuv": 68, "cn_db": 14.5}]}})");
    channel_record ch = satellite_channel(11362000, 1, 29700000);
    scr_multiswitch m = scr_default_multiswitch();
    scr_multiswitch* before = scr_current;
    scr_current = &m;
    captured_stdout([&] {
        boot_demodulator();
        // SCR operation: the cable at 13 V, the user band commanded for the channel at 19 V.
        pthread_mutex_lock(&lnb_mutex);
        lnb_set_voltage(130, 0);
        pthread_mutex_unlock(&lnb_mutex);
        scr_active_set(1);
        scr_user_band_set(1);
        SCR_Channel_change(&ch, &m, 1, 0, scr_supply_code(5, &ch), 0);
        tune_frequency(1400000000, ch.bandwidth, BAND_SATELLITE, TUNER_MODE_DVB_S, TUNE_FULL, &ch.rf_path);
    });
    const rf_lnb_inputs in = rf_scene_lnb_inputs();
    EXPECT_EQ(in.scr_user_band, 1);
    EXPECT_EQ(in.scr_transponder_hz, 11362000000);
    int locked = 0;
    captured_stdout([&] { locked = lock_and_measure(&ch); });
    scr_active_set(0);
    scr_user_band_set(-1);
    scr_current = before;
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(ch.standard, SILABS_DVB_S2);
    EXPECT_EQ(rf_scene_tuned(rf_input::satellite), 1400000000);
}

}  // namespace
