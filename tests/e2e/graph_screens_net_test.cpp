// The graph and list screens of a running QV7 against a scene of its own, read off the screen as
// drawn through the bench's "screen" request and moved only with qv7-bench keys: the spectrum of
// the tuned carrier with its bandwidth lines, following the span and the reference level; the echo
// trace with the scene's echoes at their delays; the constellation whole and one quadrant magnified;
// and the System Scan's bars at the scene's carriers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/plan_record.h"
#include "records/plan_store.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

// Channel 21 (474 MHz) with two echoes, 22 and 23 beside it, an analog channel 30.
constexpr const char* kScene = R"({"name": "graph screens", "seed": 7,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "bandwidth_mhz": 8, "constellation": "64QAM",
     "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K", "level_dbuv": 65.0, "cn_db": 32.0,
     "mer_db": 31.0, "echoes": [{"delay_us": 10.0, "level_db": -6}, {"delay_us": 30.0, "level_db": -12}]},
    {"standard": "DVB-T", "frequency_mhz": 482, "constellation": "64QAM", "level_dbuv": 69.0,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 490, "constellation": "64QAM", "level_dbuv": 50.0,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 69.0, "cn_db": 42.0, "va_db": 12.0}]}})";

// CCIR plan indices.
constexpr int kCh21 = 51;
// The home screen's entries.
constexpr int kHome = -1, kSpectrum = 1, kSystemScan = 3, kLearningPlan = 5, kConstellation = 6, kEchoes = 7;
// Span settings.
constexpr int kSpan50MHz = 3, kSpan100MHz = 4;

// The plot: the trace's point 0 at x 132, its middle at x 264, 210 pixels for the window's 50 dB at
// 10 dB a division.
constexpr int kPlotX = 132, kMiddle = 264;
constexpr double kPixelsPerDb = 210.0 / 50;

class GraphScreensE2ETest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    GraphScreensE2ETest() { test_clock_ = true; }
    void TearDown() override {
        unsetenv("QV7_SCENE");
        QV7ProcessTest::TearDown();
    }
    // Starts QV7 on a scene (the graph screens' by default) as last stopped on a screen (kHome: none)
    // at channel 21 of CCIR, after a change of the stored configuration; waits for the screen.
    void start_on(int item, const std::string& name, const char* scene = kScene,
                  const std::function<void(config_record&)>& change = {}) {
        set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
        std::ofstream(real("/tmp/scene.json")) << scene;
        setenv("QV7_SCENE", real("/tmp/scene.json").c_str(), 1);
        config_record stored{};
        config_defaults(&stored);
        stored.start_screen = item;
        stored.band = BAND_TERRESTRIAL;
        stored.mode = MODE_CHANNEL;
        stored.plan = 0;  // CCIR
        snprintf(stored.ter_plan_name, sizeof stored.ter_plan_name, "%s", "CCIR");
        stored.ter_channel = kCh21;
        stored.ter_frequency = 474000000;
        stored.span = kSpan50MHz;
        stored.dbdiv = 1;  // 10 dB/div
        stored.spect_reflev = 0;
        stored.zoom_constellation = 0;
        stored.qprofile = 8;  // Standard
        stored.lang = LANG_ENGLISH;
        stored.units = UNITS_DBUV;
        if (change) change(stored);
        ASSERT_EQ(config_save(&stored), 1);
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing(name));
    }
    // Keeps a shot to look at under the build's gui-shots folder.
    void keep_shot(const std::string& name) { keep_qv7_shot(root_, name); }
};

// The mean height of the trace's points from one x to another (both included).
double mean_height(const shown_screen& s, int x1, int x2) {
    const std::vector<int> trace = s.numbers("trace");
    if (trace.size() < 264) return -1;
    const int from = x1 - kPlotX, to = x2 - kPlotX;
    return std::accumulate(trace.begin() + from, trace.begin() + to + 1, 0.0) / (to - from + 1);
}

