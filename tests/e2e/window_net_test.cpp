// QV7 in a window of an X server, as a newcomer runs it: the window is titled with the program and
// its bench root, and shows the panel as the board does. Playing a service on the Mpeg screen, the
// window read back from the server holds a frame of the service as ffmpeg decodes it where the
// screen paints the colour key, and the GUI blended over the video elsewhere, as the shot shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/control_client.h"
#include "tests/e2e/mux1_home.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_pictures.h"
#include "tests/support/screen_reader.h"
#include "tests/support/x_window.h"

namespace {

constexpr int kItemMpeg = 2;

// The share of the pixels of rows first..end-1 that are the colour key (0, 0, 255).
double key_share(const std::vector<uint8_t>& rgb, int first, int end) {
    if (rgb.size() != kScreenRgbBytes) return 1;
    int keyed = 0;
    for (size_t i = static_cast<size_t>(first) * 1200; i < static_cast<size_t>(end) * 1200; i += 3)
        keyed += rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 255;
    return keyed / ((end - first) * 400.0);
}

class WindowE2ETest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        ASSERT_TRUE(store_home_on_ch21(real("/dev/mtdblock3")));
        display_ = start_x_server();
        ASSERT_FALSE(display_.empty()) << read_text("/tmp/xvfb.out");
        start_qv7(display_);
        std::string reply;
        ASSERT_TRUE(wait_until([&] { return bench_control_request(root_, "ping", &reply) == 0; }))
            << reply << " on " << root_;
        ASSERT_TRUE(showing("HOME")) << screen().name;
    }
    // The window as the X server shows it (empty when there is none yet).
    x_window_picture window() {
        x_window_picture picture;
        x_grab_window(display_, "QV7", &picture);
        return picture;
    }

    std::string display_;
};

TEST_F(WindowE2ETest, TheWindowIsTitledWithTheProgramAndItsRoot) {
    x_window_picture shown;
    ASSERT_TRUE(wait_until([&] { return x_grab_window(display_, "QV7", &shown); })) << "no titled window";
    EXPECT_EQ(shown.title, "QV7 - " + root_);
    EXPECT_EQ(shown.width, 400);
    EXPECT_EQ(shown.height, 240);
}

TEST_F(WindowE2ETest, APlayedServiceShowsUnderTheGuiInTheWindow) {
    open_home_item(kItemMpeg, "Mpeg");
    ASSERT_EQ(showing([](const shown_screen& s) { return s.value("playing") == 1; }).value("playing"), 1);

    // Where the screen paints the colour key the window shows a frame of Canal Uno as decoded.
    const std::string stream = mux1_stream();
    double best = 255;
    std::vector<uint8_t> shown;
    wait_until(
        [&] {
            shown = window().rgb;
            best = std::min(best, best_frame_match(shown, stream, 0x100, kPictureTop, kPictureEnd));
            return best < kSameFrame;
        },
        60000);
    EXPECT_LT(best, kSameFrame) << "the window holds no frame of the service";
    EXPECT_LT(key_share(shown, kPictureTop, kPictureEnd), 0.01) << "the colour key shows in the window";

    // Elsewhere the GUI lies over the video with the global alpha, as in the shot: the title bar
    // of the window and of the shot differ only by the video's share under it.
    const std::vector<uint8_t> shot = qv7_shot_rgb(root_);
    EXPECT_LT(screen_difference(shown, shot, 0, kPictureTop), 4.0);
    EXPECT_LT(screen_difference(shown, shot, kPictureEnd, 240), 4.0);
}

}  // namespace
