// A weak multiplex locks whatever came before: QV7 on a bench root whose input carries a DVB-T
// carrier, a PAL B/G carrier and weak DVB-T2 and DVB-T carriers of QPSK 1/2 at C/N 3 to 8 dB (their
// bands as low as noise, which the spectrum cannot tell from it), with empty channels between,
// driven through the remote-control protocol in a private network namespace. On Channel Info, with
// the analog/digital setting on Auto, each weak carrier chosen by channel or by frequency after the
// digital carrier, after the analog one, or after an empty channel chosen after the analog one, is
// sought by the demodulator and locks: the channel shows its digital cells with its MER.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

// The lock's bound: the demodulator's try comes within the first passes on the channel; the meter
// before its mend never sought such a carrier after an analog one.
constexpr int kLockWaitMs = 20000;

// A channel of the scene: its CCIR UHF channel and the frequency it is chosen by (the vision
// carrier's for the analog one).
struct scene_channel {
    const char* what;
    int channel;
    uint32_t hz;
    uint8_t index() const { return static_cast<uint8_t>(51 + channel - 21); }
};
constexpr scene_channel kDigital{"DVB-T 60 dBuV", 21, 474000000}, kAnalog{"PAL 70 dBuV", 30, 543250000},
    kEmpty{"nothing", 35, 586000000};
constexpr scene_channel kWeak[] = {{"DVB-T2 QPSK 1/2 at C/N 3 dB", 40, 626000000},
                                   {"DVB-T2 QPSK 1/2 at C/N 8 dB", 44, 658000000},
                                   {"DVB-T QPSK 1/2 at C/N 4 dB", 48, 690000000}};

constexpr const char* kScene = R"({"name": "weak after analog", "seed": 19, "terrestrial": {
  "noise_floor_dbuv": -10, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 70, "cn_db": 40, "va_db": 12,
     "sound_offset_mhz": 5.5},
    {"standard": "DVB-T2", "frequency_mhz": 626, "constellation": "QPSK", "code_rate": "1/2",
     "level_dbuv": 45, "cn_db": 3},
    {"standard": "DVB-T2", "frequency_mhz": 658, "constellation": "QPSK", "code_rate": "1/2",
     "level_dbuv": 45, "cn_db": 8},
    {"standard": "DVB-T", "frequency_mhz": 690, "constellation": "QPSK", "code_rate": "1/2",
     "level_dbuv": 45, "cn_db": 4}]}})";

class WeakAfterAnalogTest : public RemoteMeterTest, public ::testing::WithParamInterface<bool> {
  protected:
    int record_channel_ = -1;  // the channel chosen last
    void choose(const scene_channel& c) {
        if (!GetParam()) {
            ASSERT_EQ(ask(CMD_SETCHANNEL, {c.index()}).size(), 0u);
            return;
        }
        const uint32_t hz = c.hz;
        ASSERT_EQ(ask(CMD_SETFRE, {static_cast<uint8_t>(hz), static_cast<uint8_t>(hz >> 8),
                                   static_cast<uint8_t>(hz >> 16), static_cast<uint8_t>(hz >> 24)})
                      .size(),
                  0u);
    }
    // Channel Info once it has settled on a channel (chosen unless it is the one shown) as it reads
    // it: locked on the digital carrier, the cell named drawn with a number (the empty channel: shown).
    void settled_on(const scene_channel& c, const char* label) {
        if (record_channel_ != c.channel) {
            ASSERT_NO_FATAL_FAILURE(choose(c));
        }
        record_channel_ = c.channel;
        const std::string shown =
            GetParam() ? std::to_string(c.hz / 1000000) : "CH " + std::to_string(c.channel);
        const shown_screen s = showing(
            [&](const shown_screen& s) {
                const auto cell = s.cells.find(label);
                return s.name == "Channel Info" && s.header[0].rfind(shown, 0) == 0 &&
                       (!*label || (cell != s.cells.end() && cell->second.number() > -1000)) &&
                       (c.channel != kDigital.channel || record_now().locked == 1);
            },
            kLockWaitMs);
        ASSERT_EQ(s.header[0].rfind(shown, 0), 0u) << c.what << ": " << describe(s);
        if (*label) {
            ASSERT_TRUE(s.cells.count(label)) << c.what << ": " << describe(s);
        }
    }
};

TEST_P(WeakAfterAnalogTest, AWeakMultiplexLocksAfterADigitalAnAnalogOrAnEmptyChannel) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    struct before {
        const char* what;
        std::vector<std::pair<scene_channel, const char*>> steps;  // a channel and the cell it shows
    };
    // The empty channel after the analog carrier, once Channel Info shows it (its own try of the
    // demodulator may be under way or over).
    const before befores[] = {
        {"after the digital carrier", {{kDigital, "MER"}}},
        {"after the analog carrier", {{kAnalog, "Video"}}},
        {"after an empty channel after the analog carrier", {{kAnalog, "Video"}, {kEmpty, ""}}}};
    for (const before& b : befores)
        for (const scene_channel& weak : kWeak) {
            SCOPED_TRACE(std::string(weak.what) + " " + b.what +
                         (GetParam() ? ", by frequency" : ", by channel"));
            for (const auto& [c, label] : b.steps) ASSERT_NO_FATAL_FAILURE(settled_on(c, label));
            const auto start = std::chrono::steady_clock::now();
            ASSERT_NO_FATAL_FAILURE(choose(weak));
            record_channel_ = weak.channel;
            const bool locked = wait_until([&] { return record_now().locked == 1; }, kLockWaitMs);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            EXPECT_TRUE(locked) << "never locked";
            const shown_screen s = showing(
                [](const shown_screen& s) {
                    const auto mer = s.cells.find("MER");
                    return s.name == "Channel Info" && mer != s.cells.end() && mer->second.number() > -1000;
                },
                kLockWaitMs);
            EXPECT_TRUE(s.cells.count("MER") && s.cells.at("MER").number() > -1000) << describe(s);
            printf("%s %s: locked after %lld ms\n", weak.what, b.what, static_cast<long long>(ms.count()));
        }
}

INSTANTIATE_TEST_SUITE_P(Ways, WeakAfterAnalogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByFrequency" : "ByChannel";
                         });

}  // namespace
