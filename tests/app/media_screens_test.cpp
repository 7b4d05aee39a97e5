// The Mpeg and Video camera screens joined to their threads, with a GUI thread that draws the focus
// as the supervisor loop does: the MPEG thread's table of the bench's first multiplex reaches the
// screen, its first service plays and the screen as shown (the GUI plane over the video plane) is a
// frame of it as ffmpeg decodes it; DOWN plays the next service, a step empties the list at once and
// the new channel's table follows; leaving the screen makes the GUI opaque again. The camera screen
// shows the grabber's picture while one is plugged and its message once it is gone. The title text,
// the web pages' copy of the table and the focus questions of the events thread and the beeper.
#include "app/media_screens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/camera_preview.h"
#include "app/startup_steps.h"
#include "bench/models/display.h"
#include "bench/models/fpga.h"
#include "bench/models/video_capture.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "core/refresh.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/screens/camera_screen.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/mpeg_screen.h"
#include "player/grabber.h"
#include "player/mpeg.h"
#include "remote/web_export.h"
#include "tests/player/player_fixture.h"
#include "tests/support/gui_display.h"

namespace {

constexpr uint32_t kOtherFrequency = 482000000;

// A step handler that tunes the next channel of the bench's plan.
channel_record* tune_next(int) {
    current_channel.frequency = kOtherFrequency;
    current_channel.network_name[0] = '\0';
    return &current_channel;
}

class MediaScreensTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        // The hooks of start-up, then those of the two screens.
        startup_hooks_attach();
        other = gui_object_create("Spectrum", GUI_TYPE_SCREEN, nullptr);
        media_screen_create(LAUNCHER_MPEG, nullptr);
        media_screen_create(LAUNCHER_VIDEO_CAMERA, nullptr);
        screens = media_screens();
        gui_object_set_parent(screens.mpeg, other);
        gui_object_set_parent(screens.camera, other);
        gui_context.root = other;
        gui_context.focus = other;
        testing::internal::CaptureStdout();
        capturing = true;
        ASSERT_GE(fpga_open(), 0);
        fpga = bench_fpga_get();
        fpga->set_stream(scene_stream("streams/mux1.ts"), 0);
        current_channel = {};
        current_channel.frequency = 474000000;
        current_channel.kind = CHANNEL_KIND_DIGITAL;
        current_channel.lock = 1;
        current_channel.orbital_position = kOrbitalUnknown;
        snprintf(current_channel.name, sizeof current_channel.name, "C21");
        pump = std::thread([this] { supervise(); });
    }
    void TearDown() override {
        stop = true;
        pump.join();
        player_cam_stop();
        mpeg_thread_stop();
        fpga_close();
        if (capturing) {
            fflush(stdout);
            const std::string said = testing::internal::GetCapturedStdout();
            if (HasFailure()) fputs(said.c_str(), stderr);
        }
        mpeg_set_screen_hooks({});
        camera_screen = {};
        refresh_set_hooks({});
        gui_context.focus = gui_context.root = nullptr;
        for (gui_object* object : {screens.mpeg, screens.camera, other}) gui_object_destroy(object);
        current_channel = {};
        GuiDisplayTest::TearDown();
    }
    // The GUI thread as the supervisor loop runs it: the grabber view follows the focus outside the
    // GUI mutex; the focus is drawn when dirty, else the thread waits on the condition.
    void supervise() {
        while (!stop) {
            camera_preview_update();
            gui_lock();
            if (!gui_draw(gui_context.focus, nullptr)) gui_wait_ms(50);
            gui_unlock();
        }
    }
    void focus(gui_object* object) {
        gui_lock();
        gui_context.focus = object;
        gui_object_mark_dirty(object);
        gui_signal();
        gui_unlock();
    }
    int key(int code) {
        gui_lock();
        const int handled = gui_send_key(gui_context.focus, code);
        gui_signal();
        gui_unlock();
        return handled;
    }
    // The screen as the user sees it (400 x 240 RGB): the GUI plane composed over the video plane.
    std::vector<uint8_t> shown() {
        std::vector<uint8_t> rgb(kScreenRgbBytes);
        gui_lock();
        SDL_Surface* copy =
            SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 240, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
        SDL_BlitSurface(gui_context.screen, nullptr, copy, nullptr);
        gui_unlock();
        SDL_LockSurface(copy);
        for (int y = 0; y < 240; ++y) {
            auto* row = static_cast<uint8_t*>(copy->pixels) + y * copy->pitch;
            bench_display_get().compose(row, y, 1);
            memcpy(&rgb[static_cast<size_t>(y) * 1200], row, 1200);
        }
        SDL_UnlockSurface(copy);
        SDL_FreeSurface(copy);
        return rgb;
    }
    // The picture area (between the title bar and the bottom line) shows a frame of the stream's PID.
    bool shows_frame_of(int pid) {
        const uint64_t now = bench_display_get().pictures();
        if (!wait_until([&] { return bench_display_get().pictures() >= now + 10; }, 10000)) return false;
        const double match = best_frame_match(shown(), scene_stream("streams/mux1.ts"), pid, 22, 210);
        EXPECT_LT(match, 0.5) << "PID " << pid;
        return match < 0.5;
    }
    mpeg_record& mpeg() { return *mpeg_screen_of(screens.mpeg); }
    std::vector<std::string> names() {
        std::lock_guard<std::recursive_mutex> hold(screens.mpeg->lock);
        std::vector<std::string> out;
        for (const mpeg_service& s : mpeg().services) out.emplace_back(s.name);
        return out;
    }
    int playing() {
        gui_lock();
        const int value = mpeg().playing;
        gui_unlock();
        return value;
    }
    int present() {
        gui_lock();
        const int value = camera_screen_of(screens.camera)->present;
        gui_unlock();
        return value;
    }
    // The focus has been drawn since it last changed.
    bool drawn() {
        return wait_until(
            [] {
                gui_lock();
                const bool clean = gui_context.focus->dirty == 0;
                gui_unlock();
                return clean;
            },
            2000);
    }

    media_screen_set screens;
    gui_object* other = nullptr;
    std::shared_ptr<bench_fpga> fpga;
    std::thread pump;
    std::atomic<bool> stop{false};
    bool capturing = false;
};

