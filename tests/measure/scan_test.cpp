// Scan, plan learning and satellite test against the scene: learning a terrestrial plan keeps the
// channels that carry a signal with their kinds, the scan writes every channel's level into the
// plan, the satellite table's look-ups and texts, the most frequent orbital position, and the
// satellite test's passes.
#include "measure/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/models/si2183.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/threads.h"
#include "core/utils.h"
#include "measure/demod_cycle.h"
#include "measure/satellite_table.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "records/plan_store.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

// ---- the satellite table ---------------------------------------------------------------------------

TEST(SatelliteTable, PositionsNameTheirSatelliteOrTheirDegrees) {
    struct row {
        int32_t position;
        const char* text;
    } rows[] = {
        {192, "Astra19"},
        {-8, "Thor0"},
        {-10, "1.0W"},
        {130, "Hotbird13"},
        {11, "1.1E"},
        {-150, "Telstar12Vantage"},  // a name of 16 characters, without a terminator in its record
        {1800, "Intelsat18"},
        {0, "0.0W"},
        {INT32_MIN, "214748364.8W"},
        {INT32_MAX - 1, "214748364.6E"},
    };
    for (const auto& r : rows) EXPECT_EQ(satellite_position_text(r.position), r.text) << r.position;
}

TEST(SatelliteTable, TheLastOfTwoRowsOfOnePositionIsFound) {
    EXPECT_EQ(satellite_position_text(330), "Eutelsat33C");
    EXPECT_EQ(satellite_position_text(-950), "Intelsat30");
    EXPECT_EQ(plan_record_index(satellite_position_table.data(), kSatellitePositions, 0x7FFF), -1);
}

TEST(SatelliteTable, HasTheTablesRowsEachNamedWithinItsRecord) {
    EXPECT_EQ(satellite_position_table.size(), 205u);
    int full = 0;
    for (const auto& r : satellite_position_table) {
        const auto name = satellite_name(r);
        EXPECT_FALSE(name.empty());
        EXPECT_LE(name.size(), 16u);
        full += name.size() == 16 ? 1 : 0;
    }
    EXPECT_EQ(full, 5);
}

TEST(SatelliteTest, TheMostFrequentPositionWinsTheFirstOnTies) {
    std::vector<channel_record> c(6);
    for (auto& r : c) r.orbital_position = kOrbitalUnknown;
    int32_t value = 0;
    int count = -1;
    channel_field_mode(c.data(), 6, &value, &count);
    EXPECT_EQ(value, kOrbitalUnknown);
    EXPECT_EQ(count, 0);
    c[1].orbital_position = 130, c[2].orbital_position = 192, c[4].orbital_position = 130;
    c[5].orbital_position = 192;
    channel_field_mode(c.data(), 6, &value, &count);
    EXPECT_EQ(value, 130);
    EXPECT_EQ(count, 2);
}

TEST(SatelliteTest, TheSearchingTextGrowsItsDotsWithThePasses) {
    config.lang = LANG_SPANISH;
    EXPECT_EQ(sat_test_message(kOrbitalUnknown, 0, false), "Buscando");
    EXPECT_EQ(sat_test_message(kOrbitalUnknown, 4, false), "Buscando.");
    EXPECT_EQ(sat_test_message(kOrbitalUnknown, 7, false), "Buscando..");
    EXPECT_EQ(sat_test_message(kOrbitalUnknown, 1, true), "Buscando...");
    EXPECT_EQ(sat_test_message(192, 1, true), "Astra19");
    config.lang = LANG_ENGLISH;
}

// ---- learning and scan against the scene -----------------------------------------------------------

std::atomic<int> g_window{WINDOW_OTHER};
std::atomic<int> g_rows{-1};
std::atomic<int> g_state{-1};
std::atomic<channel_record*> g_list{nullptr};
std::shared_ptr<channel_record> g_list_held;  // what the list screen would hold
// What the save-plan window was offered.
std::mutex g_offer_lock;
std::vector<channel_record> g_offered;
std::string g_offered_name;
plan_record g_offered_plan{};  // the plan the new one takes its band and position from

