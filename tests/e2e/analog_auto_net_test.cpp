// Analog carriers on Auto, driven from outside: QV7 on a bench root whose scene holds a DVB-T carrier
// and PAL B/G carriers weak to strong at C/N from 12 to 35 dB. Each analog carrier, chosen after the
// digital one by its plan channel or by its vision carrier's frequency (remote CMD_SETCHANNEL and
// CMD_SETFRE), shows the analog cells on Channel Info and on the Spectrum screen, with the scene's
// C/N and V/A, as the drawn cells say.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kCh21 = 51;  // CCIR plan index of CH21; CHn is n - 21 rows further
constexpr double kVaDb = 12.0;

struct analog_case {
    int channel;  // CCIR channel number
    double level_dbuv, cn_db;
    uint32_t vision_hz() const { return static_cast<uint32_t>(channel * 8 + 306) * 1000000u - 2750000u; }
};
// Five channels apart, the weak ones beside each other, far below the strong ones.
constexpr analog_case kCases[] = {{30, 30, 12}, {35, 30, 20}, {40, 30, 35}, {45, 55, 12}, {50, 55, 20},
                                  {55, 55, 35}, {60, 70, 12}, {65, 70, 20}, {69, 70, 35}};

std::string scene() {
    std::string carriers = R"({"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM",
     "level_dbuv": 60, "cn_db": 30.0, "mer_db": 29.5})";
    for (const analog_case& c : kCases) {
        char one[256];
        snprintf(one, sizeof one,
                 R"(, {"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": %.1f, "cn_db": %.1f,
     "va_db": %.1f, "sound_offset_mhz": 5.5})",
                 c.vision_hz() / 1e6, c.level_dbuv, c.cn_db, kVaDb);
        carriers += one;
    }
    return R"({"name": "analog on auto", "seed": 5, "terrestrial": {"noise_floor_dbuv": -20, "carriers": [)" +
           carriers + "]}}";
}

class AnalogOnAutoE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    AnalogOnAutoE2ETest() { test_clock_ = true; }
    void channel(uint8_t index) { ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u); }
    void frequency(uint32_t hz) {
        ASSERT_EQ(ask(CMD_SETFRE, {static_cast<uint8_t>(hz), static_cast<uint8_t>(hz >> 8),
                                   static_cast<uint8_t>(hz >> 16), static_cast<uint8_t>(hz >> 24)})
                      .size(),
                  0u);
    }
    static double cell(const shown_screen& s, const char* label) {
        const auto c = s.cells.find(label);
        return c == s.cells.end() ? -1000.0 : c->second.number();
    }
    // Waits for the digital carrier's Power on Channel Info: the channel before is digital.
    void digital_first() {
        const shown_screen s = showing([](const shown_screen& s) {
            return s.name == "Channel Info" && std::abs(cell(s, "Power") - 60.0) <= 1.0 &&
                   s.cells.count("MER");
        });
        std::string labels;
        for (const auto& label : s.labels) labels += label + " ";
        ASSERT_NEAR(cell(s, "Power"), 60.0, 1.0) << s.name << " " << s.header[1] << ": " << labels;
    }
    // Waits (a generous bound: several passes and their running average) for the screen to show the
    // analog carrier's cells at the scene's values; the last screen read.
    shown_screen analog_cells(const char* screen, const char* level_label, const analog_case& c) {
        return showing(
            [&](const shown_screen& s) {
                return s.name == screen && std::abs(cell(s, level_label) - c.level_dbuv) <= 1.0 &&
                       std::abs(cell(s, "C/N") - c.cn_db) <= 1.5 && std::abs(cell(s, "V/A") - kVaDb) <= 1.5;
            },
            40000);
    }
    void judge(const shown_screen& s, const char* level_label, const analog_case& c) {
        EXPECT_NEAR(cell(s, level_label), c.level_dbuv, 1.0) << s.name;
        EXPECT_NEAR(cell(s, "C/N"), c.cn_db, 1.5) << s.name;
        EXPECT_NEAR(cell(s, "V/A"), kVaDb, 1.5) << s.name;
    }
};

class AnalogOnAutoByWayTest : public AnalogOnAutoE2ETest, public ::testing::WithParamInterface<bool> {};

