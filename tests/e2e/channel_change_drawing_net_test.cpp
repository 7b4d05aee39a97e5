// The first drawing after a channel change, driven from outside: QV7 on a bench root whose scene
// holds a DVB-T carrier on CH30 and a PAL B/G carrier on CH31, with CH29 and CH32 empty. The user
// moves from a measured channel to another (a key on the screen, or the remote side's
// CMD_SETCHANNEL); the screen drawn before the meter's first pass over the new channel shows no
// cell of the kind before without its figure ("___" under the analog cells on a digital channel,
// or under Power on an analog one): what it shows is the new channel's.
#include <gtest/gtest.h>

#include <string>

#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kCh21 = 51;  // CCIR plan index of CH21; CHn is n - 21 rows further
constexpr int kDigital = 30, kAnalog = 31;

std::string scene() {
    return R"({"name": "channel change drawing", "seed": 4, "terrestrial": {"noise_floor_dbuv": -10, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 546, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "analog", "frequency_mhz": 551.25, "level_dbuv": 70, "cn_db": 40, "va_db": 12,
     "sound_offset_mhz": 5.5}]}})";
}

enum class kind { digital, analog, empty };

// How a screen names the level cell of each kind, its item on the home screen and its keys.
struct screen_case {
    const char* name;
    int item;
    const char* digital_level;
    const char* analog_level;
    const char* level_of(kind k) const { return k == kind::analog ? analog_level : digital_level; }
};
constexpr screen_case kChannelInfo{"Channel Info", 0, "Power", "Video"};
constexpr screen_case kSpectrum{"Spectrum", 1, "Pwr", "Lev"};

struct change_case {
    const char* what;
    const screen_case* screen;
    bool by_key;  // the screen's LEFT / RIGHT key, else CMD_SETCHANNEL
    int from;
    kind from_kind;
    int to;
};

void PrintTo(const change_case& c, std::ostream* out) {
    *out << c.screen->name << ", " << (c.by_key ? "key" : "CMD_SETCHANNEL") << ": " << c.what;
}

constexpr change_case kChanges[] = {
    {"digital to analog", &kChannelInfo, true, kDigital, kind::digital, kAnalog},
    {"analog to digital", &kChannelInfo, true, kAnalog, kind::analog, kDigital},
    {"analog to empty", &kChannelInfo, true, kAnalog, kind::analog, kAnalog + 1},
    {"digital to empty", &kChannelInfo, true, kDigital, kind::digital, kDigital - 1},
    {"digital to analog", &kChannelInfo, false, kDigital, kind::digital, kAnalog},
    {"analog to digital", &kChannelInfo, false, kAnalog, kind::analog, kDigital},
    {"analog to empty", &kChannelInfo, false, kAnalog, kind::analog, kAnalog + 1},
    {"digital to analog", &kSpectrum, true, kDigital, kind::digital, kAnalog},
    {"analog to digital", &kSpectrum, true, kAnalog, kind::analog, kDigital},
    {"analog to empty", &kSpectrum, true, kAnalog, kind::analog, kAnalog + 1},
    {"digital to empty", &kSpectrum, true, kDigital, kind::digital, kDigital - 1},
    {"digital to analog", &kSpectrum, false, kDigital, kind::digital, kAnalog},
    {"analog to digital", &kSpectrum, false, kAnalog, kind::analog, kDigital},
};

class ChannelChangeDrawingTest : public RemoteMeterTest, public testing::WithParamInterface<change_case> {
  protected:
    static std::string header_of(int channel) { return "CH " + std::to_string(channel); }
    void channel(int number) {
        ASSERT_EQ(ask(CMD_SETCHANNEL, {static_cast<uint8_t>(kCh21 + number - 21)}).size(), 0u);
    }
    static bool drawn_with_figure(const shown_screen& s, const char* label) {
        const auto c = s.cells.find(label);
        return c != s.cells.end() && c->second.number() > -1000;
    }
    static bool drawn_empty(const shown_screen& s, const char* label) {
        const auto c = s.cells.find(label);
        return c != s.cells.end() && c->second.number() <= -1000;
    }
};

TEST_P(ChannelChangeDrawingTest, TheDrawingBeforeTheFirstPassShowsNoEmptyCellOfTheKindBefore) {
    const change_case& c = GetParam();
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    // The screen opened with the keys from the home screen, as the user does.
    ASSERT_TRUE(wait_until([&] { return !screen().name.empty(); })) << describe(screen());
    if (screen().name != "HOME") keys("HOME");
    ASSERT_TRUE(showing("HOME")) << describe(screen());
    ASSERT_NO_FATAL_FAILURE(open_home_item(c.screen->item, c.screen->name));
    ASSERT_NO_FATAL_FAILURE(channel(c.from));
    // The channel before, measured as its kind.
    const char* before_level = c.screen->level_of(c.from_kind);
    shown_screen s = showing(
        [&](const shown_screen& s) {
            return s.name == c.screen->name && s.header[0] == header_of(c.from) &&
                   drawn_with_figure(s, before_level);
        },
        40000);
    ASSERT_TRUE(drawn_with_figure(s, before_level)) << "the channel before: " << describe(s);

    if (c.by_key)
        keys(c.to > c.from ? "RIGHT" : "LEFT");
    else
        ASSERT_NO_FATAL_FAILURE(channel(c.to));
    // The first drawing that names the new channel, read as soon as it is there.
    s = showing(
        [&](const shown_screen& s) { return s.name == c.screen->name && s.header[0] == header_of(c.to); },
        10000);
    ASSERT_EQ(s.header[0], header_of(c.to)) << describe(s);
    EXPECT_FALSE(drawn_empty(s, before_level))
        << "the new channel drawn with the cells of the channel before: " << describe(s);

    // The new channel as measured, where it has a kind of its own.
    if (c.to == kDigital || c.to == kAnalog) {
        const char* own_level = c.screen->level_of(c.to == kAnalog ? kind::analog : kind::digital);
        s = showing(
            [&](const shown_screen& s) {
                return s.name == c.screen->name && s.header[0] == header_of(c.to) &&
                       drawn_with_figure(s, own_level);
            },
            40000);
        EXPECT_TRUE(drawn_with_figure(s, own_level)) << "the new channel measured: " << describe(s);
    }
    EXPECT_EQ(quit_qv7(), 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChannelChangeDrawingTest, testing::ValuesIn(kChanges));

}  // namespace