// Three DVB-T carriers and a PAL one (vision carrier 1.25 MHz above its channel's lower edge).
constexpr const char* kPlanScene = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 62.0, "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 522, "level_dbuv": 55.0, "cn_db": 28.0, "mer_db": 27.5},
    {"standard": "DVB-T", "frequency_mhz": 618, "level_dbuv": 68.0, "cn_db": 32.0, "mer_db": 31.0},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 66.0, "cn_db": 42.0, "va_db": 12.0}]}})";

class ScanTest : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        load_scene(kPlanScene);
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return g_window.load(); };
        hooks.scan_set_count = [](int, int rows) { g_rows = rows; };
        hooks.scan_set_state = [](int, int state) { g_state = state; };
        hooks.scan_set_plan = [](int, std::shared_ptr<channel_record> channels, int, int) {
            g_list = channels.get();
            g_list_held = std::move(channels);
        };
        hooks.learned_plan_save = [](const plan_record& learned_on, const channel_record* channels, int count,
                                     const char* name) {
            std::lock_guard hold(g_offer_lock);
            g_offered_plan = learned_on;
            g_offered.assign(channels, channels + count);
            g_offered_name = name;
        };
        screen_link_set_hooks(hooks);
        config.band = BAND_TERRESTRIAL;
        // Channels 21 to 39 of the 8 MHz raster, every third one: four carry a signal.
        std::vector<channel_record> channels;
        for (int n : {21, 24, 27, 30, 33, 36, 39}) channels.push_back(raster_channel(n));
        install_plan(channels);
        captured_stdout([&] { boot_demodulator(); });
    }
    void TearDown() override {
        screen_link_set_hooks({});
        MeasureTest::TearDown();
    }
    static channel_record raster_channel(int n) {
        channel_record ch = terrestrial_channel(static_cast<uint32_t>(306000000 + 8000000 * n), 8000000, 0);
        snprintf(ch.name, sizeof ch.name, "C%d", n);
        return ch;
    }
};

TEST_F(ScanTest, LearningKeepsTheChannelsThatCarryASignalWithTheirKinds) {
    g_window = WINDOW_LEARNING_PLAN;
    std::vector<channel_record> learned(plan_store.current->channel_count);
    int kept = 0;
    const std::string out = captured_stdout([&] { kept = learn_channels(learned.data()); });
    EXPECT_NE(out.find("Iniciando learning 7 canales"), std::string::npos);
    EXPECT_NE(out.find("Sintonizamos C21"), std::string::npos);
    ASSERT_EQ(kept, 4);
    EXPECT_EQ(g_rows, 4);
    struct expected {
        uint32_t frequency;
        channel_kind_code kind;
    } want[] = {{474000000, CHANNEL_KIND_DIGITAL},
                {522000000, CHANNEL_KIND_DIGITAL},
                {546000000, CHANNEL_KIND_ANALOG},
                {618000000, CHANNEL_KIND_DIGITAL}};
    for (int i = 0; i < kept; ++i) {
        EXPECT_EQ(learned[static_cast<size_t>(i)].frequency, want[i].frequency) << i;
        EXPECT_EQ(learned[static_cast<size_t>(i)].kind, want[i].kind) << i;
        EXPECT_EQ(learned[static_cast<size_t>(i)].skip, 0);
    }
    // The analog/digital setting is the user's again.
    EXPECT_EQ(code_value(config.admode), 0);
}

