// The grabber view follows the focus: the Video camera screen starts it, another full screen stops
// both its threads and makes the GUI plane opaque again; objects that are not full screens change
// nothing.
#include "app/camera_preview.h"

#include <gtest/gtest.h>

#include <atomic>

#include "bench/models/display.h"
#include "bench/models/video_capture.h"
#include "gui/gui.h"
#include "player/grabber.h"
#include "tests/player/player_fixture.h"
#include "tests/support/bench_root.h"

namespace {

std::atomic<int> g_present{-1};

class CameraPreviewTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        camera = gui_object_create("Video camera", GUI_TYPE_SCREEN, nullptr);
        spectrum = gui_object_create("Spectrum", GUI_TYPE_SCREEN, nullptr);
        menu = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
        camera_screen = {camera, [](int present) { g_present = present; }};
        g_present = -1;
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        player_cam_stop();
        fflush(stdout);
        const std::string said = testing::internal::GetCapturedStdout();
        if (HasFailure()) fputs(said.c_str(), stderr);
        gui_context.focus = nullptr;
        camera_screen = {};
        for (gui_object* o : {camera, spectrum, menu}) gui_object_destroy(o);
        BenchRootTest::TearDown();
    }
    void focus(gui_object* object) {
        gui_context.focus = object;
        camera_preview_update();
    }

    gui_object *camera = nullptr, *spectrum = nullptr, *menu = nullptr;
};

TEST_F(CameraPreviewTest, TheViewRunsWhileTheVideoCameraScreenHasTheFocus) {
    auto grabber = bench_grabber_get();
    grabber->plug();
    focus(camera);
    EXPECT_TRUE(player_cam_running());
    ASSERT_TRUE(wait_until([] { return g_present == 1; }));
    ASSERT_TRUE(wait_until([&] { return recorded_audio(root_).size() > 0; }))
        << "the grabber's sound plays";
    focus(menu);
    EXPECT_TRUE(player_cam_running()) << "a menu over the screen leaves it running";
    focus(spectrum);
    EXPECT_FALSE(player_cam_running());
    EXPECT_FALSE(bench_display_get().global_alpha_on());
    EXPECT_FALSE(bench_display_get().colour_key_on());
    EXPECT_EQ(grabber->open_descriptors(), 0);
    bool closed = false;
    for (const auto& line : bench_log_lines("audio.log"))
        closed |= line.rfind("close capture plughw:1,0", 0) == 0;
    EXPECT_TRUE(closed) << "the sound thread ended";
    focus(camera);
    EXPECT_TRUE(player_cam_running()) << "back on the screen, the view runs again";
}

}  // namespace
