// The remote commands on the front end and the measurements, called as the dispatch calls them:
// the remote spectrum of a replayed block against an independent double-precision DFT, the capture's
// refusals and its entries past the array, the capture beside the spectrum thread's sweeps, the plot
// reply, the channel values with their clamps, and what the tuning, gain, filter and path commands
// put on the FPGA and the tuner.
#include "remote/cmd_frontend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/models/adc_source.h"
#include "bench/models/fpga.h"
#include "bench/models/tuners.h"
#include "core/channel.h"
#include "core/config.h"
#include "frontend/ter_tuner.h"
#include "measure/analyser_thread.h"
#include "measure/analyser_view.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class FrontendCommandsTest : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        cmd_frontend_reset();
        fpga = bench_fpga_get();
    }
    void TearDown() override {
        adc_source_replay({});
        cmd_frontend_reset();
        MeasureTest::TearDown();
    }
    // Runs a handler on request data; the reply bytes (empty and refused when it returns below 0).
    int run(monitor_handler handler, uint8_t code, const std::vector<uint8_t>& data,
            std::vector<uint8_t>* reply) {
        monitor_request request{code, static_cast<uint16_t>(data.size()),
                                data.empty() ? nullptr : data.data()};
        reply->assign(4095, 0xEE);
        int n = 0;
        captured_stdout([&] { n = handler(&request, reply->data(), code); });
        reply->resize(n > 0 ? static_cast<size_t>(n) : 0);
        return n;
    }
    static std::vector<uint8_t> le16(int a, int b) {
        return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
                static_cast<uint8_t>(b >> 8)};
    }
    // The FPGA words written since the last call.
    std::vector<uint32_t> new_words() {
        auto all = fpga->words();
        std::vector<uint32_t> out(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return out;
    }
    std::shared_ptr<bench_fpga> fpga;
    size_t seen_ = 0;
};

TEST_F(FrontendCommandsTest, TheRemoteSpectrumOfAReplayedBlockIsItsPowerSpectrum) {
    // One 512-sample block of broadband noise and three tones (one off the bin grid), replayed for
    // every read. Every bin stays within some 40 dB of the strongest, where a single-precision FFT
    // is exact to far below the comparison's resolution.
    std::vector<int16_t> block(512);
    srandom(3);
    for (int n = 0; n < 512; ++n) {
        const double x = 1500 * std::cos(2 * kPi * 40 * n / 512.0) +
                         800 * std::cos(2 * kPi * 137.3 * n / 512.0 + 1) +
                         400 * std::sin(2 * kPi * 200 * n / 512.0) + (random() % 4001 - 2000);
        block[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(x));
    }
    adc_source_replay(block);
    std::vector<uint8_t> reply;
    ASSERT_EQ(run(cmd_getespectro, 0x07, le16(0, 255), &reply), 514);
    EXPECT_EQ(reply[512], 0);
    EXPECT_EQ(reply[513], 0);
    // The independent reference: a naive DFT in double precision of the same block, X[k] =
    // sum x[n] e^(+2 pi i k n / N). Entry j of the terrestrial window is bin 266 + j.
    // A bin far below the strongest (a null of the noise) is compared in linear power, within the
    // rounding of single precision relative to the block's energy.
    double strongest = 0;
    std::vector<double> exact(512);
    for (int bin = 266; bin < 512; ++bin) {
        std::complex<double> sum = 0;
        for (int n = 0; n < 512; ++n)
            sum += static_cast<double>(block[n]) * std::polar(1.0, 2 * kPi * bin * n / 512.0);
        exact[static_cast<size_t>(bin)] = std::norm(sum);
        strongest = std::max(strongest, std::norm(sum));
    }
    int compared = 0;
    for (int j = 0; j < 256; ++j) {
        const int16_t v = static_cast<int16_t>(reply[2 * j] | reply[2 * j + 1] << 8);
        const int bin = 266 + j;
        if (bin > 511) {
            EXPECT_EQ(v, 8) << "past the half band: the floor of an empty sum";
            continue;
        }
        const double power = exact[static_cast<size_t>(bin)];
        const double reference = 320 * std::log10(power);
        if (power > strongest * 1e-5) {
            EXPECT_GE(v - reference, -5.0) << j;
            EXPECT_LE(v - reference, 1.0) << j;
        } else {
            EXPECT_NEAR(std::pow(10.0, v / 320.0), power, strongest * 2e-6) << j;
        }
        ++compared;
    }
    EXPECT_EQ(compared, 246);
}