TEST_F(ScanTest, TheLearningPlanScreenOffersTheIncludedChannelsAsAPlanOnceTheUserLeaves) {
    // A second plan of the band, the one learned on current again.
    const std::string learned_on = plan_store.current->name;
    install_plan({raster_channel(50)});
    const int other = plan_store.ter_count - 1;
    plan_set_current(other - 1);
    ASSERT_EQ(learned_on, plan_store.current->name);
    g_window = WINDOW_LEARNING_PLAN;
    g_state = -1;
    std::thread job([] { captured_stdout([] { learning_plan_screen_pass(); }); });
    for (int i = 0; i < 400 && g_state != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(g_state, 1) << "learning finished";
    ASSERT_NE(g_list.load(), nullptr);
    // The other plan becomes the current one before the user leaves (the remote side's CMD_SETPLAN):
    // the offer still carries the plan learned on.
    plan_set_current(other);
    ASSERT_NE(learned_on, plan_store.current->name);
    // The user rejects the second channel kept and leaves the screen.
    g_list.load()[1].skip = 1;
    g_window = WINDOW_LAUNCHER;
    job.join();
    std::lock_guard hold(g_offer_lock);
    EXPECT_EQ(g_offered_plan.name, learned_on);
    EXPECT_EQ(g_offered_name, "CUSTOM");
    ASSERT_EQ(g_offered.size(), 3u);
    const uint32_t expected[] = {474000000, 546000000, 618000000};
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_offered[i].id, i);
        EXPECT_EQ(g_offered[i].frequency, expected[i]);
    }
}

TEST_F(ScanTest, LearningStopsWhenItsScreenLosesTheFocus) {
    g_window = WINDOW_SPECTRUM;
    std::vector<channel_record> learned(plan_store.current->channel_count);
    int kept = -1;
    captured_stdout([&] { kept = learn_channels(learned.data()); });
    EXPECT_EQ(kept, 0);
}

TEST_F(ScanTest, TheScanWritesEveryChannelsLevelIntoThePlan) {
    // The learned plan's channels, as the save-plan window keeps them.
    g_window = WINDOW_LEARNING_PLAN;
    std::vector<channel_record> learned(plan_store.current->channel_count);
    int kept = 0;
    captured_stdout([&] { kept = learn_channels(learned.data()); });
    ASSERT_EQ(kept, 4);
    learned.resize(static_cast<size_t>(kept));
    plan_record* plan = install_plan(learned);

    g_window = WINDOW_SYSTEM_SCAN;
    int measured = 0;
    const std::string out = captured_stdout([&] { measured = scan_channels(plan, 1, 1); });
    EXPECT_EQ(measured, 4);
    EXPECT_NE(out.find("LOCK"), std::string::npos);
    EXPECT_EQ(demod_reinit, 1);
    // Digital channels: their power, C/N and MER; the analog one its vision carrier's level.
    const channel_record* scanned = plan->channels;
    EXPECT_NEAR(scanned[0].level, 620, 6);
    EXPECT_NEAR(scanned[1].level, 550, 6);
    EXPECT_NEAR(scanned[3].level, 680, 6);
    EXPECT_NEAR(scanned[2].analog_level, 660, 6);
    EXPECT_EQ(scanned[2].kind, CHANNEL_KIND_ANALOG);
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(scanned[i].kind, CHANNEL_KIND_DIGITAL) << i;
        EXPECT_EQ(scanned[i].lock, 1u) << i;
        EXPECT_GT(scanned[i].mer, 250) << i;
        EXPECT_GT(scanned[i].cn, 250) << i;
    }
}

