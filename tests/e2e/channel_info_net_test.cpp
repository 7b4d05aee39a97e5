// Channel Info on a running QV7 against a scene of its own, with the factory "Standard" profile:
// the cells of a DVB-T, a DVB-T2, an analog and a DVB-S2 carrier come to the scene's values with the
// profile's verdicts (read off the screen through the bench's "screen" request, and their marks off
// a screenshot), follow the scene when it changes, show the unlocked forms on an empty channel, and
// the tuner is where the screen says (the scene's tuned frequency, which the tuner model decodes
// from its I2C registers). Only qv7-bench keys move the meter after its start.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

constexpr const char* kScene = R"({"name": "channel info",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 62.5, "cn_db": 31.0,
     "mer_db": 30.2},
    {"standard": "DVB-T2", "frequency_mhz": 482, "constellation": "256QAM", "level_dbuv": 58.0,
     "cn_db": 27.5, "mer_db": 27.0},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 70.0, "cn_db": 42.0, "va_db": 12.0}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68.0, "cn_db": 14.5, "mer_db": 14.0}]}})";

// The same scene with the DVB-T carrier 20 dB weaker: below the profile's 47 dBµV.
std::string weaker_scene() {
    std::string scene = kScene;
    const std::string from = "\"level_dbuv\": 62.5", to = "\"level_dbuv\": 42.5";
    scene.replace(scene.find(from), from.size(), to);
    return scene;
}

class ChannelInfoE2ETest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    ChannelInfoE2ETest() { test_clock_ = true; }
    void SetUp() override {
        QV7ProcessTest::SetUp();
        set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
        std::ofstream(real("/tmp/scene.json")) << kScene;
        std::ofstream(real("/tmp/weaker.json")) << weaker_scene();
        setenv("QV7_SCENE", real("/tmp/scene.json").c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(save_config({}));
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing("Channel Info"));
    }
    // Stores the configuration QV7 starts with, changed as given: the meter was last on Channel
    // Info at 474 MHz with the "Standard" profile; the satellite band's plan is Astra 19.2E at
    // 11362 MHz with the supply chosen by the channel.
    void save_config(const std::function<void(config_record&)>& change) {
        config_record stored{};
        config_defaults(&stored);
        stored.start_screen = 0;
        stored.band = BAND_TERRESTRIAL;
        stored.mode = MODE_CHANNEL;
        stored.plan = 0;  // CCIR
        stored.ter_frequency = 474000000;
        stored.sat_plan = 1;  // Astra19
        // A configuration of this version finds its plans by name.
        snprintf(stored.ter_plan_name, sizeof stored.ter_plan_name, "%s", "CCIR");
        snprintf(stored.sat_plan_name, sizeof stored.sat_plan_name, "%s", "Astra19");
        stored.sat_frequency = 11362000;
        stored.pol_filter = POL_FILTER_ALL;
        stored.sat_freq_display = SAT_DISPLAY_REAL;
        stored.lnb_sat = SUPPLY_AUTO;
        stored.restore_powering = 1;
        stored.qprofile = 8;  // Standard
        stored.lang = LANG_ENGLISH;
        stored.units = UNITS_DBUV;
        if (change) change(stored);
        ASSERT_EQ(config_save(&stored), 1);
    }
    void TearDown() override {
        unsetenv("QV7_SCENE");
        QV7ProcessTest::TearDown();
    }
    void tool(const std::string& arguments) {
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " " + arguments, &out, true), 0) << out;
    }
    long long tuned(bool satellite) { return read_tuned(root_, satellite); }
    // Waits until an input's tuner is within a tolerance of a frequency.
    bool tuned_to(bool satellite, long long hz, long long tolerance) {
        return wait_until([&] { return std::llabs(tuned(satellite) - hz) <= tolerance; });
    }
    // The colour in the middle of a cell's verdict mark on a screenshot.
    SDL_Color mark_colour(int row, int first_y = 75, int pitch = 25) {
        const std::string png = root_ + "/tmp/e2e-shot.png";
        std::string out;
        SDL_Color c{0, 0, 0, 0};
        if (run_capture(program_command("qv7-bench") + " shot " + root_ + " " + png, &out, true) != 0)
            return c;
        SDL_Surface* shot = IMG_Load(png.c_str());
        if (!shot) return c;
        const int x = 16, y = first_y + row * pitch + 12;
        SDL_LockSurface(shot);
        const auto* p =
            static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * shot->format->BytesPerPixel;
        Uint32 value = 0;
        memcpy(&value, p, shot->format->BytesPerPixel);
        SDL_GetRGB(value, shot->format, &c.r, &c.g, &c.b);
        SDL_UnlockSurface(shot);
        SDL_FreeSurface(shot);
        return c;
    }
    // Keeps a shot to look at under the build's gui-shots folder.
    void keep_shot(const std::string& name) { keep_qv7_shot(root_, name); }
};