// The trace's carrier stands between the bandwidth lines, well above the plot outside them.
bool carrier_between_lines(const shown_screen& s) {
    const int left = s.number("band", 0), right = s.number("band", 1);
    if (left < 0 || right < 0) return false;
    const double inside = mean_height(s, left + 3, right - 3);
    // Channels 22 and 23 lie to the right: the plot left of the lines shows the floor.
    const double outside = mean_height(s, kPlotX, left - 10);
    return inside - outside > 15 * kPixelsPerDb;
}

TEST_F(GraphScreensE2ETest, TheSpectrumShowsTheCarrierBetweenItsLinesAndFollowsTheSpanAndTheReference) {
    ASSERT_NO_FATAL_FAILURE(start_on(kSpectrum, "Spectrum"));
    // 8 MHz of a 50 MHz span: 21 points either side of the middle.
    // The trace read is the one the thread rescaled last, the marks those of the last draw: wait
    // for a draw of a sweep that shows the carrier.
    auto marker_on_trace = [](const shown_screen& s) {
        const std::vector<int> trace = s.numbers("trace");
        return trace.size() == 264 &&
               s.number("centre", 1) == 235 - *std::max_element(trace.begin() + 130, trace.begin() + 135);
    };
    shown_screen s =
        showing([&](const shown_screen& s) { return carrier_between_lines(s) && marker_on_trace(s); });
    ASSERT_TRUE(carrier_between_lines(s)) << s.marks["trace"];
    EXPECT_NE(s.header[0].find("21"), std::string::npos) << s.header[0];
    EXPECT_EQ(s.number("span"), kSpan50MHz);
    EXPECT_EQ(s.numbers("band"), (std::vector<int>{kMiddle - 21, kMiddle + 21}));
    // The centre marker sits on the trace's highest point around the middle.
    EXPECT_EQ(s.number("centre", 0), kMiddle);
    EXPECT_TRUE(marker_on_trace(s)) << s.marks["centre"];
    EXPECT_EQ(s.number("audio", 0), -1);  // a digital channel has no sound carrier
    EXPECT_EQ(s.cells.count("Pwr"), 1u);
    keep_shot("e2e-spectrum");

    // OK widens the span to 100 MHz: the lines close in, the carrier narrows.
    keys("OK");
    s = showing(
        [](const shown_screen& s) { return s.number("span") == kSpan100MHz && carrier_between_lines(s); });
    EXPECT_EQ(s.numbers("band"), (std::vector<int>{kMiddle - 10, kMiddle + 10}));
    EXPECT_TRUE(carrier_between_lines(s)) << s.marks["trace"];
    // BACK narrows it again.
    keys("BACK");
    s = showing(
        [](const shown_screen& s) { return s.number("span") == kSpan50MHz && carrier_between_lines(s); });
    EXPECT_EQ(s.numbers("band"), (std::vector<int>{kMiddle - 21, kMiddle + 21}));

    // The automatic reference: the scale's top carries the "A" mark and is the reference rounded up
    // to a division.
    s = showing([](const shown_screen& s) { return s.number("auto") == 1 && s.number("ref") > 0; });
    const int ref = s.number("ref");
    const int top = (ref + 9) / 10 * 10;
    EXPECT_EQ(s.numbers("scale"), (std::vector<int>{top - 50, top})) << ref;
    const double carrier = mean_height(s, kMiddle - 15, kMiddle + 15);
    // UP fixes the reference 10 dB higher: the scale moves up a division, the carrier down by as much.
    // (The scale moves with the key; the trace follows with the spectrum thread's next passes.)
    keys("UP");
    s = showing([&](const shown_screen& s) {
        return s.number("auto") == 0 && s.number("scale", 1) == top + 10 && carrier_between_lines(s) &&
               std::abs(mean_height(s, kMiddle - 15, kMiddle + 15) - (carrier - 10 * kPixelsPerDb)) <
                   4 * kPixelsPerDb;
    });
    EXPECT_EQ(s.numbers("scale"), (std::vector<int>{top - 40, top + 10})) << s.number("ref");
    EXPECT_NEAR(mean_height(s, kMiddle - 15, kMiddle + 15), carrier - 10 * kPixelsPerDb, 4 * kPixelsPerDb);
    // DOWN twice: a division below where it started, the carrier higher.
    keys("DOWN DOWN");
    s = showing([&](const shown_screen& s) { return s.number("scale", 1) == top - 10; });
    EXPECT_EQ(s.numbers("scale"), (std::vector<int>{top - 60, top - 10}));
    EXPECT_EQ(s.number("auto"), 0);
}