// Learning a plan of raster channels over a scene keeps exactly the channels that carry a
// multiplex, at the level the System Scan then reads there and the scene holds: weak carriers, one
// with echoes, one of C/N 12 dB, and none of the empty channels beside strong ones.
TEST_F(ScanTest, LearningKeepsEveryMultiplexAtItsLevelAndNoEmptyNeighbour) {
    struct carrier {
        const char* standard;
        int channel;
        double level_dbuv, cn_db;
        const char* extra;
    };
    struct scene_case {
        const char* name;
        std::vector<carrier> carriers;
        std::vector<int> plan;  // raster channels learned
    } cases[] = {
        {"weak carriers of every terrestrial kind",
         {{"DVB-T", 21, 36, 30, ""},
          {"DVB-T", 24, 40, 30, ""},
          {"DVB-T", 27, 45, 30, ""},
          {"DVB-T", 30, 50, 30, ""},
          {"DVB-C", 33, 45, 33, R"(, "symbol_rate_ksps": 6900, "constellation": "256QAM")"},
          {"DVB-T2", 36, 50, 28, ""},
          {"DVB-T", 40, 48, 19.5,
           R"(, "echoes": [{"delay_us": 12.0, "level_db": -9}, {"delay_us": 41.0, "level_db": -21}])"},
          {"DVB-T", 49, 30, 12, ""}},
         {21, 22, 24, 25, 27, 28, 30, 31, 33, 34, 36, 37, 40, 41, 49, 50}},
        {"empty channels beside strong carriers",
         {{"DVB-T", 53, 70, 32, ""}, {"DVB-T", 59, 85, 35, ""}},
         {52, 53, 54, 58, 59, 60}},
    };
    for (const auto& c : cases) {
        std::string json = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [)";
        for (const carrier& k : c.carriers)
            json += std::string(&k == c.carriers.data() ? "" : ",") + R"({"standard": ")" + k.standard +
                    R"(", "frequency_mhz": )" + std::to_string(306 + 8 * k.channel) + R"(, "level_dbuv": )" +
                    std::to_string(k.level_dbuv) + R"(, "cn_db": )" + std::to_string(k.cn_db) + k.extra + "}";
        load_scene(json + "]}}");
        std::vector<channel_record> channels;
        for (int n : c.plan) channels.push_back(raster_channel(n));
        install_plan(channels);

        g_window = WINDOW_LEARNING_PLAN;
        std::vector<channel_record> learned(channels.size());
        int kept = 0;
        captured_stdout([&] { kept = learn_channels(learned.data()); });
        learned.resize(static_cast<size_t>(kept));
        plan_record* plan = install_plan(channels);
        g_window = WINDOW_SYSTEM_SCAN;
        captured_stdout([&] { scan_channels(plan, 1, 1); });

        ASSERT_EQ(kept, static_cast<int>(c.carriers.size())) << c.name;
        for (size_t i = 0; i < c.carriers.size(); ++i) {
            const carrier& k = c.carriers[i];
            const auto hz = static_cast<uint32_t>(306000000 + 8000000 * k.channel);
            EXPECT_EQ(learned[i].frequency, hz) << c.name << " " << k.channel;
            EXPECT_EQ(learned[i].kind, CHANNEL_KIND_DIGITAL) << c.name << " " << k.channel;
            EXPECT_NEAR(learned[i].level, k.level_dbuv * 10, 5) << c.name << " " << k.channel;
            const channel_record* scanned = nullptr;
            for (int r = 0; r < plan->channel_count; ++r)
                if (plan->channels[r].frequency == hz) scanned = &plan->channels[r];
            ASSERT_NE(scanned, nullptr);
            EXPECT_NEAR(learned[i].level, scanned->level, 5) << c.name << " " << k.channel;
        }
        // An empty channel beside a carrier reads no more than that carrier's noise density over
        // the whole channel: a strong neighbour must not overdrive the channel's own reading.
        for (int n : c.plan) {
            double bound = -1;
            bool empty = true;
            for (const carrier& k : c.carriers) {
                empty = empty && k.channel != n;
                if (std::abs(k.channel - n) == 1) bound = std::max(bound, k.level_dbuv - k.cn_db);
            }
            if (!empty || bound < 0) continue;
            for (int r = 0; r < plan->channel_count; ++r) {
                if (plan->channels[r].frequency != static_cast<uint32_t>(306000000 + 8000000 * n)) continue;
                EXPECT_LT(plan->channels[r].level, bound * 10 + 5) << c.name << " " << n;
            }
        }
    }
}