// The Constellation and Echoes screens show digital channels only and take the channel as one, a
// carrier they cannot lock included: on an analog carrier, with the analog/digital setting on Auto,
// they draw its power as Channel Info and the Spectrum screen draw it, the vision carrier's level, and
// its C/N as they do, weak to strong carriers alike.
TEST_F(AnalogOnAutoE2ETest, EveryScreenDrawsAnAnalogCarriersVisionLevelAndCn) {
    struct screen_cells {
        uint8_t mode;
        const char* name;
        const char* level;
        bool cn;  // the screen draws a C/N
    };
    const screen_cells screens[] = {{REMOTE_CHANNEL_INFO, "Channel Info", "Video", true},
                                    {REMOTE_SPECTRUM, "Spectrum", "Lev", true},
                                    {REMOTE_CONSTELLATION, "Constellation", "Pwr", true},
                                    {REMOTE_ECHOES, "Echoes", "Pwr", false}};
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.spectrum_cn = 1; }));
    for (const analog_case& c : {kCases[1], kCases[5], kCases[6]}) {
        SCOPED_TRACE("CH" + std::to_string(c.channel) + ", " + std::to_string(c.level_dbuv) + " dBuV, C/N " +
                     std::to_string(c.cn_db));
        const std::string header = "CH " + std::to_string(c.channel);
        remote(REMOTE_CHANNEL_INFO);
        channel(kCh21);
        ASSERT_NO_FATAL_FAILURE(digital_first());
        for (const screen_cells& on : screens) {
            remote(on.mode);
            if (on.mode == REMOTE_CHANNEL_INFO) channel(static_cast<uint8_t>(kCh21 + c.channel - 21));
            const shown_screen s = showing(
                [&](const shown_screen& s) {
                    return s.name == on.name && s.header[0] == header &&
                           std::abs(cell(s, on.level) - c.level_dbuv) <= 1.0 &&
                           (!on.cn || std::abs(cell(s, "C/N") - c.cn_db) <= 1.5);
                },
                40000);
            EXPECT_NEAR(cell(s, on.level), c.level_dbuv, 1.0) << describe(s);
            if (on.cn) {
                EXPECT_NEAR(cell(s, "C/N"), c.cn_db, 1.5) << describe(s);
            }
        }
    }
}

TEST_P(AnalogOnAutoByWayTest, AnAnalogCarrierChosenAfterADigitalOneReadsAnalogWithItsCnAndVa) {
    const bool by_frequency = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    for (const analog_case& c : kCases) {
        SCOPED_TRACE(std::string(by_frequency ? "by frequency, CH" : "by channel, CH") +
                     std::to_string(c.channel) + ", " + std::to_string(c.level_dbuv) + " dBuV, C/N " +
                     std::to_string(c.cn_db));
        remote(REMOTE_CHANNEL_INFO);
        if (by_frequency) {
            frequency(474000000);
            ASSERT_NO_FATAL_FAILURE(digital_first());
            frequency(c.vision_hz());
        } else {
            channel(kCh21);
            ASSERT_NO_FATAL_FAILURE(digital_first());
            channel(static_cast<uint8_t>(kCh21 + c.channel - 21));
        }
        const shown_screen info = analog_cells("Channel Info", "Video", c);
        EXPECT_EQ(info.labels, (std::vector<std::string>{"Video", "Audio", "V/A", "C/N"}));
        judge(info, "Video", c);
        remote(REMOTE_SPECTRUM);
        judge(analog_cells("Spectrum", "Lev", c), "Lev", c);
    }
}

