// The Mpeg and Video camera screens on a running QV7 over the bench's default scene, driven only with
// qv7-bench keys from the home screen: the Mpeg screen lists the services of the multiplex at
// 474 MHz (read back through the bench's "screen" request), plays the chosen one in the video
// window (the screenshot is a frame of its PID as ffmpeg decodes the stream), shows its list, keeps
// the first service on UP, and a step to an empty channel empties the list at once. The camera
// screen asks for the grabber, then frames its picture (the screenshot against ffmpeg's conversion of
// the grabber's frame) while one is plugged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/mux1_home.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_pictures.h"
#include "tests/support/screen_reader.h"

namespace {

constexpr int kItemMpeg = 2;
constexpr int kItemCamera = 8;
constexpr int kClassTv = 1, kClassRadio = 0;
// A service's start (the meter's first tuning, a channel step or a choice) runs through the lock, the
// tables, the player's probe of the live stream and its first picture or its verdict on the video:
// on a loaded machine, under a sanitizer, that takes several times its usual few seconds.
constexpr int kServiceStartWaitMs = 2 * kEventWaitMs;
class MediaScreensE2ETest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        ASSERT_TRUE(store_home_on_ch21(real("/dev/mtdblock3")));
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing("HOME"));
    }
    void grabber(const std::string& what) {
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " grabber " + root_ + " " + what, &out, true), 0)
            << out;
    }
    // Replaces the RF scene of the running meter.
    void scene(const std::string& file) {
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " scene " + root_ + " " + file, &out, true), 0)
            << out;
    }
    std::vector<uint8_t> shot() { return qv7_shot_rgb(root_); }
    void keep_shot(const std::string& name) { keep_qv7_shot(root_, name); }
    // Waits until the picture area shows a frame of a PID of the first multiplex; the best match seen.
    double shows_frame_of(int pid) {
        const std::string stream = mux1_stream();
        double best = 255;
        wait_until(
            [&] {
                best = std::min(best, best_frame_match(shot(), stream, pid, kPictureTop, kPictureEnd));
                return best < kSameFrame;
            },
            30000);
        return best;
    }
    // The share of pixels of rows first..end-1 near a colour.
    static double share_of(const std::vector<uint8_t>& rgb, int first, int end, uint8_t r, uint8_t g,
                           uint8_t b) {
        if (rgb.size() != kScreenRgbBytes) return 0;
        int near = 0;
        for (size_t i = static_cast<size_t>(first) * 1200; i < static_cast<size_t>(end) * 1200; i += 3)
            near +=
                std::abs(rgb[i] - r) < 40 && std::abs(rgb[i + 1] - g) < 40 && std::abs(rgb[i + 2] - b) < 40;
        return near / ((end - first) * 400.0);
    }
};

bool has_mux1_table(const shown_screen& s) {
    return s.services.size() == 3 && s.services[0].name == "Canal Uno" && s.services[1].name == "Canal Dos" &&
           s.services[2].name == "Música FM";
}

TEST_F(MediaScreensE2ETest, TheMpegScreenListsTheMultiplexAndPlaysTheChosenService) {
    open_home_item(kItemMpeg, "Mpeg");
    shown_screen s = showing([](const shown_screen& s) { return has_mux1_table(s); });
    ASSERT_TRUE(has_mux1_table(s)) << s.services.size();
    EXPECT_EQ(s.kind, 2);
    // The network's name follows in the title once the channel has read it.
    EXPECT_EQ(showing([](const shown_screen& s) { return s.title == "CH21 (QV7 TDT)"; }).title,
              "CH21 (QV7 TDT)");
    EXPECT_EQ(s.value("count"), 3);
    EXPECT_EQ(s.services[0].service_class, kClassTv);
    EXPECT_EQ(s.services[2].service_class, kClassRadio);
    EXPECT_EQ(s.services[0].scrambled, 0);
    EXPECT_EQ(read_tuned(root_, false), 474000000);

    // The first service plays in the video window.
    s = showing([](const shown_screen& s) { return s.value("playing") == 1; });
    EXPECT_EQ(s.value("selected"), 0);
    EXPECT_LT(shows_frame_of(0x100), kSameFrame) << "a frame of Canal Uno";
    keep_shot("mpeg-e2e-playing");

    // UP on the first service keeps it and its video.
    keys("UP");
    s = screen();
    EXPECT_EQ(s.value("selected"), 0);
    EXPECT_EQ(s.value("playing"), 1);

    // DOWN: the next service replaces it.
    keys("DOWN");
    s = showing([](const shown_screen& s) { return s.value("selected") == 1 && s.value("playing") == 1; });
    ASSERT_EQ(s.value("selected"), 1);
    EXPECT_LT(shows_frame_of(0x110), kSameFrame) << "a frame of Canal Dos";

    // OK: the list over the picture: three rows in a box in the middle, the picture above it.
    keys("OK");
    s = showing([](const shown_screen& s) { return s.value("list") == 1; });
    EXPECT_EQ(s.value("info"), 1);
    keep_shot("mpeg-e2e-list");
    const std::vector<uint8_t> listed = shot();
    EXPECT_LT(best_frame_match(listed, mux1_stream(), 0x110, kPictureTop, 62), kSameFrame) << "above the box";
    EXPECT_GT(best_frame_match(listed, mux1_stream(), 0x110, 70, 180), 10) << "the box over the picture";

    // DOWN to the radio service: no video, a black screen behind the list.
    keys("DOWN");
    s = showing([](const shown_screen& s) { return s.value("selected") == 2; });
    EXPECT_EQ(s.value("playing"), 0);
    keys("DOWN");
    EXPECT_EQ(screen().value("selected"), 2) << "no service after the last";

    // BACK hides the list, then leaves the screen. (The list hides by itself five seconds after the
    // last key: on a slow machine it is shown again first.)
    if (screen().value("list") == 0) {
        keys("OK");
        ASSERT_EQ(showing([](const shown_screen& s) { return s.value("list") == 1; }).value("list"), 1);
    }
    keys("BACK");
    EXPECT_EQ(showing([](const shown_screen& s) { return s.value("list") == 0; }).name, "Mpeg");
    EXPECT_LT(share_of(shot(), kPictureTop, kPictureEnd, 0, 0, 255), 0.01) << "no colour key on radio";
    keys("BACK");
    EXPECT_TRUE(showing("HOME"));
}

