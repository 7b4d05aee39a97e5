// Analog carriers on Auto, driven from outside: QV7 on a bench root whose scene holds a DVB-T carrier
// and PAL B/G carriers weak to strong at C/N from 12 to 35 dB. Each analog carrier, chosen after the
// digital one by its plan channel or by its vision carrier's frequency (remote CMD_SETCHANNEL and
// CMD_SETFRE), shows the analog cells on Channel Info and on the Spectrum screen, with the scene's
// C/N and V/A, as the drawn cells say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kRemoteChannelInfo = 1, kRemoteSpectrum = 2;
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
    void remote(uint8_t mode) { ASSERT_EQ(ask(CMD_SETREMOTE, {mode}).size(), 0u); }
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

TEST_P(AnalogOnAutoByWayTest, AnAnalogCarrierChosenAfterADigitalOneReadsAnalogWithItsCnAndVa) {
    const bool by_frequency = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    for (const analog_case& c : kCases) {
        SCOPED_TRACE(std::string(by_frequency ? "by frequency, CH" : "by channel, CH") +
                     std::to_string(c.channel) + ", " + std::to_string(c.level_dbuv) + " dBuV, C/N " +
                     std::to_string(c.cn_db));
        remote(kRemoteChannelInfo);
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
        remote(kRemoteSpectrum);
        judge(analog_cells("Spectrum", "Lev", c), "Lev", c);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AnalogOnAutoByWayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByFrequency" : "ByChannel";
                         });

}  // namespace