// Channel Info on a settled analog carrier (CH55, 55 dBuV, C/N 35 dB), then another channel chosen by
// the remote side: an empty one, a weaker carrier of the same C/N and a stronger one of a lower C/N.
// From the first drawing of the new channel on, for 2.5 s, no cell draws the carrier's value where
// the new channel's own lies 1 dB or more from it (the V/A, the same on every carrier, tells nothing),
// and the remote side, asking at once, reads neither its video level nor its C/N.
TEST_P(AnalogOnAutoByWayTest, AnotherChannelChosenDrawsNoValueOfTheCarrierBefore) {
    const bool by_frequency = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    const analog_case& from = kCases[5];
    const analog_case kEmpty{25, 0, 0};
    constexpr const char* kLabels[] = {"Video", "Audio", "V/A", "C/N"};
    auto choose = [&](const analog_case& c) {
        if (by_frequency)
            frequency(c.vision_hz());
        else
            channel(static_cast<uint8_t>(kCh21 + c.channel - 21));
    };
    for (const analog_case& to : {kEmpty, kCases[2], kCases[6]}) {
        SCOPED_TRACE("from CH" + std::to_string(from.channel) + " onto CH" + std::to_string(to.channel));
        remote(REMOTE_CHANNEL_INFO);
        choose(from);
        const shown_screen settled_before = analog_cells("Channel Info", "Video", from);
        ASSERT_NO_FATAL_FAILURE(judge(settled_before, "Video", from));
        const std::string before = settled_before.header[0];
        choose(to);
        // What the remote side reads at once: the video level and C/N words of CMD_GETCHANNEL.
        const bytes v = ask(CMD_GETCHANNEL);
        ASSERT_EQ(v.size(), 32u);
        auto word = [&](int i) {
            return static_cast<int32_t>(v[4 * i] | v[4 * i + 1] << 8 | v[4 * i + 2] << 16 |
                                        static_cast<uint32_t>(v[4 * i + 3]) << 24);
        };
        auto not_old = [](int32_t now, double old_db) {
            return now == kLevelUnmeasured || std::abs(now - old_db * 10) > 15;
        };
        EXPECT_TRUE(not_old(word(2), cell(settled_before, "Video"))) << "CMD_GETCHANNEL level " << word(2);
        if (to.level_dbuv == 0 || std::abs(to.cn_db - from.cn_db) >= 1) {
            EXPECT_TRUE(not_old(word(3), cell(settled_before, "C/N"))) << "CMD_GETCHANNEL C/N " << word(3);
        }
        showing([&](const shown_screen& s) { return s.name == "Channel Info" && s.header[0] != before; });
        std::vector<std::pair<std::string, shown_cell>> drawn;
        std::map<std::string, double> settled;
        const auto until = meter_now() + std::chrono::milliseconds(2500);
        while (meter_now() < until) {
            const shown_screen s = screen();
            if (s.name == "Channel Info" && s.header[0] != before)
                for (const char* label : kLabels)
                    if (const auto c = s.cells.find(label); c != s.cells.end()) {
                        drawn.emplace_back(label, c->second);
                        if (c->second.number() > -1000) settled[label] = c->second.number();
                    }
            meter_sleep(50);
        }
        std::string old_drawn;
        for (const auto& [label, c] : drawn) {
            const double old = cell(settled_before, label.c_str());
            const double apart = settled.count(label) ? std::abs(settled[label] - old) : 99;
            if (old <= -1000 || apart < 1.0 || c.number() <= -1000) continue;
            if (std::abs(c.number() - old) <= std::min(1.5, apart / 2))
                old_drawn += " " + label + " " + c.value;
        }
        EXPECT_EQ(old_drawn, "") << "the carrier's values drawn on " << screen().header[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AnalogOnAutoByWayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByFrequency" : "ByChannel";
                         });

}  // namespace