TEST_F(FrontendCommandsTest, TheCaptureRefusesBadRangesAndReadsZeroPastItsArray) {
    std::vector<uint8_t> reply;
    EXPECT_LT(run(cmd_getespectro, 0x07, le16(10, 9), &reply), 0);
    EXPECT_LT(run(cmd_getespectro, 0x07, le16(0, 1024), &reply), 0);
    EXPECT_LT(run(cmd_getespectro, 0x07, le16(1024, 1024), &reply), 0);
    adc_source_replay(std::vector<int16_t>(512, 100));
    ASSERT_EQ(run(cmd_getespectro, 0x07, le16(0, 1023), &reply), 2050);
    for (int i = 512; i < 1024; ++i) EXPECT_EQ(reply[2 * i] | reply[2 * i + 1] << 8, 0) << i;
    ASSERT_EQ(run(cmd_getespectro, 0x07, le16(255, 255), &reply), 4);
}

TEST_F(FrontendCommandsTest, ThePlotCarriesTheTraceTheReferenceAndTheSpan) {
    for (int i = 0; i < kSpectrumTracePoints; ++i) spectrum_trace[i] = static_cast<int16_t>(i * 7 - 300);
    spectrum_set_ref_level(70);
    config.span = 5;
    std::vector<uint8_t> reply;
    ASSERT_EQ(run(cmd_getplot, 0x52, {}, &reply), 533);
    EXPECT_EQ(reply[0], 8);
    EXPECT_EQ(reply[1], 1);
    for (int i = 0; i < kSpectrumTracePoints; ++i)
        EXPECT_EQ(static_cast<int16_t>(reply[2 + 2 * i] | reply[3 + 2 * i] << 8), i * 7 - 300);
    EXPECT_EQ(reply[530] | reply[531] << 8, 70);
    EXPECT_EQ(reply[532], 5);
}

// A channel whose level no pass has measured since it was tuned answers a level that no reading
// can have; its other values as they stand.
TEST(GetChannel, ALevelNotMeasuredYetGoesOutAsNoReadingCanBe) {
    channel_record ch{};
    ch.kind = CHANNEL_KIND_DIGITAL, ch.standard = STANDARD_DVB_T, ch.level = kLevelUnmeasured, ch.cn = 276;
    int32_t v[8];
    getchannel_values(ch, v);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{1, 0, -32768, 276}));
    ch.kind = CHANNEL_KIND_UNCLASSIFIED;
    getchannel_values(ch, v);
    EXPECT_EQ(v[2], -32768);
}

// A measured channel, then tuned to another one: the level and the C/N go out as no reading can be,
// digital or analog, and nothing the demodulator measured on the channel before goes out.
TEST(GetChannel, AnotherChannelTunedSendsNoValueOfTheChannelBefore) {
    channel_record t2{};
    t2.kind = CHANNEL_KIND_DIGITAL, t2.standard = STANDARD_DVB_T2, t2.lock = 1, t2.level = 583, t2.cn = 350;
    t2.ldpc_ber = 340, t2.bch_ber = 905, t2.mer = 330, t2.link_margin = 120;
    channel_record analog{};
    analog.kind = CHANNEL_KIND_ANALOG, analog.analog_level = 700, analog.analog_cn = 480;
    for (channel_record ch : {t2, analog}) {
        channel_set_frequency(ch, 546000000);
        int32_t v[8];
        getchannel_values(ch, v);
        EXPECT_EQ(v[2], kLevelUnmeasured) << "kind " << int{ch.kind};
        EXPECT_EQ(v[3], kLevelUnmeasured) << "kind " << int{ch.kind};
        EXPECT_EQ(std::vector<int32_t>(v + 4, v + 8), std::vector<int32_t>(4, 0)) << "kind " << int{ch.kind};
    }
}

