// What a field engineer reads on a running QV7 (the bench's default scene), driven only with
// qv7-bench keys: the German main Setup menu at its quality-profile row as its kept reference
// shows it, the Channel Info header's "CH 21" from the plan's "CH21", the unit line tuning by
// frequency clear of the first measurement row, the selected row's option button on the
// highlight bar, a satellite channel selector's check mark clear of its channel, and a long
// network name received from the air cut before the level bar and the plots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/e2e/mux1_home.h"
#include "tests/e2e/stored_start.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"

namespace {

constexpr int kItemChannelInfo = 0, kItemSatelliteTest = 4;
constexpr int kWidth = 400, kHeight = 240, kTitleHeight = 22;

const uint8_t* at(const std::vector<uint8_t>& rgb, int x, int y) {
    return &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
}
bool orange(const uint8_t* p) {
    return p[0] > 200 && p[1] > 130 && p[1] < 190 && p[2] < 60;
}
bool white(const uint8_t* p) {
    return p[0] > 215 && p[1] > 215 && p[2] > 215;
}
// The pixels below the title bar that differ from a kept reference by more than 8 in a channel.
int mismatches_below_title(const std::vector<uint8_t>& shot, const std::vector<uint8_t>& reference) {
    if (shot.size() != reference.size() || shot.size() != kWidth * kHeight * 3) return -1;
    int n = 0;
    for (size_t i = static_cast<size_t>(kTitleHeight) * kWidth * 3; i < shot.size(); i += 3)
        n += std::abs(shot[i] - reference[i]) > 8 || std::abs(shot[i + 1] - reference[i + 1]) > 8 ||
             std::abs(shot[i + 2] - reference[i + 2]) > 8;
    return n;
}

class ScreensReadingE2ETest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    ScreensReadingE2ETest() { test_clock_ = true; }
    void start(int start_screen, const std::function<void(config_record&)>& adjust,
               const std::string& shown) {
        ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), start_screen, 474000000, adjust));
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing(shown));
    }
    std::vector<uint8_t> shot() { return qv7_shot_rgb(root_); }
};

TEST_F(ScreensReadingE2ETest, TheGermanSetupMenuShowsEveryValueBesideItsLabel) {
    start(
        -1,
        [](config_record& c) {
            c.lang = LANG_GERMAN;
            c.qprofile = 2;  // SMATV: the longest German name
        },
        "START");
    keys("END DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN");
    const std::vector<uint8_t> reference = reference_rgb("setup-de");
    ASSERT_FALSE(reference.empty());
    int differing = -1;
    wait_until([&] { return (differing = mismatches_below_title(shot(), reference)) == 0; });
    keep_qv7_shot(root_, "e2e-setup-de");
    EXPECT_EQ(differing, 0)
        << "the menu at \"Qualitätsprofile\" differs from tests/gui/references/setup-de.png";
}

TEST_F(ScreensReadingE2ETest, ChannelInfoNamesTheChannelOnceAndKeepsTheUnitLineClear) {
    start(kItemChannelInfo, {}, "Channel Info");
    EXPECT_EQ(showing([](const shown_screen& s) { return s.header[0] == "CH 21"; }).header[0], "CH 21")
        << "the plan names the channel CH21";
    // The Setup menu: its first row selected, the option button dark on the orange bar.
    keys("END");
    ASSERT_TRUE(showing("Setup"));
    std::vector<uint8_t> rgb = shot();
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
    int off_bar = 0;
    for (int y = 40; y < 68; ++y)
        for (int x = 42 + 316 - 26; x < 42 + 316 - 10; ++x) off_bar += !orange(at(rgb, x, y));
    EXPECT_GT(off_bar, 40) << "the option button is lost in the bar";
    // Tuning (the fourth enabled row) to frequency, back to the screen.
    keys("DOWN DOWN DOWN OK BACK");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.header[1].rfind("MHz", 0) == 0; })
                  .header[1]
                  .substr(0, 3),
              "MHz");
    // The frequency's first measurement draws the cells (until then the channel has no kind).
    ASSERT_FALSE(showing([](const shown_screen& s) {
                     return s.name == "Channel Info" && !s.cells.empty();
                 }).cells.empty())
        << "no cells drawn";
    // Between the unit line (from y 59) and the first row of cells, a dark row across the column.
    std::string rows;
    wait_until([&] {
        rgb = shot();
        if (rgb.size() != static_cast<size_t>(kWidth * kHeight * 3)) return false;
        rows.clear();
        for (int y = 59; y <= 100; ++y) {
            bool inked = false;
            for (int x = 10; x <= 217 && !inked; ++x) {
                const uint8_t* p = at(rgb, x, y);
                inked = p[0] + p[1] + p[2] > 120;
            }
            rows += inked ? '#' : '.';
        }
        return rows.find("#...") != std::string::npos;
    });
    keep_qv7_shot(root_, "e2e-channel-info-by-frequency");
    const size_t header_end = rows.find('.', rows.find('#')), cells = rows.find('#', header_end);
    ASSERT_NE(cells, std::string::npos) << rows;
    EXPECT_GE(cells - header_end, 3u) << "the unit line sits on the first row: " << rows;
}