// The point at which the Echoes screen draws a delay: 219 points after the main path (point 44)
// span the axis, which ends at the guard interval, at most 156 us (or the whole kilometres light
// travels in it, 0.3 km a microsecond).
double echo_point(double delay_us, double axis_span_us) {
    return 44 + delay_us * 219 / axis_span_us;
}

TEST_F(GraphScreensE2ETest, TheEchoTraceShowsTheScenesEchoesAtTheirDelays) {
    ASSERT_NO_FATAL_FAILURE(start_on(kEchoes, "Echoes"));
    // The guard interval of 1/4 at 8K lasts 224 us: the axis stops at its 156 us.
    const shown_screen s = showing([](const shown_screen& s) {
        return s.cells.count("Num.Echoes") && s.cells.at("Num.Echoes").number() == 2;
    });
    ASSERT_EQ(s.cells.count("Num.Echoes"), 1u);
    EXPECT_EQ(s.cells.at("Num.Echoes").number(), 2);
    EXPECT_EQ(s.number("axis"), 156);
    EXPECT_EQ(s.marks.at("unit"), "µs");
    EXPECT_EQ(s.numbers("window"), (std::vector<int>{-25, 0}));
    const std::vector<int> trace = s.numbers("trace");
    ASSERT_EQ(trace.size(), 264u);
    // The main path at point 44 at the top of the window; each echo at the point of its delay on
    // the axis, as high as its ripple's depth on the power spectrum below the main path
    // (a / (1 + the sum of a^2) in amplitude).
    EXPECT_EQ(std::max_element(trace.begin(), trace.end()) - trace.begin(), 44);
    struct echo {
        double delay_us, amplitude;
    };
    const double a = std::pow(10.0, -6 / 20.0), b = std::pow(10.0, -12 / 20.0);
    for (const echo e : {echo{10, a}, echo{30, b}}) {
        const int expected = static_cast<int>(std::lround(echo_point(e.delay_us, 156)));
        const auto peak = std::max_element(trace.begin() + expected - 3, trace.begin() + expected + 4);
        EXPECT_NEAR(peak - trace.begin(), echo_point(e.delay_us, 156), 1.0) << e.delay_us;
        const double depth_db = 20 * std::log10(e.amplitude / (1 + a * a + b * b));
        EXPECT_NEAR(*peak, (25 + depth_db) * 210 / 25, 2.5 * 210 / 25) << e.delay_us;
    }
    // Away from the main path and the echoes the trace keeps to the bottom of the window.
    EXPECT_LT(*std::max_element(trace.begin() + 100, trace.end()), 210 / 25 * 10);
    keep_shot("e2e-echoes");
}