TEST_F(MediaScreensTest, TheMpegScreenListsAndPlaysTheServicesOfTheLockedChannel) {
    const std::vector<std::string> mux1 = {"Canal Uno", "Canal Dos", "Música FM"};
    mpeg_set_step_up(screens.mpeg, tune_next);
    focus(screens.mpeg);
    mpeg_thread_start(&current_channel);
    ASSERT_TRUE(wait_until([&] { return playing() == 1; }));
    EXPECT_EQ(names(), mux1);
    EXPECT_TRUE(shows_frame_of(0x100)) << "Canal Uno";
    EXPECT_STREQ(mpeg_title_text(screens.mpeg), "C21 (QV7 TDT)");

    // DOWN chooses the next service: its picture replaces the first one's.
    ASSERT_EQ(key(GUI_KEY_DOWN), 0);
    EXPECT_EQ(playing(), 0);
    ASSERT_TRUE(wait_until([&] { return playing() == 1; }));
    EXPECT_TRUE(shows_frame_of(0x110)) << "Canal Dos";

    // A step empties the list at once; the thread starts afresh on the new frequency, whose
    // (bench) stream brings the same table, and plays its first service.
    ASSERT_EQ(key(GUI_KEY_RIGHT), 0);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(mpeg_chosen_index(screens.mpeg), 0);
    ASSERT_TRUE(wait_until([&] { return names() == mux1 && playing() == 1; }));
    EXPECT_TRUE(shows_frame_of(0x100));

    // Another screen: nothing plays and the GUI plane is opaque again.
    focus(other);
    ASSERT_TRUE(wait_until([] { return !bench_display_get().global_alpha_on(); }));
    EXPECT_TRUE(wait_until([&] { return fpga->ts_filtered_pids().empty(); }));
}

TEST_F(MediaScreensTest, TheWebPagesReadTheScreensTableWithItsCodecNames) {
    focus(screens.mpeg);
    mpeg_thread_start(&current_channel);
    ASSERT_TRUE(wait_until([&] { return playing() == 1; }));
    ASSERT_GT(web_export_mpeg(current_channel), 0);
    const std::string text = read_text("/tmp/data_mpeg");
    EXPECT_NE(text.find("|PAT;3|"), std::string::npos) << text;
    EXPECT_NE(text.find("Service;Canal Uno;1;0;101;-1;0|Video;256;MPEG2;0|Audio;257;MPEG1;spa;0|"),
              std::string::npos)
        << text;
}

TEST_F(MediaScreensTest, TheFocusThatPlaysSoundOfItsOwn) {
    // The focus and the screens' tree change under the GUI mutex, as the GUI thread draws them.
    gui_lock();
    gui_object* menu = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
    gui_object_set_child(screens.mpeg, menu);
    gui_unlock();
    const struct {
        gui_object* focus;
        int mpeg;
        int sound;
    } cases[] = {{screens.mpeg, 1, 1}, {menu, 1, 1}, {screens.camera, 0, 1}, {other, 0, 0}, {nullptr, 0, 0}};
    for (const auto& c : cases) {
        gui_lock();
        gui_context.focus = c.focus;
        EXPECT_EQ(focus_is_mpeg(), c.mpeg);
        EXPECT_EQ(focus_plays_sound(), c.sound);
        gui_unlock();
    }
    gui_lock();
    gui_context.focus = other;
    gui_object_set_child(screens.mpeg, nullptr);
    gui_object_destroy(menu);
    gui_unlock();
}