// A 36 dBuV carrier in the channel above an 85 dBuV one of C/N 35 dB. The scene's carrier has its
// noise, at its C/N below it per channel bandwidth, across its channel and a 300 kHz guard past each
// edge, then falling 50 dB along its mask over 300 kHz: of the guard and the fall, 337 kHz of the
// density (36.3 dBuV) lies in the band the meter sums for the weak carrier's channel, which
// therefore holds 39.1 dBuV in all. That is what the scan must read there: the weak carrier is not
// read up by the meter, the strong one's guard lifts it.
TEST_F(ScanTest, AWeakCarrierBesideAStrongOneReadsWhatTheSceneHoldsInItsChannel) {
    constexpr double kStrongDbuv = 85, kStrongCnDb = 35, kWeakDbuv = 36, kWeakCnDb = 30;
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 778, "level_dbuv": 85, "cn_db": 35},
        {"standard": "DVB-T", "frequency_mhz": 786, "level_dbuv": 36, "cn_db": 30}]}})");
    // The scene's power in the weak carrier's summed band: the carrier, its own noise, and the
    // 0.337 MHz of the strong carrier's noise density that its guard and mask put there.
    auto lin = [](double dbuv) { return std::pow(10, dbuv / 10); };
    const double spill = lin(kStrongDbuv - kStrongCnDb) * 0.337 / 8;
    const double held = 10 * std::log10(lin(kWeakDbuv) + lin(kWeakDbuv - kWeakCnDb) + spill);
    ASSERT_NEAR(10 * std::log10(spill), 36.25, 0.05);
    plan_record* plan = install_plan({raster_channel(59), raster_channel(60)});
    g_window = WINDOW_SYSTEM_SCAN;
    captured_stdout([&] { scan_channels(plan, 1, 1); });
    ASSERT_EQ(plan->channel_count, 2);
    EXPECT_NEAR(plan->channels[0].level, kStrongDbuv * 10, 5);
    EXPECT_NEAR(plan->channels[1].level, held * 10, 5);
}

// The System Scan without the demodulator holds the IF gain fixed, ranged by the power at the ADC: a
// strong neighbour's. An empty channel beside a DVB-T carrier of C/N 40 dB at 85, 65 and 45 dBuV reads
// what it holds (the floor and the share of the carrier's noise that the guard spills over its edge),
// not the ADC's floor 41 dB under the carrier; its C/N under 1 dB.
TEST_F(ScanTest, AnEmptyChannelBesideAStrongCarrierReadsItsOwnInputWithoutTheDemodulator) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 85, "cn_db": 40},
        {"standard": "DVB-T", "frequency_mhz": 506, "level_dbuv": 65, "cn_db": 40},
        {"standard": "DVB-T", "frequency_mhz": 538, "level_dbuv": 45, "cn_db": 40}]}})");
    auto lin = [](double dbuv) { return std::pow(10, dbuv / 10); };
    // The guard past the carrier's edge and the start of its mask (adjacent_channel_test.cpp).
    constexpr double kGuardShareMhz = (0.300 - 0.0137) + 0.0511;
    struct neighbour {
        int channel;
        double carrier_dbuv;
    } neighbours[] = {{20, 85}, {22, 85}, {24, 65}, {26, 65}, {28, 45}, {30, 45}};
    std::vector<channel_record> channels;
    for (const neighbour& n : neighbours) channels.push_back(raster_channel(n.channel));
    plan_record* plan = install_plan(channels);
    g_window = WINDOW_SYSTEM_SCAN;
    captured_stdout([&] { scan_channels(plan, 0, 1); });
    for (size_t i = 0; i < std::size(neighbours); ++i) {
        SCOPED_TRACE(plan->channels[i].name);
        const double held =
            10 * std::log10(lin(5) + lin(neighbours[i].carrier_dbuv - 40) * kGuardShareMhz / 8);
        EXPECT_NEAR(plan->channels[i].level, held * 10, 10);
        EXPECT_LT(plan->channels[i].cn, 10);
    }
}

