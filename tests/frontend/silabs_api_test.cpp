// The front-end logic and the SiLabs_API layer against the demodulator model and the default RF
// scene: locks on each standard, no lock where nothing is, the status read, the chip-code checks,
// DiSEqC and the failure paths.
#include "frontend/silabs_api.h"

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "bench/models/rf_scene.h"
#include "bench/seam/bench.h"
#include "frontend/front_end.h"
#include "platform/platform.h"
#include "tests/support/front_end_fixture.h"

namespace {

class FrontEndTest : public FrontEndFixture {
  protected:
    void SetUp() override {
        FrontEndFixture::SetUp();
        rf_scene_set_lnb_inputs({180, false, 0});  // 18 V, no tone: horizontal low band
    }
};

struct lock_case {
    const char* name;
    int standard;
    int32_t freq;  // Hz (terrestrial) or kHz (satellite)
    int32_t sr;
    int expect;  // SeekNext result
    int expect_standard;
    int32_t expect_freq;
    int expect_constellation;  // checked for cable only
};

TEST_F(FrontEndTest, LocksOnEachStandardsCarrierAndNotWhereThereIsNone) {
    const lock_case cases[] = {
        {"DVB-T 474", SILABS_DVB_T, 474000000, 0, 1, SILABS_DVB_T, 474002000, 0},  // AFC 2 kHz
        {"DVB-T2 522", SILABS_DVB_T2, 522000000, 0, 1, SILABS_DVB_T2, 522000000, 0},
        {"DVB-T asked, T2 found", SILABS_DVB_T, 522000000, 0, 1, SILABS_DVB_T2, 522000000, 0},
        {"DVB-C 306", SILABS_DVB_C, 306000000, 6900000, 1, SILABS_DVB_C, 306000000, SILABS_QAM256},
        {"DVB-C 314", SILABS_DVB_C, 314000000, 6875000, 1, SILABS_DVB_C, 314000000, SILABS_QAM64},
        {"DVB-S2 11362 H", SILABS_DVB_S2, 1612000, 22000000, 1, SILABS_DVB_S2, 1612000, 0},
        {"DVB-S 10744 H", SILABS_DVB_S, 994000, 22000000, 1, SILABS_DVB_S, 994000, 0},
        {"empty UHF", SILABS_DVB_T, 602000000, 0, 0, 0, 0, 0},
        {"DVB-T where cable is", SILABS_DVB_T, 306000000, 0, 0, 0, 0, 0},
        {"empty cable", SILABS_DVB_C, 402000000, 6900000, 0, 0, 0, 0},
        {"vertical carrier on 18 V", SILABS_DVB_S, 1406000, 22000000, 0, 0, 0, 0},
        {"too weak for 64QAM", SILABS_DVB_T, 698000000, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out = {};
        ASSERT_EQ(lock(c.standard, c.freq, 8000000, c.sr), c.expect);
        EXPECT_FALSE(demod->passthrough());
        if (c.expect != 1) continue;
        EXPECT_EQ(out.standard, c.expect_standard);
        EXPECT_EQ(out.freq, c.expect_freq);
        EXPECT_EQ(fe.standard, c.expect_standard);
        if (c.standard == SILABS_DVB_C) {
            EXPECT_EQ(out.sr, static_cast<uint32_t>(c.sr));
            EXPECT_EQ(out.constellation, c.expect_constellation);
        }
        if (c.expect_standard == SILABS_DVB_T || c.expect_standard == SILABS_DVB_T2) {
            EXPECT_EQ(out.bw, 8000000);
        }
    }
}

TEST_F(FrontEndTest, StatusCarriesTheScenesValues) {
    struct row {
        int standard;
        int32_t freq, sr;
        double cn;  // the chip's C/N: the scene's MER in quarter dB
        int constellation, code_rate;
    } rows[] = {
        {SILABS_DVB_T, 474000000, 0, 30.25, SILABS_QAM64, 1},
        {SILABS_DVB_T2, 522000000, 0, 27.0, SILABS_QAM256, 1},
        {SILABS_DVB_C, 306000000, 6900000, 37.0, SILABS_QAM256, -99},
        {SILABS_DVB_S2, 1612000, 22000000, 14.0, SILABS_8PSK, 1},
        {SILABS_DVB_S, 994000, 22000000, 12.5, SILABS_QPSK, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.standard);
        ASSERT_EQ(lock(r.standard, r.freq, 8000000, r.sr), 1);
        frontend_status s{};
        ASSERT_EQ(SiLabs_API_StatusAll(&fe, &s), FE_ALL);
        EXPECT_EQ(s.standard, r.standard);
        EXPECT_EQ(s.demod_lock, 1);
        EXPECT_EQ(s.fec_lock, 1);
        EXPECT_DOUBLE_EQ(s.c_n_db, r.cn);
        EXPECT_EQ(s.c_n, static_cast<int>(r.cn * 100));
        EXPECT_EQ(s.constellation, r.constellation);
        if (r.code_rate != -99) {
            EXPECT_EQ(s.code_rate, r.code_rate);
        }
        EXPECT_GT(s.ber, 0.0);
        EXPECT_NE(s.ber_mant, -1);
        EXPECT_EQ(s.uncorrs, 0);
        EXPECT_GT(s.IFagc, 0);
        EXPECT_LT(s.IFagc, 255);
        if (r.standard == SILABS_DVB_S || r.standard == SILABS_DVB_C) {
            EXPECT_EQ(s.symbol_rate, r.sr);
        }
        if (r.standard == SILABS_DVB_S2) {
            EXPECT_EQ(s.s2x, 0);
        }
    }
}

TEST_F(FrontEndTest, DvbtStatusAndMerComeFromTheScene) {
    ASSERT_EQ(lock(SILABS_DVB_T, 474000000), 1);
    frontend_status s{};
    ASSERT_EQ(SiLabs_API_StatusAll(&fe, &s), FE_ALL);
    EXPECT_EQ(s.cell_id, 1201);
    EXPECT_EQ(s.fft_mode, 3);        // 8K
    EXPECT_EQ(s.guard_interval, 3);  // 1/4
    EXPECT_EQ(s.hierarchy, 0);
    EXPECT_EQ(s.bandwidth_Hz, 8000000);
    EXPECT_EQ(s.freq_offset, 2);
    double mer = 0;
    EXPECT_EQ(SiLabs_API_Mer(&fe, &mer), 1);
    EXPECT_NEAR(mer, 30.2, 0.05);

    ASSERT_EQ(lock(SILABS_DVB_T2, 522000000), 1);
    EXPECT_EQ(SiLabs_API_Mer(&fe, &mer), 1);
    EXPECT_NEAR(mer, 27.0, 0.05);
    ASSERT_EQ(SiLabs_API_StatusAll(&fe, &s), FE_ALL);
    EXPECT_EQ(s.t2_system_id, 32769);
    EXPECT_EQ(s.pilot_pattern, 4);
    EXPECT_EQ(s.rotated, 1);
    EXPECT_EQ(s.t2_version, 131);

    ASSERT_EQ(lock(SILABS_DVB_C, 306000000, 8000000, 6900000), 1);
    EXPECT_EQ(SiLabs_API_Mer(&fe, &mer), 0);
    EXPECT_EQ(mer, 0.0);
}

TEST_F(FrontEndTest, UnlockedStatusHasNoErrorRates) {
    ASSERT_EQ(lock(SILABS_DVB_T, 602000000), 0);
    frontend_status s{};
    EXPECT_EQ(SiLabs_API_StatusAll(&fe, &s), FE_ALL & ~(FE_RATES | FE_SPECIFIC));
    EXPECT_EQ(s.fec_lock, 0);
    EXPECT_EQ(s.cber, -1.0);
    EXPECT_EQ(s.ber, -1.0);
    EXPECT_EQ(s.cber_mant, -1);
    EXPECT_EQ(s.ber_mant, -1);
    EXPECT_EQ(s.uncorrs, 0xFFFF);
}

TEST_F(FrontEndTest, UncorrectablePacketsGrowWithTimeAndReset) {
    std::string error;
    ASSERT_EQ(rf_scene_load_text(R"({"terrestrial": {"carriers": [{"standard": "DVB-T", "frequency_mhz": 474,
        "cn_db": 30, "uncorrectables_per_s": 100}]}})",
                                 &error),
              0)
        << error;
    ASSERT_EQ(lock(SILABS_DVB_T, 474000000), 1);
    SiLabs_API_ResetUncorrs(&fe);
    bench_clock_advance_us(2000000);
    frontend_status s{};
    SiLabs_API_StatusAll(&fe, &s);
    EXPECT_NEAR(s.uncorrs, 200, 2);
    SiLabs_API_ResetUncorrs(&fe);
    SiLabs_API_StatusAll(&fe, &s);
    EXPECT_LE(s.uncorrs, 1);
}