namespace {

// A weak analog carrier beside a strong one, driven from outside: a 30 dBuV PAL B/G carrier at C/N
// 20 dB one, two, three and five channels below and above a 70 dBuV carrier (analog, or DVB-T),
// chosen by channel straight after the strong one (its gains the meter's last), reads its own C/N
// on Channel Info and on the Spectrum screen, whichever was opened first: the strong carrier puts
// nothing into a channel two or more away, its skirt beside it stays under the weak carrier's noise,
// and the weak carrier's captures take the gain that lifts its noise over the ADC's own, whatever
// gains the strong one (through the tuner's wideband detector, one channel either side) left.
struct neighbour_case {
    int weak, strong;  // CCIR channel numbers
};
constexpr neighbour_case kNeighbours[] = {{21, 22}, {23, 22}, {29, 31}, {33, 31},
                                          {39, 42}, {45, 42}, {51, 56}, {61, 56}};
constexpr double kStrongDbuv = 70, kWeakDbuv = 30, kWeakCnDb = 20;

uint32_t channel_centre_hz(int channel) {
    return static_cast<uint32_t>(channel * 8 + 306) * 1000000u;
}

std::string neighbour_scene(const std::string& strong_standard) {
    std::string carriers;
    auto add = [&](const char* text) { carriers += (carriers.empty() ? "" : ", ") + std::string(text); };
    int last_strong = 0;
    for (const neighbour_case& c : kNeighbours) {
        char one[256];
        snprintf(one, sizeof one,
                 R"({"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": %.1f, "cn_db": %.1f,
     "va_db": %.1f, "sound_offset_mhz": 5.5})",
                 (channel_centre_hz(c.weak) - 2750000u) / 1e6, kWeakDbuv, kWeakCnDb, kVaDb);
        add(one);
        if (c.strong == last_strong) continue;
        last_strong = c.strong;
        if (strong_standard == "analog")
            snprintf(one, sizeof one,
                     R"({"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": %.1f, "cn_db": 45,
     "va_db": %.1f, "sound_offset_mhz": 5.5})",
                     (channel_centre_hz(c.strong) - 2750000u) / 1e6, kStrongDbuv, kVaDb);
        else
            snprintf(one, sizeof one,
                     R"({"standard": "DVB-T", "frequency_mhz": %.2f, "constellation": "64QAM",
     "level_dbuv": %.1f, "cn_db": 35.0, "mer_db": 34.0})",
                     channel_centre_hz(c.strong) / 1e6, kStrongDbuv);
        add(one);
    }
    return R"({"name": "weak analog beside strong", "seed": 7, "terrestrial": {"noise_floor_dbuv": -20,
    "carriers": [)" +
           carriers + "]}}";
}

struct beside_strong_way {
    const char* strong;   // its standard
    bool spectrum_first;  // the Spectrum screen opened first and tuned there, or Channel Info first
};

class AnalogBesideStrongTest : public AnalogOnAutoE2ETest,
                               public ::testing::WithParamInterface<beside_strong_way> {
  protected:
    // Waits for the strong carrier's level on the screen: the meter's gains are set for it.
    void strong_first(const char* screen, const char* label) {
        const shown_screen s = showing([&](const shown_screen& s) {
            return s.name == screen && std::abs(cell(s, label) - kStrongDbuv) <= 1.0;
        });
        ASSERT_NEAR(cell(s, label), kStrongDbuv, 1.0) << s.name << " " << s.header[1];
    }
};

TEST_P(AnalogBesideStrongTest, AWeakAnalogCarrierReadsItsOwnCnBesideAStrongOne) {
    const beside_strong_way way = GetParam();
    const bool analog = std::string(way.strong) == "analog";
    ASSERT_NO_FATAL_FAILURE(start_on(neighbour_scene(way.strong)));
    for (const neighbour_case& n : kNeighbours) {
        SCOPED_TRACE("weak CH" + std::to_string(n.weak) + ", strong " + way.strong + " CH" +
                     std::to_string(n.strong));
        const analog_case c{n.weak, kWeakDbuv, kWeakCnDb};
        // The screens in the way's order: the first chosen before the strong channel, the second after.
        struct screen {
            uint8_t mode;
            const char *name, *weak_label, *strong_label;
        };
        const screen info{REMOTE_CHANNEL_INFO, "Channel Info", "Video", analog ? "Video" : "Power"};
        const screen spectrum{REMOTE_SPECTRUM, "Spectrum", "Lev", analog ? "Lev" : "Pwr"};
        const screen order[2] = {way.spectrum_first ? spectrum : info, way.spectrum_first ? info : spectrum};
        remote(order[0].mode);
        channel(static_cast<uint8_t>(kCh21 + n.strong - 21));
        ASSERT_NO_FATAL_FAILURE(strong_first(order[0].name, order[0].strong_label));
        channel(static_cast<uint8_t>(kCh21 + n.weak - 21));
        for (const screen& on : order) {
            remote(on.mode);
            judge(analog_cells(on.name, on.weak_label, c), on.weak_label, c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AnalogBesideStrongTest,
    ::testing::Values(beside_strong_way{"analog", false}, beside_strong_way{"analog", true},
                      beside_strong_way{"DVB-T", false}, beside_strong_way{"DVB-T", true}),
    [](const ::testing::TestParamInfo<beside_strong_way>& info) {
        return std::string(std::string(info.param.strong) == "analog" ? "Analog" : "DvbT") +
               (info.param.spectrum_first ? "SpectrumFirst" : "ChannelInfoFirst");
    });

}  // namespace