// The System Scan's C/N of terrestrial and cable multiplexes, a dozen alike per case side by side at
// 85, 45 and 65 dBuV in turn (the gains of each channel start from those of the one before): each
// within 0.5 dB of the scene's, at a C/N of 3 dB as much as at 25, and under 1 dB at 0 (the noise of a single
// trace, read on the few points of a channel's guard, lets a weak multiplex's C/N wander by more).
TEST_F(ScanTest, EveryMultiplexOfAScanReadsItsCnWithoutTheDemodulator) {
    struct scan_case {
        const char* standard;
        double cn_db;
    } cases[] = {
        {R"("standard": "DVB-T")", 3},  {R"("standard": "DVB-C", "symbol_rate_ksps": 6900)", 3},
        {R"("standard": "DVB-T2")", 8}, {R"("standard": "J.83B")", 25},
        {R"("standard": "ISDB-T")", 0}, {R"("standard": "ISDB-T")", 3},
    };
    constexpr int kAlike = 12;
    constexpr int kLevels[] = {85, 45, 65};
    for (const scan_case& c : cases) {
        SCOPED_TRACE(std::string(c.standard) + ", C/N " + std::to_string(c.cn_db));
        std::string json = R"({"terrestrial": {"noise_floor_dbuv": -20, "carriers": [)";
        std::vector<channel_record> channels;
        for (int i = 0; i < kAlike; ++i) {
            const int n = 21 + 2 * i;
            char one[256];
            snprintf(one, sizeof one, R"(%s{%s, "frequency_mhz": %d, "level_dbuv": %d, "cn_db": %.1f})",
                     i ? "," : "", c.standard, 306 + 8 * n, kLevels[i % 3], c.cn_db);
            json += one;
            channels.push_back(raster_channel(n));
        }
        load_scene(json + "]}}");
        plan_record* plan = install_plan(channels);
        g_window = WINDOW_SYSTEM_SCAN;
        captured_stdout([&] { scan_channels(plan, 0, 1); });
        for (int i = 0; i < kAlike; ++i) {
            SCOPED_TRACE(std::string(plan->channels[i].name) + " at " + std::to_string(kLevels[i % 3]) +
                         " dBuV");
            if (c.cn_db < 1)
                EXPECT_LT(plan->channels[i].cn, 10);
            else
                EXPECT_NEAR(plan->channels[i].cn, c.cn_db * 10, 5);
        }
    }
}

// Multiplexes with a near echo (0.5 to 5 us at -3 to -20 dB: a ripple of 0.2 to 2 MHz across the
// band) are learned as digital channels at their level; the empty channels between them are not.
TEST_F(ScanTest, LearningKeepsMultiplexesWithANearEcho) {
    const char* standards[] = {R"("standard": "DVB-T")", R"("standard": "DVB-T2")",
                               R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"};
    struct echo {
        double delay_us, level_db;
    } echoes[] = {{0.5, -3}, {1, -3}, {1, -6}, {1, -10}, {2, -6}, {2, -10}, {3, -3}, {5, -20}};
    std::string json = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [)";
    std::vector<channel_record> channels;
    std::vector<int> carriers;
    for (const echo& e : echoes)
        for (const char* standard : standards) {
            // Every other channel from C21 on.
            const int n = 21 + 2 * static_cast<int>(carriers.size() % 24);
            char one[256];
            snprintf(
                one, sizeof one,
                R"(%s{%s, "frequency_mhz": %d, "level_dbuv": 62, "cn_db": 30, "echoes": [{"delay_us": %.1f,
                        "level_db": %.0f}]})",
                carriers.empty() ? "" : ",", standard, 306 + 8 * n, e.delay_us, e.level_db);
            json += one;
            carriers.push_back(n);
            channels.push_back(raster_channel(n));
            channels.push_back(raster_channel(n + 1));
        }
    load_scene(json + "]}}");
    install_plan(channels);
    g_window = WINDOW_LEARNING_PLAN;
    std::vector<channel_record> learned(channels.size());
    int kept = 0;
    captured_stdout([&] { kept = learn_channels(learned.data()); });
    ASSERT_EQ(kept, static_cast<int>(carriers.size()));
    for (size_t i = 0; i < carriers.size(); ++i) {
        SCOPED_TRACE(learned[i].name);
        EXPECT_EQ(learned[i].frequency, static_cast<uint32_t>(306000000 + 8000000 * carriers[i]));
        EXPECT_EQ(learned[i].kind, CHANNEL_KIND_DIGITAL);
        EXPECT_NEAR(learned[i].level, 620, 10);
    }
}

}  // namespace