TEST_F(FrontEndTest, EveryOperationChecksTheChipCode) {
    front_end other;  // chip code 0
    frontend_status s{};
    s.ber = 5;
    int32_t v[10] = {};
    uint32_t sr = 0;
    double mer = 7;
    int i = 0, q = 0;
    EXPECT_EQ(SiLabs_API_SW_Init(&other, 0x65, 0, 0), 0);
    EXPECT_EQ(SiLabs_API_SwitchStandard(&other, SILABS_DVB_T, 0), 0);
    EXPECT_EQ(SiLabs_API_SeekInit(&other, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(SiLabs_API_SeekNext(&other, &v[0], &v[1], &v[2], &v[3], &sr, &v[4], &v[5], &v[6], &v[7], &v[8],
                                  &v[9]),
              -1);
    EXPECT_EQ(SiLabs_API_SeekEnd(&other), 0);
    EXPECT_EQ(SiLabs_API_StatusAll(&other, &s), -1);
    EXPECT_EQ(s.ber, -1.0);  // only the resets ran
    EXPECT_EQ(SiLabs_API_SatTone(&other, 1), -1);
    EXPECT_EQ(SiLabs_API_SatBridgeOn(&other), -1);
    EXPECT_EQ(SiLabs_API_Mer(&other, &mer), -1);
    EXPECT_EQ(mer, 0.0);
    EXPECT_EQ(SiLabs_API_IqPoint(&other, &i, &q), -1);
    EXPECT_EQ(SiLabs_API_ReadRegister(&other, 1, 2, 3), 0u);
    EXPECT_TRUE(demod_writes().empty());  // nothing reached the chip
    EXPECT_EQ(SiLabs_API_DemodPresent(0x65), SILABS_CHIP_CODE);
    EXPECT_EQ(SiLabs_API_DemodPresent(0x66), 0);
}

TEST_F(FrontEndTest, AFailedBootEndsTheSwitchWithTheBridgeClosed) {
    demod->set_persona(bench_si2183_persona::no_image());
    EXPECT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_T, 0), 0);
    EXPECT_EQ(fe.standard, -1);
    EXPECT_FALSE(demod->passthrough());
}