TEST(GetChannel, TheValuesOfEachKindWithTheirClamps) {
    auto values = [](const channel_record& ch) {
        int32_t v[8];
        getchannel_values(ch, v);
        return std::vector<int32_t>(v, v + 8);
    };
    channel_record t2{};
    t2.kind = CHANNEL_KIND_DIGITAL, t2.standard = STANDARD_DVB_T2, t2.lock = 1, t2.level = 583, t2.cn = 276;
    t2.ldpc_ber = 340, t2.bch_ber = 905, t2.mer = 270, t2.link_margin = 350;
    EXPECT_EQ(values(t2), (std::vector<int32_t>{2, 1, 583, 276, 340, 810, 270, 300}));
    t2.link_margin = -80, t2.mer = 400, t2.ldpc_ber = 150, t2.bch_ber = 211;
    EXPECT_EQ(values(t2), (std::vector<int32_t>{2, 1, 583, 276, 210, 210, 350, -50}));
    t2.lock = 0;
    EXPECT_EQ(values(t2), (std::vector<int32_t>{2, 0, 583, 276, 0, 0, 0, 0}));

    channel_record c{};
    c.kind = CHANNEL_KIND_DIGITAL, c.standard = STANDARD_DVB_C, c.lock = 1, c.level = 660, c.cn = -358,
    c.dvbc_ber = 609, c.mer = 390;
    EXPECT_EQ(values(c), (std::vector<int32_t>{3, 1, 660, -358, 810, 0, 380, 0}));
    c.dvbc_ber = 210;
    EXPECT_EQ(values(c)[4], 210);
    c.dvbc_ber = 211;
    EXPECT_EQ(values(c)[4], 210);
    c.dvbc_ber = 212;
    EXPECT_EQ(values(c)[4], 210);
    c.dvbc_ber = 309;
    EXPECT_EQ(values(c)[4], 309);

    channel_record t{};
    t.kind = CHANNEL_KIND_DIGITAL, t.standard = STANDARD_DVB_T, t.lock = 1, t.cber = 609, t.vber = 809,
    t.mer = 10;
    EXPECT_EQ(values(t), (std::vector<int32_t>{1, 1, 0, 0, 610, 810, 30, 0}));
    t.standard = STANDARD_ANALOG;
    EXPECT_EQ(values(t)[0], 100);
    EXPECT_EQ(values(t)[6], 30);

    channel_record a{};
    a.kind = CHANNEL_KIND_ANALOG, a.analog_level = 700, a.analog_cn = 450, a.level = 1, a.cn = 2;
    EXPECT_EQ(values(a), (std::vector<int32_t>{0, 0, 700, 450, 0, 0, 0, 0}));
    channel_record other{};
    other.level = 400, other.cn = 100, other.lock = 1;
    EXPECT_EQ(values(other), (std::vector<int32_t>{100, 0, 400, 100, 0, 0, 0, 0}));
}

// Each standard's ratios go out from the fields its demodulator cycle writes (ISDB-T's layer A, the
// J.83-B pair), clamped as the others; a ratio not read yet goes out as none, not as the worst.
TEST(GetChannel, EveryStandardSendsTheRatiosItsCycleWrites) {
    struct ratio_case {
        const char* what;
        channel_standard_code standard;
        void (*set)(channel_record&);
        int32_t before, after;
    };
    const ratio_case cases[] = {
        {"ISDB-T layer A", STANDARD_ISDB_T,
         [](channel_record& c) { c.isdbt_cber[0] = 435, c.isdbt_vber[0] = 725; }, 435, 725},
        {"ISDB-T without errors", STANDARD_ISDB_T,
         [](channel_record& c) { c.isdbt_cber[0] = 899, c.isdbt_vber[0] = 1099; }, 610, 810},
        {"ISDB-T all in error", STANDARD_ISDB_T,
         [](channel_record& c) { c.isdbt_cber[0] = c.isdbt_vber[0] = 199; }, 210, 210},
        {"J.83-B", STANDARD_J83B, [](channel_record& c) { c.j83b_ber1 = 512, c.j83b_ber2 = 1099; }, 512, 810},
        {"DVB-T not read yet", STANDARD_DVB_T, [](channel_record&) {}, 0, 0},
        {"DVB-T2 not read yet", STANDARD_DVB_T2, [](channel_record&) {}, 0, 0},
        {"DVB-T", STANDARD_DVB_T, [](channel_record& c) { c.cber = 435, c.vber = 1699; }, 435, 810},
    };
    for (const ratio_case& rc : cases) {
        channel_record ch{};
        ch.kind = CHANNEL_KIND_DIGITAL, ch.standard = rc.standard, ch.lock = 1, ch.mer = 300;
        rc.set(ch);
        int32_t v[8];
        getchannel_values(ch, v);
        EXPECT_EQ(v[4], rc.before) << rc.what;
        EXPECT_EQ(v[5], rc.after) << rc.what;
    }
}

// The MER goes out within the limit the screens read it to for its standard.
TEST(GetChannel, TheMerIsClampedToTheScreensLimitOfItsStandard) {
    const struct {
        channel_standard_code standard;
        int32_t mer, sent;
    } cases[] = {
        {STANDARD_ISDB_T, 281, 281}, {STANDARD_ISDB_T, 400, 350}, {STANDARD_J83B, 371, 371},
        {STANDARD_J83B, 400, 380},   {STANDARD_DVB_S2, 281, 200}, {STANDARD_DVB_T, 20, 30},
    };
    for (const auto& c : cases) {
        channel_record ch{};
        ch.kind = CHANNEL_KIND_DIGITAL, ch.standard = c.standard, ch.lock = 1, ch.mer = c.mer;
        int32_t v[8];
        getchannel_values(ch, v);
        EXPECT_EQ(v[6], c.sent) << code_value(c.standard) << " MER " << c.mer;
    }
}