TEST_F(MediaScreensE2ETest, AStepEmptiesTheListAtOnceAndTheNewChannelsTableFollows) {
    open_home_item(kItemMpeg, "Mpeg");
    ASSERT_TRUE(has_mux1_table(showing([](const shown_screen& s) { return has_mux1_table(s); })));
    keys("DOWN");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.value("selected") == 1; }).value("selected"), 1);

    // RIGHT: CH22, where the scene has no carrier.
    keys("RIGHT");
    shown_screen s = showing([](const shown_screen& s) { return s.title.rfind("CH22", 0) == 0; });
    EXPECT_EQ(s.value("selected"), 0);
    EXPECT_TRUE(s.services.empty()) << s.services.size();
    EXPECT_EQ(showing([](const shown_screen& s) { return s.title == "CH22 UNLOCK"; }).title, "CH22 UNLOCK");
    EXPECT_TRUE(wait_until([&] { return read_tuned(root_, false) == 482000000; }));
    EXPECT_TRUE(screen().services.empty());

    // LEFT: back on CH21, its table again and the first service playing.
    keys("LEFT");
    // The network's name joins the title once its table is read.
    s = showing([](const shown_screen& s) {
        return has_mux1_table(s) && s.value("playing") == 1 && s.title == "CH21 (QV7 TDT)";
    });
    EXPECT_TRUE(has_mux1_table(s));
    EXPECT_EQ(s.value("selected"), 0);
    EXPECT_EQ(s.title, "CH21 (QV7 TDT)");
}

// CH27 (522 MHz) carries an H.264 and an HEVC service: the HEVC one plays its sound and says on the
// screen that its video cannot be shown.
TEST_F(MediaScreensE2ETest, AnHevcServiceSaysItsVideoCannotBeShown) {
    open_home_item(kItemMpeg, "Mpeg");
    ASSERT_TRUE(has_mux1_table(
        showing([](const shown_screen& s) { return has_mux1_table(s); }, kServiceStartWaitMs)));
    keys("RIGHT RIGHT RIGHT RIGHT RIGHT RIGHT");
    shown_screen s = showing(
        [](const shown_screen& s) {
            return s.title.rfind("CH27", 0) == 0 && s.services.size() == 2 &&
                   s.services[1].name == "Dos HEVC";
        },
        kServiceStartWaitMs);
    ASSERT_EQ(s.services.size(), 2u) << s.title;
    EXPECT_EQ(s.value("not_shown"), 0) << "the H.264 service plays";
    // DOWN chooses the HEVC service. A lock lost for a moment empties the list and keeps the service
    // chosen before it, so a DOWN that met the empty list moved nothing: it is pressed again once the
    // list is back, as a user would (a second DOWN on the last service leaves it chosen).
    bool chosen = false;
    for (int press = 0; press < 3 && !chosen; ++press) {
        showing([](const shown_screen& s) { return s.services.size() == 2; }, kServiceStartWaitMs);
        keys("DOWN");
        chosen = wait_until([&] { return screen().value("selected") == 1; }, kEventWaitMs / 3);
    }
    ASSERT_TRUE(chosen) << screen().title;
    s = showing([](const shown_screen& s) { return s.value("selected") == 1 && s.value("not_shown") == 1; },
                kServiceStartWaitMs);
    ASSERT_EQ(s.value("not_shown"), 1) << s.title << ": service " << s.value("selected") << " of "
                                       << s.services.size() << ", playing " << s.value("playing");
    EXPECT_EQ(s.value("playing"), 0);
    // The message across the black picture, between the title bar and the service's name (the
    // state above is the record's, which the next draw shows).
    std::vector<uint8_t> picture;
    wait_until([&] {
        picture = shot();
        return share_of(picture, 100, 124, 255, 255, 255) > 0.02;
    });
    keep_shot("mpeg-e2e-hevc");
    EXPECT_GT(share_of(picture, 100, 124, 255, 255, 255), 0.02) << "the message";
    EXPECT_LT(share_of(picture, kPictureTop, kPictureEnd, 0, 0, 255), 0.01) << "no colour key";
    // Back to the H.264 service: its picture, and the message gone.
    keys("UP");
    s = showing([](const shown_screen& s) { return s.value("selected") == 0 && s.value("playing") == 1; },
                kServiceStartWaitMs);
    EXPECT_EQ(s.value("not_shown"), 0);
}