TEST_F(FrontEndTest, ACarrierThatNeverDecidesTimesOutAfterTwoSeconds) {
    ASSERT_EQ(rf_scene_load_text(R"({"terrestrial": {"carriers": [{"standard": "DVB-T", "frequency_mhz": 474,
        "locks": false}]}})",
                                 nullptr),
              0);
    ASSERT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_T, 0), 1);
    SiLabs_API_SeekInit(&fe, 474000000, 474000000, 8000000, 8000000, 0, 0, 0, 0, 0, 0);
    uint64_t start = plat_monotonic_us();
    EXPECT_EQ(seek_next(), 0);
    uint64_t ms = (plat_monotonic_us() - start) / 1000;
    EXPECT_GE(ms, 2000u);
    EXPECT_LT(ms, 2500u);
    EXPECT_EQ(fe.l2.seekTimeouts, 1u);
}

TEST_F(FrontEndTest, SeekNextAfterAbortTouchesNothing) {
    ASSERT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_T, 0), 1);
    SiLabs_API_SeekInit(&fe, 474000000, 474000000, 8000000, 8000000, 0, 0, 0, 0, 0, 0);
    Si2183_L2_SeekAbort(&fe.l2);
    clear_log();
    EXPECT_EQ(seek_next(), 0);
    EXPECT_TRUE(demod_messages().empty());
}

