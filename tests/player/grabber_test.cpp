// The video grabber view against the grabber model: the screen told of a grabber that comes and
// goes, its picture on the video plane (judged by ffmpeg's conversion of the same frame) and its
// sound, the framebuffer made transparent and opaque again, one thread however often it starts, and
// grabbers it cannot show refused while the meter goes on.
#include "player/grabber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "bench/models/display.h"
#include "bench/models/ipu.h"
#include "bench/models/video_capture.h"
#include "gui/gui.h"
#include "tests/player/player_fixture.h"
#include "tests/support/bench_root.h"

namespace {

std::atomic<int> g_present{-1};
std::atomic<int> g_told{0};

class GrabberTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        g_present = -1;
        g_told = 0;
        screen = gui_object_create("Video camera", GUI_TYPE_SCREEN, nullptr);
        camera_screen = {screen, [](int present) {
                             g_present = present;
                             ++g_told;
                         }};
        grabber = bench_grabber_get();
        ASSERT_TRUE(grabber);
        testing::internal::CaptureStdout();
        capturing = true;
    }
    void TearDown() override {
        finish();
        camera_screen = {};
        gui_object_destroy(screen);
        BenchRootTest::TearDown();
    }
    // Stops the view and takes what it printed (read only then, so that the capture is one whole).
    const std::string& finish() {
        player_cam_stop();
        if (capturing) {
            fflush(stdout);
            console = testing::internal::GetCapturedStdout();
            capturing = false;
            if (HasFailure()) fputs(console.c_str(), stderr);  // the failures went into the capture too
        }
        return console;
    }
    size_t sound_frames() { return recorded_audio(root_).size() / 2; }
    // The grabber's sound card has been closed n times.
    bool sound_closed(size_t n) {
        return wait_until(
            [&] {
                size_t closes = 0;
                for (const auto& line : bench_log_lines("audio.log"))
                    closes += line.rfind("close capture", 0) == 0;
                return closes >= n;
            },
            kEventWaitMs);
    }
    // Opened and given up again.
    bool refused() {
        return wait_until([&] { return grabber->opens() >= 1 && grabber->open_descriptors() == 0; });
    }

    gui_object* screen = nullptr;
    std::shared_ptr<bench_grabber> grabber;
    std::string console;
    bool capturing = false;
};

TEST_F(GrabberTest, AGrabberThatComesIsShownAndHeardAndReleasedWhenItGoes) {
    EXPECT_EQ(player_cam_start(), 1);
    EXPECT_EQ(player_cam_start(), 0) << "one view thread however often it starts";
    // No grabber: the screen keeps its message, nothing is captured.
    EXPECT_FALSE(wait_until([] { return g_present == 1; }, 300));
    EXPECT_FALSE(bench_display_get().global_alpha_on());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        grabber->plug();
        ASSERT_TRUE(wait_until([] { return g_present == 1; }));
        EXPECT_TRUE(bench_display_get().global_alpha_on());
        EXPECT_EQ(bench_display_get().global_alpha(), 220);
        EXPECT_TRUE(bench_display_get().colour_key_on());
        const uint64_t shown = bench_display_get().pictures();
        ASSERT_TRUE(wait_until([&] { return bench_display_get().pictures() >= shown + 10; }));
        ASSERT_TRUE(wait_until([&] { return sound_frames() >= 44100; }))
            << "a second of the grabber's sound";
        EXPECT_NEAR(tone_pitch(recorded_audio(root_), 0, 0.5), kGrabberToneHz, kGrabberToneHz * 0.01);

        grabber->unplug();
        // The screen is told within about half a second, and the sound stops.
        const auto gone = std::chrono::steady_clock::now();
        ASSERT_TRUE(wait_until([] { return g_present == 0; }));
        EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::milliseconds(1000));
        ASSERT_TRUE(sound_closed(static_cast<size_t>(round) + 1));
        const size_t heard = sound_frames();
        EXPECT_FALSE(wait_until([&] { return sound_frames() > heard; }, 200))
            << "no sound without the grabber";
        EXPECT_FALSE(bench_display_get().global_alpha_on());
        std::remove((root_ + "/var/log/bench/audio.raw").c_str());
    }
    const std::string& said = finish();
    EXPECT_NE(said.find("Cam detected"), std::string::npos);
    EXPECT_NE(said.find("CAM disconnected"), std::string::npos);
    EXPECT_NE(said.find("player_cam_audio_stop done"), std::string::npos);
    EXPECT_EQ(grabber->open_descriptors(), 0);
    EXPECT_EQ(bench_ipu_get()->buffers(), 0u) << "the IPU buffers are released";
}

TEST_F(GrabberTest, ThePictureIsTheGrabbersFrame) {
    grabber->plug();
    player_cam_start();
    ASSERT_TRUE(wait_until([] { return bench_display_get().pictures() >= 5; }));
    // The bars stand still; only the small block at the bottom moves: compare above it.
    const auto picture = bench_display_get().picture();
    const auto reference = grabber_frame_on_screen(root_ + "/tmp", 0);
    ASSERT_EQ(reference.size(), picture.size());
    double sum = 0;
    const size_t rows = 230;  // the block lies in the bottom 16 of 576 lines: 7 of 240
    for (size_t i = 0; i < rows * 400 * 3; ++i) sum += std::abs(picture[i] - reference[i]);
    EXPECT_LT(sum / static_cast<double>(rows * 400 * 3), 1.0);
}

TEST_F(GrabberTest, AGrabberThatCannotGiveThePictureIsRefusedAndTheMeterGoesOn) {
    const struct {
        const char* name;
        void (bench_grabber::*fault)(bool);
        const char* message;
    } cases[] = {
        {"format refused", &bench_grabber::set_refuse_format, "Cam not supported"},
        {"another format", &bench_grabber::set_other_format, "Cam format 640x480 not supported"},
    };
    player_cam_start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grabber->reset();
        (grabber.get()->*c.fault)(true);
        const int told = g_told;
        grabber->plug();
        // Opened, refused and closed again; the screen never hears of it.
        ASSERT_TRUE(refused());
        EXPECT_NE(g_present, 1);
        EXPECT_FALSE(bench_display_get().global_alpha_on());
        // Refused until it goes (the screen then hears that none is there); a good one then plays.
        grabber->unplug();
        ASSERT_TRUE(wait_until([&] { return g_told > told; }));
        EXPECT_EQ(g_present, 0);
        grabber->reset();
        grabber->plug();
        ASSERT_TRUE(wait_until([] { return g_present == 1; }));
        grabber->unplug();
        ASSERT_TRUE(wait_until([] { return g_present == 0; }));
    }
    EXPECT_TRUE(player_cam_running());
    const std::string& said = finish();
    for (const auto& c : cases) EXPECT_NE(said.find(c.message), std::string::npos) << c.message;
}

TEST_F(GrabberTest, WithoutItsBuffersTheViewRefusesTheGrabber) {
    bench_ipu_get()->fail_allocations_after(2);
    grabber->plug();
    player_cam_start();
    ASSERT_TRUE(refused());
    EXPECT_NE(g_present, 1);
    EXPECT_NE(finish().find("Error: no IPU buffers for the camera"), std::string::npos);
    EXPECT_EQ(bench_ipu_get()->buffers(), 0u);
}

}  // namespace