bool green(SDL_Color c) {
    return c.g > 150 && c.r < 90 && c.b < 110;
}
bool red(SDL_Color c) {
    return c.r > 180 && c.g < 70 && c.b < 70;
}

TEST_F(ChannelInfoE2ETest, ADvbTCarrierShowsTheScenesValuesWithTheProfilesVerdictsAndFollowsTheScene) {
    const shown_screen s = showing([](const shown_screen& s) {
        auto p = s.cells.find("Power"), m = s.cells.find("MER");
        return p != s.cells.end() && m != s.cells.end() && std::abs(p->second.number() - 62.5) <= 0.8 &&
               std::abs(m->second.number() - 30.2) <= 0.5;
    });
    ASSERT_EQ(s.labels, (std::vector<std::string>{"Power", "C/N", "MER", "CBER", "VBER"})) << s.header[0];
    EXPECT_EQ(s.header[1].substr(0, 11), "474.000 MHz");
    EXPECT_EQ(s.title, "CCIR");
    EXPECT_EQ(s.cells.at("Power").unit, "dBµV");
    EXPECT_NEAR(s.cells.at("C/N").number(), 31.0, 1.5);
    for (const auto& label : s.labels) EXPECT_EQ(s.cells.at(label).verdict, 0) << label;
    EXPECT_TRUE(green(mark_colour(0)));
    EXPECT_TRUE(green(mark_colour(2)));
    EXPECT_TRUE(tuned_to(false, 474000000, 500000)) << tuned(false);
    keep_shot("e2e-channel-info-dvbt");

    // The scene's carrier 20 dB weaker: within a few passes the power is bad, its mark red.
    tool("scene " + root_ + " " + real("/tmp/weaker.json"));
    const shown_screen weak = showing([](const shown_screen& s) {
        auto p = s.cells.find("Power");
        return p != s.cells.end() && std::abs(p->second.number() - 42.5) <= 1.0 && p->second.verdict == 2;
    });
    EXPECT_NEAR(weak.cells.at("Power").number(), 42.5, 1.0);
    EXPECT_EQ(weak.cells.at("Power").verdict, 2);
    EXPECT_TRUE(red(mark_colour(0)));
}

TEST_F(ChannelInfoE2ETest, AWeakCarrierReadsItsCnAndAnEmptyChannelNoGoodOne) {
    // Scenes put under the running meter on CH21: a weak carrier far above the input's noise, and
    // the input's noise alone.
    struct {
        const char* what;
        const char* scene;
        double power;     // dBuV
        double cn_below;  // the C/N shown is within 1.5 dB of this, or below it when there is none
        bool carrier;
    } cases[] = {
        {"44 dBuV, C/N 30 dB",
         R"({"terrestrial": {"noise_floor_dbuv": -10, "carriers": [{"standard": "DVB-T", "frequency_mhz": 474,
            "constellation": "64QAM", "level_dbuv": 44.0, "cn_db": 30.0, "mer_db": 29.0}]}})",
         44.0, 30.0, true},
        {"noise at 23.6 dBuV", R"({"terrestrial": {"noise_floor_dbuv": 23.6, "carriers": []}})", 23.6, 3.0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            real(std::string("/tmp/case-") + (c.carrier ? "carrier" : "empty") + ".json");
        std::ofstream(path) << c.scene;
        tool("scene " + root_ + " " + path);
        const shown_screen s = showing([&](const shown_screen& s) {
            const auto power = s.cells.find("Power"), cn = s.cells.find("C/N");
            if (power == s.cells.end() || cn == s.cells.end()) return false;
            if (std::abs(power->second.number() - c.power) > 1.0) return false;
            return c.carrier ? std::abs(cn->second.number() - c.cn_below) <= 1.5
                             : cn->second.number() < c.cn_below;
        });
        ASSERT_EQ(s.cells.count("C/N"), 1u);
        EXPECT_NEAR(s.cells.at("Power").number(), c.power, 1.0);
        if (c.carrier) {
            EXPECT_NEAR(s.cells.at("C/N").number(), c.cn_below, 1.5);
            EXPECT_EQ(s.cells.at("C/N").verdict, 0);
        } else {
            EXPECT_LT(s.cells.at("C/N").number(), c.cn_below);
            EXPECT_NE(s.cells.at("C/N").verdict, 0) << "no good verdict for noise";
        }
    }
}