TEST_F(ScreensReadingE2ETest, ASatelliteChannelSelectorsCheckMarkKeepsOffTheChannel) {
    start(
        kItemSatelliteTest,
        [](config_record& c) {
            c.band = BAND_SATELLITE;
            c.sat_plan = 1;
            snprintf(c.sat_plan_name, sizeof c.sat_plan_name, "%s", "Astra19");
            c.sat_frequency = 11362000;
            c.pol_filter = POL_FILTER_ALL;
            c.sat_freq_display = SAT_DISPLAY_REAL;  // real frequencies: the longest channel texts
        },
        "Satellite Test");
    // Setup: Powering, DiSEqC, SCR, Ref. Level, # Channels; open the list, then CH01's selector and
    // move the highlight off the channel it holds.
    keys("END DOWN DOWN DOWN DOWN OK DOWN OK DOWN");
    std::vector<uint8_t> rgb;
    int check_row = -1, text_end = -1, check_start = kWidth;
    wait_until([&] {
        rgb = shot();
        if (rgb.size() != static_cast<size_t>(kWidth * kHeight * 3)) return false;
        // The row band of the check mark: orange in the panel's right part.
        check_row = -1;
        for (int y = kTitleHeight; y < kHeight && check_row < 0; ++y)
            for (int x = 250; x < 395 && check_row < 0; ++x)
                if (orange(at(rgb, x, y))) check_row = y;
        if (check_row < 0) return false;
        text_end = -1, check_start = kWidth;
        for (int y = check_row - 4; y < check_row + 16; ++y)
            for (int x = 60; x < 395; ++x) {
                if (white(at(rgb, x, y))) text_end = std::max(text_end, x);
                if (orange(at(rgb, x, y))) check_start = std::min(check_start, x);
            }
        return text_end > 0;
    });
    keep_qv7_shot(root_, "e2e-satellite-channel-selector");
    ASSERT_GE(check_row, 0) << "no check mark";
    EXPECT_LT(text_end + 2, check_start) << "the check mark over the channel's text";
}

// ---- a network name from the air ---------------------------------------------------------------

// The longest name the channel record holds (31 bytes), far wider than any screen's header room.
constexpr const char* kLongNetworkName = "Red Digital Terrestre del Norte";

