// A channel's verdicts before its demodulator locks, driven from outside: QV7 on a bench root whose
// scene holds a DVB-T carrier (CH21), a PAL B/G carrier (CH22) and a 256QAM DVB-C carrier (CH23)
// side by side, on the analog/digital setting's Auto. From a fresh start on the PAL carrier the
// meter walks CH21, CH22, CH23, CH22 and CH21 again, by the channel keys, the remote side's channel
// or frequency, on Channel Info, the Spectrum and the Constellation screen. Every drawing of the new
// channel in the 3 s after each move, and every CMD_GETCHANNEL asked meanwhile, is judged: the C/N
// carries no verdict or the channel's own (the one it settles on), never one of the analog limits
// on the DVB-T carrier nor of the DVB-C carrier's limits after it, and the standard word is the
// channel's own or none, never the channel before's.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "records/quality_verdict.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/stored_start.h"

namespace {

constexpr int kKindChannelInfo = 0, kKindSpectrum = 1, kKindConstellation = 6;
constexpr uint8_t kCh21 = 51;  // CCIR plan index of CH21; CHn is n - 21 rows further

// The carriers at 60 dBuV. The DVB-T carrier's C/N is good by its own limits in every factory
// profile but one, bad by the analog ones and marginal by those of 256QAM DVB-C; the PAL carrier's is
// marginal by the analog limits and good by the digital ones.
constexpr double kDvbtCnDb = 28.5, kPalCnDb = 38.0, kDvbcCnDb = 36.0;
struct carrier {
    const char* what;
    int channel;  // CCIR channel number
    bool analog;
    double cn_db;
    uint32_t centre_hz() const { return static_cast<uint32_t>(channel * 8 + 306) * 1000000u; }
    // What the remote side's frequency tunes: an analog channel's vision carrier.
    uint32_t entered_hz() const { return analog ? centre_hz() - 2750000u : centre_hz(); }
};
constexpr carrier kDvbt{"DVB-T", 21, false, kDvbtCnDb}, kPal{"PAL", 22, true, kPalCnDb},
    kDvbc{"DVB-C", 23, false, kDvbcCnDb};

std::string scene() {
    char text[1024];
    snprintf(text, sizeof text, R"({"name": "verdicts until the lock", "seed": 11,
  "terrestrial": {"noise_floor_dbuv": -20, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": %.2f, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": %.1f, "mer_db": %.1f},
    {"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": 60, "cn_db": %.1f, "va_db": 12.0,
     "sound_offset_mhz": 5.5},
    {"standard": "DVB-C", "frequency_mhz": %.2f, "symbol_rate_ksps": 6900, "constellation": "256QAM",
     "level_dbuv": 60, "cn_db": %.1f, "mer_db": %.1f}]}})",
             kDvbt.centre_hz() / 1e6, kDvbtCnDb, kDvbtCnDb - 0.5, kPal.entered_hz() / 1e6, kPalCnDb,
             kDvbc.centre_hz() / 1e6, kDvbcCnDb, kDvbcCnDb - 1.0);
    return text;
}

// The walk from the PAL carrier: onto the DVB-T carrier with nothing locked yet, back (analog after
// digital), onto the DVB-C carrier until it locks, back, and onto the DVB-T carrier after it.
constexpr const carrier* kWalk[] = {&kDvbt, &kPal, &kDvbc, &kPal, &kDvbt};

enum class way { keys, channel, frequency };
struct walk_case {
    const char* name;
    way by;
    uint8_t remote_mode;  // REMOTE_OFF for the keys
    int kind;             // the screen's kind
    const char* cn_label;
};

void PrintTo(const walk_case& w, std::ostream* os) {
    *os << w.name;
}

class VerdictUntilLockTest : public RemoteMeterTest, public ::testing::WithParamInterface<walk_case> {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    VerdictUntilLockTest() { test_clock_ = true; }
    static constexpr auto kJudged = std::chrono::milliseconds(3000);
    static constexpr int kSettleMs = 60000;

    // CMD_GETCHANNEL's standard word; -1 when no reply came.
    struct channel_words {
        int standard = -1;
    };
    channel_words words() {
        const bytes v = request(CMD_GETCHANNEL);
        if (v.size() != 32) return {};
        auto word = [&](int i) {
            return static_cast<int32_t>(v[4 * i] | v[4 * i + 1] << 8 | v[4 * i + 2] << 16 |
                                        static_cast<uint32_t>(v[4 * i + 3]) << 24);
        };
        return {word(0)};
    }
    // A drawing for a failure's message: its header and its cells with their verdicts.
    static std::string judged(const shown_screen& s) {
        std::string out = s.name + " [" + s.header[0] + " | " + s.header[1] + "]";
        for (const std::string& label : s.labels) {
            const shown_cell& c = s.cells.at(label);
            out += " " + label + "=" + c.value + "/" + std::to_string(c.verdict);
        }
        return out;
    }
    static double number(const shown_screen& s, const char* label) {
        const auto c = s.cells.find(label);
        return c == s.cells.end() ? -1000.0 : c->second.number();
    }
    void move_to(const walk_case& w, const carrier& from, const carrier& to) {
        switch (w.by) {
            case way::keys:
                keys(to.channel > from.channel ? "RIGHT" : "LEFT");
                break;
            case way::channel:
                ASSERT_EQ(ask(CMD_SETCHANNEL, {static_cast<uint8_t>(kCh21 + to.channel - 21)}).size(), 0u);
                break;
            case way::frequency: {
                const uint32_t hz = to.entered_hz();
                ASSERT_EQ(ask(CMD_SETFRE, {static_cast<uint8_t>(hz), static_cast<uint8_t>(hz >> 8),
                                           static_cast<uint8_t>(hz >> 16), static_cast<uint8_t>(hz >> 24)})
                              .size(),
                          0u);
                break;
            }
        }
    }
    // The screen settled on the carrier: its C/N near the scene's (the Spectrum screen's, over its
    // span's resolution, reads the cable carrier narrower than its channel a few dB low), and a
    // digital carrier locked on the screens that run the demodulator (the remote side reads its
    // standard) and drawn locked (its MER measured: the remote side may read the lock before the
    // screen's next drawing shows it); the Constellation takes the analog carrier for a digital
    // channel it cannot lock and only draws its power.
    bool settled(const walk_case& w, const carrier& c, const shown_screen& s, const channel_words& v) {
        if (s.kind != w.kind) return false;
        if (w.kind == kKindConstellation && c.analog) return number(s, "Pwr") > -1000;
        const double tolerance = w.kind == kKindSpectrum ? 5.0 : 1.5;
        if (std::abs(number(s, w.cn_label) - c.cn_db) > tolerance) return false;
        if (c.analog || w.kind == kKindSpectrum) return true;
        const bool drawn_locked = s.cells.count("MER") == 0 || number(s, "MER") > -1000;
        return v.standard != 100 && v.standard > 0 && drawn_locked;
    }
};