TEST_F(MediaScreensTest, TheTitleTellsTheChannelOrFrequencyAndWhatTheStreamNamed) {
    struct title_case {
        int mode;
        int satellite, display;
        uint32_t frequency;
        int lock;
        const char* network;
        int32_t orbital;
        const char* title;
    };
    const title_case cases[] = {
        {0, 0, 0, 474000000, 0, "", kOrbitalUnknown, "C21 UNLOCK"},
        {0, 0, 0, 474000000, 1, "", kOrbitalUnknown, "C21"},
        {0, 0, 0, 474000000, 1, "QV7 TDT", kOrbitalUnknown, "C21 (QV7 TDT)"},
        {1, 0, 0, 474250000, 1, "QV7 TDT", kOrbitalUnknown, "474.25 MHz (QV7 TDT)"},
        {1, 1, 1, 11778000, 1, "Astra", 192, "11.778 GHz (Astra 19.2˚)"},
        {1, 1, 1, 11778000, 1, "", 192, "11.778 GHz (19.2˚)"},
        // The network name from the air gives way, between two characters, to the 29 characters of
        // the title: the parentheses and the position stay.
        {1, 1, 1, 11778000, 1, "Televisión España Internacional", 192, "11.778 GHz (Televisión 19.2˚)"},
        {1, 1, 1, 11778000, 1, "Televisiones", 192, "11.778 GHz (Television 19.2˚)"},
        {1, 1, 1, 11778000, 1, "ΕΡΤ1 Ελλάδα", -50, "11.778 GHz (ΕΡΤ1 Ελλάδ -5.0˚)"},
        {0, 1, 1, 11778000, 1, "Satélite digital", 192, "C21 (Satélite digital 19.2˚)"},
        {1, 1, 1, 12692000, 1, "0123456789012345678901234567890", kOrbitalUnknown,
         "12.692 GHz (0123456789012345)"},
        {0, 0, 0, 474000000, 1, "WWW Television Digital Terrestre", kOrbitalUnknown,
         "C21 (WWW Television Digital)"},
    };
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.title);
        config.mode = code_from<config_mode_code>(c.mode);
        config.sat_freq_display = code_from<config_sat_display_code>(c.display);
        current_channel.satellite = code_from<channel_input_code>(c.satellite);
        current_channel.frequency = c.frequency;
        current_channel.lock = static_cast<uint32_t>(c.lock);
        snprintf(current_channel.network_name, sizeof current_channel.network_name, "%s", c.network);
        current_channel.orbital_position = c.orbital;
        EXPECT_STREQ(mpeg_title_text(screens.mpeg), c.title);
    }
    // In the title bar the name gives way to the bar's room as well: the title as drawn keeps its
    // parentheses and its position.
    config.mode = MODE_CHANNEL;
    snprintf(current_channel.network_name, sizeof current_channel.network_name, "%s", "Δίκτυο Ελληνικής");
    current_channel.orbital_position = 390;
    gui_object_set_title_info(screens.mpeg, mpeg_title_text);
    gui_draw_title_bar(screens.mpeg);
    const std::string title = mpeg_title_text(screens.mpeg);
    EXPECT_TRUE(title.ends_with(" 39.0˚)")) << title;
    EXPECT_TRUE(title.starts_with("C21 (Δίκτυο")) << title;
    EXPECT_LE(gui_text_width(title.c_str(), gui_context.fonts[FONT_14]), gui_context.title_info_room)
        << title;
    EXPECT_GT(gui_context.title_info_room, 100);
}

TEST_F(MediaScreensTest, TheCameraScreenShowsTheGrabbersPictureWhileOneIsPlugged) {
    auto grabber = bench_grabber_get();
    focus(screens.camera);
    ASSERT_TRUE(wait_until([] { return player_cam_running(); }));
    grabber->plug();
    ASSERT_TRUE(wait_until([&] { return present() == 1 && bench_display_get().pictures() >= 5; }));
    ASSERT_TRUE(drawn());
    // The bars stand still; the block at the bottom moves: compare between the title bar and it.
    const std::vector<uint8_t> picture = shown();
    const std::vector<uint8_t> frame = grabber_frame_on_screen(root_ + "/tmp", 0);
    ASSERT_EQ(frame.size(), picture.size());
    double sum = 0;
    for (size_t i = 22 * 1200; i < 230 * 1200; ++i) sum += std::abs(picture[i] - frame[i]);
    EXPECT_LT(sum / (208.0 * 1200), 1.0);

    // Unplugged: the message, over an opaque GUI plane.
    grabber->unplug();
    ASSERT_TRUE(wait_until([&] { return present() == 0 && !bench_display_get().global_alpha_on(); }));
    ASSERT_TRUE(drawn());
    const std::vector<uint8_t> message = shown();
    int white = 0;
    for (size_t i = 100 * 1200; i < 140 * 1200; i += 3)
        white += message[i] > 200 && message[i + 1] > 200 && message[i + 2] > 200;
    EXPECT_GT(white, 200) << "Please connect USB adapter";
    focus(other);
    EXPECT_TRUE(wait_until([] { return !player_cam_running(); }));
}

}  // namespace