TEST_F(GraphScreensE2ETest, EveryEchoTheGuardIntervalHoldsIsDrawnAtItsDelayAndCounted) {
    // One echo at a time in a guard interval of 112 us (8K, 1/8), on the delay and the distance axis.
    struct {
        double delay_us;
        bool km;
    } cases[] = {{3.5, false}, {10, false}, {20, false}, {41, false}, {60, false}, {10, true}, {60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.delay_us) + (c.km ? " us in km" : " us"));
        const std::string scene = R"({"name": "one echo", "seed": 5, "terrestrial": {"noise_floor_dbuv": 5,
          "carriers": [{"standard": "DVB-T", "frequency_mhz": 474, "bandwidth_mhz": 8,
          "constellation": "64QAM", "code_rate": "2/3", "guard_interval": "1/8", "fft": "8K",
          "level_dbuv": 62.0, "cn_db": 32.0, "mer_db": 31.0,
          "echoes": [{"delay_us": )" +
                                  std::to_string(c.delay_us) + R"(, "level_db": -6}]}]}})";
        ASSERT_NO_FATAL_FAILURE(start_on(kEchoes, "Echoes", scene.c_str(), [&](config_record& r) {
            r.echo_units = c.km ? ECHO_UNITS_KM : ECHO_UNITS_US;
        }));
        const shown_screen s = showing([](const shown_screen& s) {
            return s.cells.count("Num.Echoes") && s.cells.at("Num.Echoes").number() >= 1;
        });
        ASSERT_EQ(s.cells.count("Num.Echoes"), 1u);
        EXPECT_EQ(s.cells.at("Num.Echoes").number(), 1);
        // The carrier's level, as Channel Info reads it.
        ASSERT_EQ(s.cells.count("Pwr"), 1u);
        EXPECT_NEAR(s.cells.at("Pwr").number(), 62.0, 0.6);
        // 112 us, or 33 km (33.6 km down to a whole kilometre: 110 us).
        EXPECT_EQ(s.number("axis"), c.km ? 33 : 112);
        EXPECT_EQ(s.marks.at("unit"), c.km ? "km" : "µs");
        const double span_us = c.km ? 110 : 112;
        const std::vector<int> trace = s.numbers("trace");
        ASSERT_EQ(trace.size(), 264u);
        const int expected = static_cast<int>(std::lround(echo_point(c.delay_us, span_us)));
        const auto peak = std::max_element(trace.begin() + expected - 3, trace.begin() + expected + 4);
        EXPECT_NEAR(peak - trace.begin(), echo_point(c.delay_us, span_us), 1.0);
        // It stands well above the bottom, the only thing beside the main path that does.
        EXPECT_GT(*peak, 210 / 25 * 10);
        for (int i = 52; i < 264; ++i) {
            if (std::abs(i - expected) <= 3) continue;
            EXPECT_LT(trace[static_cast<size_t>(i)], 210 / 25 * 8) << i;
        }
        ASSERT_TRUE(wait_answering());
        EXPECT_EQ(quit_qv7(), 0);
    }
}

// Where the dots of a zoom setting lie, and the keys that choose it on the "Setup" menu (its Zoom
// row the third that takes the focus on the terrestrial band; the menu keeps its row, the list its
// option).
struct zoom_case {
    const char* keys;
    int zoom;
    int left, top, right, bottom;  // the box of the 64QAM lattice's dots
    double share;                  // of the points drawn
};

// The dots' box within a few pixels of the lattice's (the scene's MER spreads them) and the share
// of the points drawn.
bool dots_as(const shown_screen& s, const zoom_case& c) {
    const std::vector<int> box = s.numbers("box");
    const double points = s.number("count") / 2.0;
    return s.number("zoom") == c.zoom && box.size() == 4 && std::abs(box[0] - c.left) <= 12 &&
           std::abs(box[1] - c.top) <= 12 && std::abs(box[2] - c.right) <= 12 &&
           std::abs(box[3] - c.bottom) <= 12 && std::abs(s.number("dots") / points - c.share) < 0.1;
}

TEST_F(GraphScreensE2ETest, TheConstellationShowsThePointsWholeOrOneQuadrantMagnified) {
    // The lattice's levels run from -100 to 101 (I and Q); the whole constellation at 192 / 256 a
    // unit around (294, 131); a quadrant at 384 / 256 from the plot's corner nearest the centre.
    const zoom_case cases[] = {
        {"", 0, 219, 55, 369, 206, 1.0},
        {"END DOWN DOWN DOWN OK DOWN OK BACK", 1, 240, 76, 370, 205, 0.25},  // I < 0, Q > 0 from (390, 227)
        {"END OK DOWN DOWN DOWN OK BACK", 4, 220, 54, 350, 185, 0.25},       // I > 0, Q < 0 from (198, 35)
        {"END OK UP UP UP UP OK BACK", 0, 219, 55, 369, 206, 1.0},
    };
    ASSERT_NO_FATAL_FAILURE(start_on(kConstellation, "Constellation"));
    for (const zoom_case& c : cases) {
        if (*c.keys) keys(c.keys);
        const shown_screen s = showing([&](const shown_screen& s) { return dots_as(s, c); });
        EXPECT_TRUE(dots_as(s, c)) << c.zoom << ": zoom " << s.number("zoom") << " box "
                                   << (s.marks.count("box") ? s.marks.at("box") : "") << " dots "
                                   << s.number("dots") << " of " << s.number("count") / 2;
        if (c.zoom == 1) keep_shot("e2e-constellation-zoom1");
    }
    keep_shot("e2e-constellation");
}

// The bar of a channel on the chart (its height, -1 when it has none).
struct shown_bar {
    int height = -1, verdict = -2;
};
std::map<long, shown_bar> bars_by_khz(const shown_screen& s) {
    std::map<long, shown_bar> bars;
    std::stringstream in(s.marks.count("bars") ? s.marks.at("bars") : "");
    for (std::string bar; std::getline(in, bar, '|');) {
        int row = 0, height = 0, verdict = 0;
        long khz = 0;
        if (sscanf(bar.c_str(), "%d:%d:%d:%ld", &row, &height, &verdict, &khz) == 4)
            bars[khz] = {height, verdict};
    }
    return bars;
}

// The scan of a plan of a hundred channels, a second or so each (loaded CI machines: more).
constexpr int kScanWaitMs = 240000;

TEST_F(GraphScreensE2ETest, TheSystemScanDrawsTheScenesCarriersAsBarsAsHighAsTheirLevels) {
    ASSERT_NO_FATAL_FAILURE(start_on(kSystemScan, "System Scan"));
    // Channel 30 is drawn by its vision carrier; 498 MHz and 650 MHz hold none of the scene's.
    const long kCh30 = 546000, kEmpty = 498000, kFar = 650000;
    auto measured = [&](const shown_screen& s) {
        std::map<long, shown_bar> bars = bars_by_khz(s);
        for (long khz : {474000L, 482000L, 490000L, kCh30, kEmpty})
            if (bars[khz].height < 0) return false;
        return bars[474000].height > 0 && bars[482000].height > 0 && bars[490000].height > 0 &&
               bars[kCh30].height > 0 && s.number("progress") > 62;
    };
    shown_screen s = showing(measured, kScanWaitMs);
    ASSERT_TRUE(measured(s)) << s.marks["progress"] << " " << s.marks["bars"];
    // Every row of the plan on one page; the automatic scale runs from the highest level (69 dBuV)
    // rounded up to 70 dBuV, 50 dB down.
    EXPECT_EQ(s.number("rows"), 100);
    EXPECT_EQ(s.numbers("chart"), (std::vector<int>{200, 700}));
    std::map<long, shown_bar> bars = bars_by_khz(s);
    auto height_of = [](double dbuv) { return 105 * (dbuv * 10 - 200) / 500; };
    EXPECT_NEAR(bars[474000].height, height_of(65), 4);
    EXPECT_NEAR(bars[482000].height, height_of(69), 4);
    EXPECT_NEAR(bars[490000].height, height_of(50), 4);
    EXPECT_NEAR(bars[kCh30].height, height_of(69), 4);
    EXPECT_EQ(bars[kEmpty].height, 0);
    EXPECT_EQ(bars[kFar].height, 0);
    // The strong carrier is good, an empty channel bad.
    EXPECT_EQ(bars[482000].verdict, 0);
    EXPECT_EQ(bars[kEmpty].verdict, 2);
    keep_shot("e2e-system-scan");

    // RIGHT selects the next row and its header; OK shows its MER and BER instead.
    EXPECT_EQ(s.number("selected"), 0);
    keys("RIGHT");
    s = showing([](const shown_screen& s) { return s.number("selected") == 1; });
    EXPECT_EQ(s.number("selected"), 1);
    keys("OK");
    s = showing([](const shown_screen& s) { return s.number("detail") == 1; });
    EXPECT_EQ(s.number("detail"), 1);
}

// Three digital carriers without echoes (a carrier's echoes ripple its spectrum as a noise band's
// would, and the learning cannot tell it apart from one) and an analog channel 30.
constexpr const char* kLearningScene = R"({"name": "learning", "seed": 11,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 62.0,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 482, "constellation": "64QAM", "level_dbuv": 70.0,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 618, "constellation": "64QAM", "level_dbuv": 66.0,
     "cn_db": 32.0, "mer_db": 31.0},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 68.0, "cn_db": 42.0, "va_db": 12.0}]}})";