TEST_F(FrontEndTest, CableSeekWidensTheAfcRangeOnlyWhileItRuns) {
    ASSERT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_C, 0), 1);
    const uint16_t before = demod->property(Si2183_DVBC_AFC_RANGE_PROP);
    SiLabs_API_SeekInit(&fe, 306000000, 306000000, 8000000, 8000000, 6900000, 6900000, 0, 0, 0, 0);
    EXPECT_EQ(demod->property(Si2183_DVBC_AFC_RANGE_PROP), 200);
    SiLabs_API_SeekEnd(&fe);
    EXPECT_EQ(demod->property(Si2183_DVBC_AFC_RANGE_PROP), before);
}

TEST_F(FrontEndTest, SatelliteSeekLimitsAreInKilohertz) {
    ASSERT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_S2, 0), 1);
    SiLabs_API_SeekInit(&fe, 2150000, 2150000, 8000000, 8000000, 22000000, 22000000, 0, 0, 0, 0);
    // 1000 x 2 150 000 does not fit 32 signed bits.
    EXPECT_EQ(demod->property(Si2183_SCAN_FMIN_PROP), static_cast<uint16_t>((1000LL * 2150000) >> 16));
    EXPECT_EQ(demod->property(Si2183_SCAN_SYMB_RATE_MIN_PROP), 22000);
}

TEST_F(FrontEndTest, DiseqcReachesTheCableAndABusyBusIsAFailure) {
    ASSERT_EQ(SiLabs_API_SwitchStandard(&fe, SILABS_DVB_S, 0), 1);
    const uint8_t port_b[] = {0xE0, 0x10, 0x38, 0xF4};
    EXPECT_EQ(SiLabs_API_DiseqcSend(&fe, 4, port_b, 0, 0, 0, 1), 1);
    EXPECT_EQ(rf_scene_lnb_inputs().diseqc_port, 1);
    EXPECT_EQ(SiLabs_API_DiseqcWaitReady(&fe), 1);
    EXPECT_EQ(SiLabs_API_SatTone(&fe, 1), 1);
    EXPECT_TRUE(rf_scene_lnb_inputs().tone);
    EXPECT_THAT(bench_log_lines("rf_cable.log"),
                ::testing::ElementsAre("diseqc E0 10 38 F4 tone=0 burst=0 supply=180",
                                       "diseqc tone=1 burst=0 supply=180"));
    // With the port B carrier now in reach the seek finds it (11034 V needs 13 V, low band).
    EXPECT_EQ(SiLabs_API_SatTone(&fe, 0), 1);
    rf_scene_set_lnb_supply(130);
    EXPECT_EQ(lock(SILABS_DVB_S2, 1284000, 8000000, 27500000), 1);

    demod->set_diseqc_busy(-1);
    EXPECT_EQ(Si2183_L2_DiseqcSend(&fe.l2, 4, port_b, 0, 0, 0, 1), 13);
    EXPECT_EQ(SiLabs_API_DiseqcSend(&fe, 4, port_b, 0, 0, 0, 1), -1);
    EXPECT_EQ(SiLabs_API_DiseqcWaitReady(&fe), -1);
    EXPECT_EQ(SiLabs_API_SatTone(&fe, 1), -1);
}