// The carrier fades for a moment (the demodulator loses it, the stream stops) and comes back on the
// same channel: the service the installer chose plays again, not the multiplex's first.
TEST_F(MediaScreensE2ETest, TheChosenServiceSurvivesAMomentaryLossOfLock) {
    open_home_item(kItemMpeg, "Mpeg");
    ASSERT_TRUE(has_mux1_table(
        showing([](const shown_screen& s) { return has_mux1_table(s); }, kServiceStartWaitMs)));
    keys("DOWN");
    shown_screen s =
        showing([](const shown_screen& s) { return s.value("selected") == 1 && s.value("playing") == 1; },
                kServiceStartWaitMs);
    ASSERT_EQ(s.value("playing"), 1) << "Canal Dos plays";

    // The same carrier, which the demodulator no longer locks.
    const std::string faded = real("/tmp/faded.json");
    std::ofstream(faded) << R"({"name": "faded", "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"name": "MUX 1", "standard": "DVB-T", "frequency_mhz": 474, "bandwidth_mhz": 8,
         "constellation": "64QAM", "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K",
         "level_dbuv": 62.5, "cn_db": 31.0, "mer_db": 30.2, "locks": false}]}})";
    scene(faded);
    s = showing([](const shown_screen& s) { return s.title == "CH21 UNLOCK" && s.services.empty(); });
    ASSERT_EQ(s.title, "CH21 UNLOCK");
    ASSERT_TRUE(s.services.empty()) << "the run stopped with the lock";

    scene(std::string(QV7_SOURCE_DIR) + "/bench/scenes/default.json");
    s = showing([](const shown_screen& s) { return has_mux1_table(s) && s.value("playing") == 1; },
                kServiceStartWaitMs);
    ASSERT_TRUE(has_mux1_table(s));
    EXPECT_EQ(s.value("selected"), 1) << "the chosen service, not the first";
    EXPECT_EQ(s.value("playing"), 1);
    EXPECT_LT(shows_frame_of(0x110), kSameFrame) << "a frame of Canal Dos";
}

TEST_F(MediaScreensE2ETest, TheCameraScreenAsksForTheGrabberThenFramesItsPicture) {
    open_home_item(kItemCamera, "Video camera");
    shown_screen s = screen();
    EXPECT_EQ(s.kind, -1);
    EXPECT_EQ(s.value("present"), 0);
    // "Please connect USB adapter" in white on black, under the title bar.
    const std::vector<uint8_t> message = shot();
    EXPECT_GT(share_of(message, 100, 140, 255, 255, 255), 0.02);
    EXPECT_GT(share_of(message, kPictureTop, 240, 0, 0, 0), 0.8);
    keep_shot("camera-e2e-absent");

    // Plugged: the grabber's picture in the window, the title bar above it.
    grabber("plug");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.value("present") == 1; }).value("present"), 1);
    const std::vector<uint8_t> frame = grabber_frame_on_screen(root_ + "/tmp", 0);
    // The bars stand still; the block at the bottom moves: compare between the title bar and it.
    double seen = 255;
    EXPECT_TRUE(wait_until(
        [&] {
            seen = screen_difference(shot(), frame, kPictureTop, 230);
            return seen < 1.0;
        },
        20000))
        << seen;
    keep_shot("camera-e2e-plugged");

    // OK: the picture alone, over the title bar's rows too.
    keys("OK");
    EXPECT_EQ(showing([](const shown_screen& s) { return s.value("playing") == 1; }).value("playing"), 1);
    EXPECT_TRUE(wait_until(
        [&] {
            seen = screen_difference(shot(), frame, 0, kPictureTop);
            return seen < 1.0;
        },
        20000))
        << seen;

    // Unplugged: the message again; BACK to the home screen.
    grabber("unplug");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.value("present") == 0; }).value("present"), 0);
    EXPECT_TRUE(wait_until([&] { return share_of(shot(), 100, 140, 255, 255, 255) > 0.02; }));
    keys("BACK");
    EXPECT_TRUE(showing("HOME"));
}

}  // namespace