namespace {

// The System Scan reads each carrier's C/N where its noise lies, whatever part of its 8 MHz channel
// the carrier fills: a 6 MHz ISDB-T and J.83 annex B carrier, a 7 MHz DVB-T one, an 8 MHz DVB-T2 one
// and a DVB-C one at 6.9 MS/s, each at C/N 30 dB.
TEST_F(ScanTest, TheScanReadsTheCnOfACarrierNarrowerThanItsChannel) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "ISDB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5},
        {"standard": "J.83B", "frequency_mhz": 506, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5},
        {"standard": "DVB-T", "frequency_mhz": 538, "bandwidth_mhz": 7, "level_dbuv": 60.0, "cn_db": 30.0,
         "mer_db": 29.5},
        {"standard": "DVB-T2", "frequency_mhz": 570, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5},
        {"standard": "DVB-C", "frequency_mhz": 602, "symbol_rate_ksps": 6900, "level_dbuv": 60.0,
         "cn_db": 30.0, "mer_db": 29.5}]}})");
    std::vector<channel_record> channels;
    for (int n : {21, 25, 29, 33, 37}) channels.push_back(raster_channel(n));
    plan_record* plan = install_plan(channels);
    g_window = WINDOW_SYSTEM_SCAN;
    captured_stdout([&] { scan_channels(plan, 1, 1); });
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(plan->channels[i].name);
        EXPECT_EQ(plan->channels[i].kind, CHANNEL_KIND_DIGITAL);
        EXPECT_NEAR(plan->channels[i].level, 600, 6);
        EXPECT_NEAR(plan->channels[i].cn, 300, 15);
    }
}

}  // namespace

namespace {

// ---- a stop during the scan's lock and settling ----------------------------------------------------

bool demodulator_locked() {
    rf_carrier carrier;
    return bench_si2183_get()->locked_carrier(&carrier);
}

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The demodulator commands of an opcode (two hex digits) that the RF bus log holds.
int demodulator_commands(const std::vector<std::string>& bus, const std::string& opcode) {
    const std::string head = "2 0x65 W " + opcode;
    return static_cast<int>(std::count_if(bus.begin(), bus.end(),
                                          [&](const std::string& line) { return line.rfind(head, 0) == 0; }));
}
// A lock call that seeks starts the demodulator's scan; one on the channel reads its ISDB-T status
// (once, or twice with its seek) while the demodulator runs ISDB-T. The level acquisition does
// neither.
constexpr const char* kScanControl = "31";
constexpr const char* kIsdbtStatus = "A4";

// The GUI thread's stop, raised as soon as the moment comes: the channel's first seek (its lock
// calls have begun) or the demodulator's lock (its settling begins). The bus log starts afresh then.
struct scan_stop {
    std::atomic<bool> raised{false};
    std::atomic<bool> at_lock{false};
    std::string bus_log;
    std::mutex lock;