// The stream with every NIT section's network name descriptor carrying another name; empty when a
// section does not lie whole in its packet (as it does in the bench's streams).
std::string with_network_name(const std::string& stream, const std::string& name) {
    constexpr size_t kPacket = 188;
    constexpr int kPidNit = 0x10;
    std::string out = stream;
    int rewritten = 0;
    for (size_t at = 0; at + kPacket <= out.size(); at += kPacket) {
        auto* p = reinterpret_cast<uint8_t*>(&out[at]);
        if (p[0] != 0x47 || (((p[1] & 0x1F) << 8) | p[2]) != kPidNit || !(p[1] & 0x40)) continue;
        const size_t payload = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        const size_t start = payload + 1 + p[payload];
        const uint8_t* s = p + start;
        const size_t total = 3 + (((s[1] & 0x0F) << 8) | s[2]);
        const size_t descriptors = ((s[8] & 0x0F) << 8) | s[9];
        if (s[0] != 0x40 || start + total > kPacket || s[10] != 0x40 || 12u + s[11] > 10 + descriptors)
            return "";
        std::vector<uint8_t> section(s, s + 10);
        section.push_back(0x40);
        section.push_back(static_cast<uint8_t>(name.size()));
        section.insert(section.end(), name.begin(), name.end());
        section.insert(section.end(), s + 12 + s[11], s + total - 4);  // the rest, less the CRC
        const size_t length = section.size() + 4 - 3, new_descriptors = descriptors - s[11] + name.size();
        section[1] = static_cast<uint8_t>((section[1] & 0xF0) | length >> 8);
        section[2] = static_cast<uint8_t>(length);
        section[8] = static_cast<uint8_t>((section[8] & 0xF0) | new_descriptors >> 8);
        section[9] = static_cast<uint8_t>(new_descriptors);
        const uint32_t crc = crc32_mpeg(section.data(), static_cast<long>(section.size()));
        for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
        if (start + section.size() > kPacket) return "";
        std::fill(p + start, p + kPacket, 0xFF);
        std::copy(section.begin(), section.end(), p + start);
        ++rewritten;
    }
    return rewritten ? out : "";
}

struct header_case {
    const char* test_name;
    int item;
    const char* screen;
    int field_end;  // where the level bar's frame or the plot begins
};

class NetworkNameE2ETest : public QV7ProcessTest, public ::testing::WithParamInterface<header_case> {
  protected:
    void TearDown() override {
        unsetenv("QV7_SCENE");
        QV7ProcessTest::TearDown();
    }
};

// The first multiplex (CH21) with its NIT naming the network with the longest name, on the screens
// whose passes lock the channel (the header shows a network name only then).
TEST_P(NetworkNameE2ETest, ALongNetworkNameFromTheAirStopsBeforeTheBarOrPlot) {
    const header_case& c = GetParam();
    std::ifstream in(mux1_stream(), std::ios::binary);
    const std::string stream = with_network_name(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kLongNetworkName);
    ASSERT_FALSE(stream.empty()) << "no NIT rewritten in " << mux1_stream();
    std::ofstream(real("/tmp/long-name.ts"), std::ios::binary) << stream;
    std::ofstream(real("/tmp/scene.json")) << R"({"name": "long network name",
      "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "bandwidth_mhz": 8, "constellation": "64QAM",
         "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K", "level_dbuv": 62.5, "cn_db": 31.0,
         "mer_db": 30.2, "echoes": [{"delay_us": 3.5, "level_db": -18}], "stream": "long-name.ts"}]}})";
    setenv("QV7_SCENE", real("/tmp/scene.json").c_str(), 1);
    ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), c.item, 474000000));
    ASSERT_NO_FATAL_FAILURE(start_qv7_showing(c.screen));
    const shown_screen s =
        showing([](const shown_screen& s) { return s.header[1].find(" Red D") != std::string::npos; });
    ASSERT_NE(s.header[1].find(" Red D"), std::string::npos) << "no network name: " << s.header[1];
    EXPECT_EQ(s.header[1].find(kLongNetworkName), std::string::npos) << "not cut: " << s.header[1];
    // No ink of the orange second line (from y 59, 24 rows) on or past the bar's or plot's edge.
    const std::vector<uint8_t> rgb = qv7_shot_rgb(root_);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
    keep_qv7_shot(root_, std::string("e2e-long-network-name-") + c.test_name);
    int over = 0;
    for (int y = 59; y < 59 + 24; ++y)
        for (int x = c.field_end - 1; x < kWidth; ++x) over += orange(at(rgb, x, y));
    EXPECT_EQ(over, 0) << "the network name runs over the " << c.screen << " screen's field";
}

INSTANTIATE_TEST_SUITE_P(Screens, NetworkNameE2ETest,
                         ::testing::Values(header_case{"ChannelInfo", 0, "Channel Info", 247},
                                           header_case{"Constellation", 6, "Constellation", 197}),
                         [](const auto& info) { return std::string(info.param.test_name); });

}  // namespace