TEST_F(FrontEndTest, ConstellationPointsSitOnTheGrid) {
    ASSERT_EQ(lock(SILABS_DVB_C, 314000000, 8000000, 6875000), 1);
    int i = 0, q = 0;
    for (int n = 0; n < 50; ++n) {
        ASSERT_EQ(SiLabs_API_IqPoint(&fe, &i, &q), 1);
        EXPECT_LE(i, 3 * 0xFFFF / 4);
        EXPECT_LE(q, 3 * 0xFFFF / 4);
    }
}

// The LNB driver asks whether a standard is active before it sends a tone; while another thread
// switches between two satellite standards, it must see a switch done, never one half-way.
TEST_F(FrontEndTest, TheLnbNeverSeesAStandardSwitchHalfWay) {
    demod_front_end.chip = SILABS_CHIP_CODE;
    ASSERT_EQ(SiLabs_API_SW_Init(&demod_front_end, 0x65, 0, 0), 1);
    SiLabs_API_SetConnectionMode(&demod_front_end, 2);
    ASSERT_EQ(SiLabs_API_SwitchStandard(&demod_front_end, SILABS_DVB_S2, 0), 1);
    std::atomic<bool> switching{true};
    std::atomic<int> failed_switches{0};
    std::thread switcher([&] {
        for (int i = 0; i < 200; ++i)
            if (SiLabs_API_SwitchStandard(&demod_front_end, i % 2 ? SILABS_DVB_S2 : SILABS_DVB_S, 0) != 1)
                ++failed_switches;
        switching = false;
    });
    int reads = 0, inactive = 0;
    while (switching) {
        ++reads;
        if (front_end_lnb_hooks.standard_active() != 1) ++inactive;
    }
    switcher.join();
    EXPECT_EQ(failed_switches, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(inactive, 0) << "of " << reads << " reads";
}

TEST(BerEstimate, FollowsTheTablesAndKeepsTwoDigitMantissas) {
    int m = 0, e = 0;
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(ber_estimate_from_cn(SILABS_DVB_T2, SILABS_QAM256, 255, &m, &e), 1);
        EXPECT_EQ(e, 5);
        EXPECT_GE(m, 50);
        EXPECT_LE(m, 55);
        ASSERT_EQ(ber_estimate_from_cn(SILABS_DVB_S2, 0, 146, &m, &e), 1);  // w = 146..149
        EXPECT_EQ(e, 1);
        EXPECT_EQ(m, 40);
        ASSERT_EQ(ber_estimate_from_cn(SILABS_DVB_S2, 0, 270, &m, &e), 1);
        EXPECT_EQ(e, 7);
        EXPECT_EQ(m, 99);
    }
    for (int cn = 150; cn < 270; ++cn) {
        ASSERT_EQ(ber_estimate_from_cn(SILABS_DVB_S2, 0, cn, &m, &e), 1);
        EXPECT_GE(m, 10) << cn;
        EXPECT_LT(m, 100) << cn;
    }
    m = e = 5;
    EXPECT_EQ(ber_estimate_from_cn(SILABS_DVB_T2, SILABS_QAM64, 0, &m, &e), 0);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(ber_estimate_from_cn(SILABS_DVB_C, SILABS_QAM64, 200, &m, &e), 0);
}

TEST(ApiMaps, StandardsAndChipCodes) {
    front_end fe;
    fe.chip = SILABS_CHIP_CODE;
    const std::pair<int, int> modes[] = {{0, 50}, {1, 2}, {2, 7}, {3, 3}, {5, 8},
                                         {6, 9},  {7, 4}, {9, 1}, {8, -1}};
    for (auto [api, mode] : modes) {
        EXPECT_EQ(SiLabs_API_StandardToMode(&fe, api), mode) << api;
        if (mode > 0 && mode < 50) {
            EXPECT_EQ(SiLabs_API_ModeToStandard(mode), api) << mode;
        }
    }
    EXPECT_EQ(SiLabs_API_Constellation(11), SILABS_QAM256);
    EXPECT_EQ(SiLabs_API_Constellation(27), -1);
    EXPECT_EQ(SiLabs_API_CodeRate(7), 5);
    EXPECT_EQ(SiLabs_API_CodeRate(6), -1);
}

}  // namespace