TEST_P(VerdictUntilLockTest, TheCnOfAChannelIsNeverJudgedByTheLimitsOfTheChannelBefore) {
    const walk_case& w = GetParam();
    // A meter last on Channel Info at the PAL carrier, by channel or by frequency as the way tunes.
    ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), kKindChannelInfo, kPal.centre_hz()));
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    if (w.remote_mode != REMOTE_OFF) remote(w.remote_mode);
    if (w.by == way::frequency) {
        ASSERT_NO_FATAL_FAILURE(move_to(w, kPal, kPal));
    }
    const carrier* at = &kPal;
    const shown_screen first =
        showing([&](const shown_screen& s) { return settled(w, kPal, s, words()); }, kSettleMs);
    ASSERT_TRUE(settled(w, kPal, first, words())) << "never settled on the PAL carrier: " << judged(first);

    for (const carrier* to : kWalk) {
        SCOPED_TRACE(std::string(at->what) + " (CH" + std::to_string(at->channel) + ") onto " + to->what +
                     " (CH" + std::to_string(to->channel) + ")");
        const std::string before = screen().header[0];
        ASSERT_NO_FATAL_FAILURE(move_to(w, *at, *to));
        // Every drawing of the new channel and every standard word the remote side reads meanwhile.
        std::vector<shown_cell> drawn;
        std::vector<std::string> drawn_text;
        std::vector<int> standards;
        std::string last_drawn;
        const auto until = meter_now() + kJudged;
        while (meter_now() < until) {
            const shown_screen s = screen();
            if (s.kind == w.kind && s.header[0] != before) {
                const auto c = s.cells.find(w.cn_label);
                const std::string text = judged(s);
                if (c != s.cells.end() && text != last_drawn) {
                    drawn.push_back(c->second);
                    drawn_text.push_back(text);
                    last_drawn = text;
                }
                standards.push_back(words().standard);
            }
            meter_sleep(20);
        }
        channel_words settled_words;
        const shown_screen done = showing(
            [&](const shown_screen& s) {
                settled_words = words();
                return s.header[0] != before && settled(w, *to, s, settled_words);
            },
            kSettleMs);
        ASSERT_TRUE(settled(w, *to, done, settled_words)) << "never settled: " << judged(done);
        const int own = done.cells.count(w.cn_label) ? done.cells.at(w.cn_label).verdict : VERDICT_NONE;
        // The carriers' own C/N verdicts: the DVB-T carrier's good, the PAL carrier's marginal (the
        // Constellation judges it as no digital standard it knows: none).
        if (to == &kDvbt) {
            EXPECT_EQ(own, VERDICT_GOOD) << judged(done);
        }
        if (to == &kPal) {
            EXPECT_EQ(own, w.kind == kKindConstellation ? VERDICT_NONE : VERDICT_MARGINAL) << judged(done);
        }
        std::string foreign;
        for (size_t i = 0; i < drawn.size(); ++i)
            if (drawn[i].verdict != VERDICT_NONE && drawn[i].verdict != own)
                foreign += "\n  " + drawn_text[i];
        EXPECT_EQ(foreign, "") << "C/N verdicts other than the channel's own (" << own << ") drawn";
        // The standard word: none (100), an analog kind's 0 (the kind the channel before left, until
        // the first pass classifies), or the channel's own, never the channel before's.
        const std::set<int> allowed{0, 100, settled_words.standard};
        std::string standard_words;
        for (int s : standards)
            if (!allowed.count(s)) standard_words += " " + std::to_string(s);
        EXPECT_EQ(standard_words, "")
            << "standard words other than the channel's own (" << settled_words.standard << ")";
        at = to;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, VerdictUntilLockTest,
    ::testing::Values(
        walk_case{"ChannelInfoByKeys", way::keys, REMOTE_OFF, kKindChannelInfo, "C/N"},
        walk_case{"ChannelInfoByChannel", way::channel, REMOTE_CHANNEL_INFO, kKindChannelInfo, "C/N"},
        walk_case{"ChannelInfoByFrequency", way::frequency, REMOTE_CHANNEL_INFO, kKindChannelInfo, "C/N"},
        walk_case{"SpectrumByChannel", way::channel, REMOTE_SPECTRUM, kKindSpectrum, "C/N"},
        walk_case{"ConstellationByChannel", way::channel, REMOTE_CONSTELLATION, kKindConstellation, "C/N"}),
    [](const ::testing::TestParamInfo<walk_case>& info) { return std::string(info.param.name); });

}  // namespace