TEST_F(FrontendCommandsTest, FilterPathAndGainsReachTheFpgaAndTheTuner) {
    std::vector<uint8_t> reply;
    new_words();
    ASSERT_EQ(run(cmd_setfilter, 0x03, {3}, &reply), 0);
    EXPECT_EQ(new_words(), (std::vector<uint32_t>{0x04000002}));
    EXPECT_EQ(code_value(config.band), 0);
    ASSERT_EQ(run(cmd_setgainpath, 0x04, {1}, &reply), 0);
    EXPECT_EQ(new_words(), (std::vector<uint32_t>{0x0300000A}));
    ASSERT_EQ(run(cmd_setgainpath, 0x04, {7}, &reply), 0);  // index AND 3
    EXPECT_EQ(new_words(), (std::vector<uint32_t>{0x03000001}));

    // Tuning opens the tuner on its first use, in the level mode, with the gain set.
    ASSERT_EQ(run(cmd_setfreq, 0x01, {0x80, 0xE3, 0x40, 0x1C}, &reply), 0);  // 474000000 Hz
    auto tuner = bench_ter_tuner_get();
    EXPECT_EQ(tuner->lo_hz(), 474000000 + 6000000);
    int codes[4];
    tuner->gain_codes_now(codes);
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{2, 70, 2, 4}));
    ASSERT_EQ(run(cmd_setagc1, 0x12, {9}, &reply), 0);
    ASSERT_EQ(run(cmd_setagc2, 0x02, {100}, &reply), 0);
    ASSERT_EQ(run(cmd_setgainif, 0x0a, {3}, &reply), 0);
    new_words();
    ASSERT_EQ(run(cmd_setpostamp, 0x0c, {0x56}, &reply), 0);
    EXPECT_EQ(new_words(), (std::vector<uint32_t>{0x12000051}));
    tuner->gain_codes_now(codes);
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{9, 100, 3, 6}));
    ASSERT_EQ(run(cmd_getpwr, 0x05, {}, &reply), 2);
    int level = 0;
    ter_tuner_rf_level(0, &level);
    EXPECT_EQ(reply[0] << 8 | reply[1], level);

    ASSERT_EQ(run(cmd_init_freescale, 0x11, {}, &reply), 0);
    EXPECT_EQ(tuner->lo_hz(), 626000000 + 6000000);
    tuner->gain_codes_now(codes);
    EXPECT_EQ(std::vector<int>(codes, codes + 4), (std::vector<int>{2, 70, 2, 4}));

    // The satellite filter moves the commands to the satellite tuner's path.
    ASSERT_EQ(run(cmd_setfilter, 0x03, {0}, &reply), 0);
    EXPECT_EQ(code_value(config.band), 1);
    ASSERT_EQ(run(cmd_getpwr, 0x05, {}, &reply), 2);
    EXPECT_EQ(reply[0] | reply[1], 0);
    new_words();
    ASSERT_EQ(run(cmd_setagc2, 0x02, {5}, &reply), 0);
    EXPECT_EQ(new_words(), (std::vector<uint32_t>{0x13000051}));
    ASSERT_EQ(run(cmd_setfreq, 0x01, {0x00, 0x2F, 0x15, 0x60}, &reply), 0);  // 1612000000 Hz
    EXPECT_EQ(bench_stv6110_get()->tuned_khz(), 1612000);
    ASSERT_EQ(run(cmd_getrfpwr, 0x18, {}, &reply), 2);
    EXPECT_EQ(static_cast<int16_t>(reply[0] | reply[1] << 8), -360);
}

}  // namespace

namespace {

// The remote capture has buffers and a plan of its own: it runs beside the spectrum thread's sweeps,
// which replace their buffers and plan with every change of span, without either disturbing the
// other (the sanitizer build reads every access).
TEST_F(FrontendCommandsTest, TheRemoteCaptureRunsBesideTheSpectrumThreadsSweeps) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30}]}})");
    screen_link_hooks hooks{};
    hooks.focused_window = [] { return int{WINDOW_SPECTRUM}; };
    screen_link_set_hooks(hooks);
    current_channel.frequency = 474000000;
    current_channel.bandwidth = 8000000;
    current_channel.kind = CHANNEL_KIND_DIGITAL;
    spectrum_thread_reset();
    captured_stdout([] { spectrum_thread_begin(&current_channel); });
    std::atomic<bool> done{false};
    std::thread sweeps([&] {
        // Spans of every FFT size of the table: 512, 128 and the full span's 128 points.
        for (int pass = 0; !done; ++pass) {
            config.span = pass % 3 == 0 ? 0 : pass % 3 == 1 ? 4 : 7;
            spectrum_thread_pass();
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 40; ++i) {
        monitor_request request{0x07, 4, nullptr};
        const std::vector<uint8_t> range = le16(0, 255);
        request.data = range.data();
        std::vector<uint8_t> reply(4095);
        EXPECT_EQ(cmd_getespectro(&request, reply.data(), 0x07), 514);
    }
    done = true;
    sweeps.join();
    testing::internal::GetCapturedStdout();
    screen_link_set_hooks({});
}

}  // namespace