TEST_F(GraphScreensE2ETest, LearningCountsTheScenesChannelsAndOffersThemAsAPlanOnLeaving) {
    ASSERT_NO_FATAL_FAILURE(start_on(kHome, "HOME", kLearningScene));
    keys("DOWN DOWN DOWN DOWN DOWN");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.item == kLearningPlan; }).item, kLearningPlan);
    keys("OK");
    // While it runs the box counts the channels found: the analog one lies between the digital ones.
    auto counted = [](const shown_screen& s) {
        return s.number("state") == 0 && s.numbers("learned") == std::vector<int>{3, 1};
    };
    shown_screen s = showing(counted, kScanWaitMs);
    ASSERT_TRUE(counted(s)) << s.marks["progress"] << " learned " << s.marks["learned"] << " "
                            << s.marks["bars"];
    EXPECT_EQ(s.number("progress", 1), 100);  // every channel of CCIR
    keep_shot("e2e-learning-plan");

    // At its end "Done" and no box once drawn (the state word is the record's, the counts those of
    // the last draw); a row for each channel found, the last one selected.
    auto done = [](const shown_screen& s) {
        return s.number("state") == 1 && s.numbers("learned") == std::vector<int>{-1, -1};
    };
    s = showing(done, kScanWaitMs);
    ASSERT_TRUE(done(s)) << s.marks["state"] << " learned " << s.marks["learned"];
    EXPECT_EQ(s.number("rows"), 4);
    EXPECT_EQ(s.number("selected"), 3);
    std::map<long, shown_bar> bars = bars_by_khz(s);
    for (long khz : {474000L, 482000L, 546000L, 618000L}) EXPECT_GT(bars[khz].height, 0) << khz;

    // OK on the selected channel (618 MHz, the last found) opens "Channel": its second option
    // rejects it, and its bar goes.
    keys("OK");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.kind != kLearningPlan; }).name, "Channel");
    keys("DOWN OK");
    s = showing(
        [](const shown_screen& s) { return s.name == "Learning Plan" && bars_by_khz(s).count(618000) == 0; });
    EXPECT_EQ(bars_by_khz(s).count(618000), 0u) << s.marks["bars"];
    EXPECT_EQ(s.number("rows"), 4);

    // Leaving offers the included channels as a plan; OK stores it as the first custom plan.
    keys("BACK");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.name == "SAVING PLAN"; }).name, "SAVING PLAN");
    keep_shot("e2e-learning-plan-save");
    keys("OK");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.name == "HOME"; }).name, "HOME");
    std::string stored, files;
    for (const auto& entry : std::filesystem::directory_iterator(real("/usr/share/plans/user"))) {
        const std::string file = entry.path().filename();
        files += file + " ";
        if (file.find("CUSTOM") != std::string::npos) stored = file;
    }
    ASSERT_FALSE(stored.empty()) << files;
    const std::unique_ptr<plan_record, void (*)(plan_record*)> plan(
        plan_file_load(("/usr/share/plans/user/" + stored).c_str()), plan_free);
    ASSERT_TRUE(plan);
    std::vector<long> khz;
    for (int i = 0; i < plan->channel_count; ++i) khz.push_back(plan->channels[i].frequency / 1000);
    EXPECT_EQ(khz, (std::vector<long>{474000, 482000, 546000}));
}

}  // namespace