TEST_F(ChannelInfoE2ETest, TuningByFrequencyOnAutoTellsAnAnalogCarrierByItsVisionCarrier) {
    // Tuning by frequency with analog/digital on Auto, the meter restarted on each frequency entered
    // in turn: the DVB-T carrier's centre, then the analog channel's vision carrier.
    struct {
        uint32_t frequency_hz;
        std::vector<std::string> labels;
        const char* level_label;
        double level_dbuv;
    } cases[] = {
        {474000000, {"Power", "C/N", "MER", "CBER", "VBER"}, "Power", 62.5},
        {543250000, {"Video", "Audio", "V/A", "C/N"}, "Video", 70.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency_hz);
        // The remote service starts after the first screen is shown: the quit waits for it.
        ASSERT_TRUE(wait_answering());
        EXPECT_EQ(quit_qv7(), 0);
        ASSERT_NO_FATAL_FAILURE(save_config([&](config_record& r) {
            r.mode = MODE_FREQUENCY;
            r.admode = ADMODE_AUTO;
            r.ter_frequency = c.frequency_hz;
        }));
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing("Channel Info"));
        const shown_screen s = showing([&](const shown_screen& s) {
            const auto level = s.cells.find(c.level_label);
            return s.labels == c.labels && level != s.cells.end() &&
                   std::abs(level->second.number() - c.level_dbuv) <= 1.0;
        });
        EXPECT_EQ(s.labels, c.labels);
        ASSERT_EQ(s.cells.count(c.level_label), 1u);
        EXPECT_NEAR(s.cells.at(c.level_label).number(), c.level_dbuv, 1.0);
    }
}