    bool due() {
        return at_lock ? demodulator_locked() : demodulator_commands(lines_of(bus_log), kScanControl) > 0;
    }
    // Raises the stop when the moment has come; whether it is raised.
    bool raise_when_due() {
        std::lock_guard hold(lock);
        if (!raised && due()) {
            std::ofstream(bus_log, std::ios::trunc);
            raised = true;
        }
        return raised;
    }
};
scan_stop g_scan_stop;

// An ISDB-T channel has the longest settling (up to 175 calls 50 ms apart with three layers); with a
// MER below 5 dB it never holds still and takes all its calls, seconds past the stop's join. The
// thread's stop, raised from outside as the channel's lock calls begin or as its settling does,
// ends the scan's pass with the call under way: no further lock calls, no next channel.
TEST_F(ScanTest, AStopDuringTheLockAndSettlingOfAChannelEndsThePass) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "ISDB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 4.0,
         "layers": [{"segments": 1, "constellation": "QPSK", "code_rate": "2/3"},
                    {"segments": 6, "constellation": "16QAM", "code_rate": "3/4"},
                    {"segments": 6, "constellation": "64QAM", "code_rate": "3/4"}]},
        {"standard": "DVB-T", "frequency_mhz": 522, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5}]}})");
    g_window = WINDOW_SYSTEM_SCAN;
    g_scan_stop.bus_log = real("/var/log/bench/i2c.log");
    struct stop_case {
        const char* what;
        bool at_lock;
    } cases[] = {{"as the lock calls begin", false}, {"as the settling begins", true}};
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        plan_record* plan = install_plan({raster_channel(21), raster_channel(27)});
        // A fresh search: the demodulator's auto-cycle reaches ISDB-T on the channel's fourth call.
        demod_cycle_reset();
        captured_stdout([&] { boot_demodulator(); });
        g_scan_stop.raised = false;
        g_scan_stop.at_lock = c.at_lock;
        std::ofstream(g_scan_stop.bus_log, std::ios::trunc);
        // The thread sees the stop at its next look at the flag, however soon the moment comes.
        list_job_set_hooks({[] { return g_scan_stop.raise_when_due(); }});
        std::atomic<bool> ended{false};
        int measured = 0;
        std::string out;
        std::thread job([&] {
            out = captured_stdout([&] { measured = scan_channels(plan, 1, 1); });
            ended = true;
        });
        // And while it does not look, the stop comes all the same.
        const bool raised = wait_until([&] { return ended || g_scan_stop.raise_when_due(); });
        const uint64_t stopped_ms = monotonic_ms();
        const bool ends = wait_until([&] { return ended.load(); }, 60000);
        const uint64_t ended_ms = monotonic_ms();
        job.join();
        list_job_set_hooks({});
        ASSERT_TRUE(raised && g_scan_stop.raised && ends) << out;
        EXPECT_EQ(measured, 1) << out;
        const std::vector<std::string> bus = bench_log_lines("i2c.log");
        EXPECT_EQ(demodulator_commands(bus, kScanControl), 0) << "seeks after the stop";
        EXPECT_LE(demodulator_commands(bus, kIsdbtStatus), 2) << "lock calls after the stop";
        EXPECT_LT(ended_ms - stopped_ms, worker_join_limit_ms) << "on the test clock";
    }
}

// The settling of an ISDB-T channel lasts by the layers its lock finds, on the plan's first scan too
// (whose record knows neither the standard nor the layers yet): with a MER below 5 dB that never
// holds still, 75 calls for layer A alone, 175 for three layers, each reading the ISDB-T status.
TEST_F(ScanTest, TheSettlingOfAnIsdbtChannelLastsByTheLayersItsLockFinds) {
    struct layers_case {
        const char* layers;
        int settle_calls;
    } cases[] = {
        {R"([{"segments": 13, "constellation": "64QAM", "code_rate": "3/4"}])", 75},
        {R"([{"segments": 1, "constellation": "QPSK", "code_rate": "2/3"},
             {"segments": 6, "constellation": "16QAM", "code_rate": "3/4"},
             {"segments": 6, "constellation": "64QAM", "code_rate": "3/4"}])",
         175},
    };
    g_window = WINDOW_SYSTEM_SCAN;
    for (const layers_case& c : cases) {
        SCOPED_TRACE(c.settle_calls);
        load_scene(std::string(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
            {"standard": "ISDB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 4.0,
             "layers": )") +
                   c.layers + "}]}}");
        plan_record* plan = install_plan({raster_channel(21)});
        demod_cycle_reset();
        captured_stdout([&] { boot_demodulator(); });
        std::ofstream(real("/var/log/bench/i2c.log"), std::ios::trunc);
        const std::string out = captured_stdout([&] { scan_channels(plan, 1, 1); });
        ASSERT_NE(out.find("\nLOCK\n"), std::string::npos) << out;
        // The lock call that locks reads the status with its seek and after it.
        const int requests = demodulator_commands(bench_log_lines("i2c.log"), kIsdbtStatus);
        EXPECT_GE(requests, c.settle_calls);
        EXPECT_LE(requests, c.settle_calls + 3);
    }
}

}  // namespace