TEST_F(ChannelInfoE2ETest, StepsTuneTheNextChannelsAndAnEmptyOneShowsTheUnlockedForms) {
    // RIGHT: CH22, the DVB-T2 carrier, with its link margin and LDPC/BCH pair.
    tool("key " + root_ + " RIGHT");
    ASSERT_TRUE(tuned_to(false, 482000000, 500000)) << tuned(false);
    const shown_screen t2 = showing([](const shown_screen& s) {
        return s.labels.size() == 6 && s.cells.count("MER") && s.cells.count("Power") &&
               std::abs(s.cells.at("MER").number() - 27.0) <= 0.6 &&
               std::abs(s.cells.at("Power").number() - 58.0) <= 1.0;
    });
    EXPECT_EQ(t2.labels, (std::vector<std::string>{"Power", "C/N", "LKM", "MER", "LDPCBER", "BCHBER"}));
    EXPECT_NEAR(t2.cells.at("Power").number(), 58.0, 1.0);
    EXPECT_NE(t2.cells.at("LKM").value, "___");
    keep_shot("e2e-channel-info-dvbt2");

    // RIGHT: CH23, no carrier: no lock, the ratios missing and the error ratios bad (which ratios
    // depends on the standard the demodulator tries while it searches).
    tool("key " + root_ + " RIGHT");
    ASSERT_TRUE(tuned_to(false, 490000000, 500000)) << tuned(false);
    auto error_ratios = [](const shown_screen& s) {
        std::vector<std::string> labels;
        for (const auto& label : s.labels)
            if (label.find("BER") != std::string::npos) labels.push_back(label);
        return labels;
    };
    const shown_screen empty = showing([&](const shown_screen& s) {
        if (s.header[1].rfind("490.000 MHz", 0) != 0 || !s.cells.count("MER") ||
            s.cells.at("MER").value != "___")
            return false;
        const auto ratios = error_ratios(s);
        return !ratios.empty() && std::ranges::all_of(ratios, [&](const std::string& label) {
            return s.cells.at(label).value == "___" && s.cells.at(label).verdict == 2;
        });
    });
    std::string cells;
    for (const auto& label : empty.labels) cells += label + "=" + empty.cells.at(label).value + " ";
    SCOPED_TRACE(empty.header[0] + " | " + empty.header[1] + " | " + cells);
    ASSERT_TRUE(empty.cells.count("MER"));
    EXPECT_EQ(empty.cells.at("MER").value, "___");
    if (empty.cells.count("LKM")) {
        EXPECT_EQ(empty.cells.at("LKM").value, "___") << "not the last channel's";
    }
    const auto ratios = error_ratios(empty);
    ASSERT_FALSE(ratios.empty());
    for (const auto& label : ratios) {
        EXPECT_EQ(empty.cells.at(label).value, "___") << label;
        EXPECT_EQ(empty.cells.at(label).verdict, 2) << label;
    }
    const int first_ratio = static_cast<int>(
        std::find(empty.labels.begin(), empty.labels.end(), ratios.front()) - empty.labels.begin());
    EXPECT_TRUE(red(mark_colour(first_ratio)));
    keep_shot("e2e-channel-info-unlocked");

    // Seven more: CH30 with the analog carrier, its video and audio carriers and their ratio.
    tool("key " + root_ + " RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT");
    // An analog channel is tuned on its vision carrier's band: 1.25 MHz above the channel's start.
    ASSERT_TRUE(tuned_to(false, 546000000, 4000000)) << tuned(false);
    const shown_screen analog = showing([](const shown_screen& s) {
        return s.labels == std::vector<std::string>{"Video", "Audio", "V/A", "C/N"} && s.cells.count("V/A") &&
               std::abs(s.cells.at("V/A").number() - 12.0) <= 1.0 &&
               std::abs(s.cells.at("Video").number() - 70.0) <= 1.5;
    });
    EXPECT_EQ(analog.labels, (std::vector<std::string>{"Video", "Audio", "V/A", "C/N"})) << analog.header[0];
    EXPECT_NEAR(analog.cells.at("Video").number(), 70.0, 1.5);
    EXPECT_NEAR(analog.cells.at("V/A").number(), 12.0, 1.0);
    // A good carrier's sound is good too: its video level and V/A lie within the profile's marks.
    const shown_screen judged = showing([](const shown_screen& s) {
        return s.cells.count("Audio") && s.cells.count("Video") && s.cells.at("Video").verdict == 0 &&
               s.cells.at("V/A").verdict == 0 && s.cells.at("Audio").verdict == 0;
    });
    EXPECT_EQ(judged.cells.at("Audio").verdict, 0) << judged.cells.at("Audio").value;
    EXPECT_TRUE(green(mark_colour(1))) << "the audio mark";
    keep_shot("e2e-channel-info-analog");
}

TEST_F(ChannelInfoE2ETest, TheSatelliteBandShowsTheDvbS2CarrierOfThePlan) {
    // Setup, Band (the first row) to Sat, and back to the screen.
    tool("key " + root_ + " END OK BACK");
    const shown_screen s = showing([](const shown_screen& s) {
        // Settled: the level's ranging and the noise sweep of the locked channel are behind it (the
        // level reads right before the lock; the noise of the sweep before it does not).
        return s.header[1].rfind("11.362 GHz", 0) == 0 && s.cells.count("MER") && s.cells.count("Power") &&
               s.cells.count("C/N") && std::abs(s.cells.at("MER").number() - 14.0) <= 0.6 &&
               std::abs(s.cells.at("Power").number() - 68.0) <= 1.5 &&
               std::abs(s.cells.at("C/N").number() - 14.5) <= 2.0;
    });
    EXPECT_EQ(s.header[0], "CH H11362");
    EXPECT_EQ(s.title, "Astra19");
    EXPECT_EQ(s.labels, (std::vector<std::string>{"Power", "C/N", "LKM", "MER", "LDPCBER", "BCHBER"}));
    EXPECT_NEAR(s.cells.at("Power").number(), 68.0, 1.5);
    EXPECT_NEAR(s.cells.at("C/N").number(), 14.5, 2.0);
    // 11362 MHz, horizontal, low band: 1612 MHz on the cable.
    EXPECT_TRUE(tuned_to(true, 1612000000, 2000000)) << tuned(true);
    keep_shot("e2e-channel-info-dvbs2");
}

}  // namespace
