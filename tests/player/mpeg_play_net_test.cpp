// The whole road of a service, from the FPGA's transport stream through the MPEG thread, its PID
// filters and the player to the screen: on the Mpeg screen the first service plays, the shot that
// qv7-bench takes (the GUI's colour key over the video plane) is one of the service's frames as
// ffmpeg decodes them, another chosen service replaces it, a radio service sounds at its pitch,
// and leaving the screen stops it all and makes the GUI opaque again. (A socket test: the shot
// goes over the bench's control socket.)
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include "bench/models/display.h"
#include "bench/models/fpga.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "gui/gui.h"
#include "player/mpeg.h"
#include "tests/player/player_fixture.h"
#include "tests/support/bench_root.h"

namespace {

// What the MPEG thread told the (stand-in) Mpeg screen.
struct screen_record {
    std::mutex lock;
    std::vector<std::string> names;
    std::atomic<int> playing{0};
    std::atomic<int> playing_reports{0};
    std::atomic<int> chosen{0};
};
screen_record g_screen;
std::atomic<gui_object*> g_focus{nullptr};

class MpegPlayTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(gui_init(), 0);
        // The Mpeg screen paints the colour key where the video shows through.
        SDL_FillRect(gui_context.screen, nullptr, SDL_MapRGB(gui_context.screen->format, 0, 0, 255));
        mpeg_obj.type = other_obj.type = GUI_TYPE_SCREEN;
        mpeg_screen_hooks screens{};
        screens.mpeg_screen = &mpeg_obj;
        screens.services_update = [](const mpeg_service* services, int count, int, int, int, const char*) {
            std::lock_guard guard(g_screen.lock);
            g_screen.names.clear();
            for (int i = 0; i < count; ++i) g_screen.names.emplace_back(services[i].name);
        };
        screens.set_playing = [](int playing) {
            g_screen.playing = playing;
            ++g_screen.playing_reports;
        };
        screens.chosen_index = [] { return g_screen.chosen.load(); };
        screens.set_chosen_index = [](int index) { g_screen.chosen = index; };
        screens.focus = [] { return static_cast<const gui_object*>(g_focus.load()); };
        screens.is_full_screen = [](const gui_object* o) { return o->type == GUI_TYPE_SCREEN ? 1 : 0; };
        mpeg_set_screen_hooks(screens);
        g_screen.chosen = 0;
        g_screen.playing = 0;
        g_focus = &mpeg_obj;
        fpga = bench_fpga_get();
        ASSERT_EQ(bench_control_serve(), 0);
        testing::internal::CaptureStdout();
        capturing = true;
        ASSERT_GE(fpga_open(), 0);
        fpga->set_stream(scene_stream("streams/mux1.ts"), 0);
        channel.frequency = 474000000;
        channel.kind = CHANNEL_KIND_DIGITAL;
        channel.lock = 1;
        channel.orbital_position = kOrbitalUnknown;
    }
    void TearDown() override {
        finish();
        bench_control_stop();
        fpga_close();
        mpeg_set_screen_hooks({});
        g_focus = nullptr;
        gui_quit();
        BenchRootTest::TearDown();
    }
    // Stops the MPEG thread and takes what was printed (read only then: the capture is one whole).
    const std::string& finish() {
        mpeg_thread_stop();
        if (capturing) {
            fflush(stdout);
            console = testing::internal::GetCapturedStdout();
            capturing = false;
            if (HasFailure()) fputs(console.c_str(), stderr);
        }
        return console;
    }
    // The screen as `qv7-bench shot` takes it (400 x 240 RGB), read back by ffmpeg.
    std::vector<uint8_t> shot() {
        const std::string png = root_ + "/tmp/shot.png";
        std::string said;
        EXPECT_EQ(run_capture(program_command("qv7-bench") + " shot " + root_ + " " + png, &said, true), 0)
            << said;
        std::string out;
        run_capture("ffmpeg -v error -i '" + png + "' -pix_fmt rgb24 -f rawvideo -", &out);
        return {out.begin(), out.end()};
    }
    // Waits for the screen to be told that video plays, after `reports` earlier reports.
    bool video_plays(int reports) {
        return wait_until([&] { return g_screen.playing_reports > reports && g_screen.playing == 1; }, 60000);
    }

    gui_object mpeg_obj, other_obj;
    std::shared_ptr<bench_fpga> fpga;
    channel_record channel{};
    std::string console;
    bool capturing = false;
};

TEST_F(MpegPlayTest, TheMpegScreenPlaysItsServicesAndTheShotShowsThePicture) {
    const std::string mux1 = scene_stream("streams/mux1.ts");
    mpeg_thread_start(&channel);
    ASSERT_TRUE(video_plays(0));
    {
        std::lock_guard guard(g_screen.lock);
        EXPECT_EQ(g_screen.names, (std::vector<std::string>{"Canal Uno", "Canal Dos", "Música FM"}));
    }
    EXPECT_STREQ(channel.network_name, "QV7 TDT");
    // Only the played service's PIDs (and its PMT) pass the hardware filters now.
    const std::vector<int> pids = fpga->ts_filtered_pids();
    for (int pid : {0x100, 0x101, 0x1000})
        EXPECT_NE(std::find(pids.begin(), pids.end(), pid), pids.end()) << pid;
    EXPECT_TRUE(bench_display_get().global_alpha_on());
    const uint64_t shown = bench_display_get().pictures();
    ASSERT_TRUE(wait_until([&] { return bench_display_get().pictures() >= shown + 25; }, 30000));
    EXPECT_LT(best_frame_match(shot(), mux1, 0x100), 0.3) << "the shot is a frame of Canal Uno";

    // Another service chosen on the screen replaces it.
    int reports = g_screen.playing_reports;
    g_screen.chosen = 1;
    ASSERT_TRUE(video_plays(reports));
    const uint64_t now = bench_display_get().pictures();
    ASSERT_TRUE(wait_until([&] { return bench_display_get().pictures() >= now + 25; }, 30000));
    EXPECT_LT(best_frame_match(shot(), mux1, 0x110), 0.3) << "the shot is a frame of Canal Dos";

    // The radio service sounds at its pitch.
    std::remove((root_ + "/var/log/bench/audio.raw").c_str());
    g_screen.chosen = 2;
    ASSERT_TRUE(wait_until([&] { return recorded_audio(root_).size() >= 2 * 44100 * 2; }, 45000));
    EXPECT_NEAR(tone_pitch(recorded_audio(root_), 0, 1.5), 660, 6.6);

    // Leaving the screen: the player stops, the filters go off, the GUI is opaque again.
    g_focus = &other_obj;
    ASSERT_TRUE(wait_until([] { return !bench_display_get().global_alpha_on(); }));
    EXPECT_TRUE(wait_until([&] { return fpga->ts_filtered_pids().empty(); }));
}

// The lock goes for a moment (a fade, a measuring pass that missed it) and comes back on the same
// channel: the run starts again with the chosen service; a channel change starts it at the first.
TEST_F(MpegPlayTest, AChosenServiceSurvivesAMomentaryLossOfLockButNotAChannelChange) {
    auto filtered = [&](int pid) {
        const std::vector<int> pids = fpga->ts_filtered_pids();
        return std::find(pids.begin(), pids.end(), pid) != pids.end();
    };
    auto set_channel = [&](uint32_t frequency, int lock) {
        const gui_guard hold;
        channel.frequency = frequency;
        channel.lock = lock;
    };
    auto list_empty = [] {
        std::lock_guard guard(g_screen.lock);
        return g_screen.names.empty();
    };
    mpeg_thread_start(&channel);
    ASSERT_TRUE(video_plays(0));
    int reports = g_screen.playing_reports;
    g_screen.chosen = 1;
    ASSERT_TRUE(video_plays(reports));
    ASSERT_TRUE(filtered(0x110));

    set_channel(474000000, 0);
    ASSERT_TRUE(wait_until([&] { return list_empty() && g_screen.playing == 0; })) << "the run stops";
    reports = g_screen.playing_reports;
    set_channel(474000000, 1);
    ASSERT_TRUE(video_plays(reports));
    EXPECT_EQ(g_screen.chosen, 1);
    EXPECT_TRUE(filtered(0x110)) << "Canal Dos again";
    EXPECT_FALSE(filtered(0x100));

    // Another channel, then this one again: its first service.
    set_channel(482000000, 1);
    ASSERT_TRUE(wait_until([&] { return list_empty() && g_screen.playing == 0; }));
    reports = g_screen.playing_reports;
    set_channel(474000000, 1);
    ASSERT_TRUE(video_plays(reports));
    EXPECT_EQ(g_screen.chosen, 0);
    EXPECT_TRUE(filtered(0x100));
}

TEST_F(MpegPlayTest, PicturesLargerThanTheDecoderWasSetUpForStartTheServiceAgain) {
    // One service whose pictures grow from 352 x 288 to 720 x 576 halfway (two streams end to end).
    const std::string small = root_ + "/tmp/small.ts", large = root_ + "/tmp/large.ts",
                      both = root_ + "/tmp/both.ts";
    const std::string encode =
        " -f lavfi -i sine=f=1000:d=SECONDS -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a mp2 "
        "-streamid 0:0x100 "
        "-streamid 1:0x101 -muxrate 2000000 -f mpegts ";
    auto make = [&](const char* size, const char* seconds, const std::string& out) {
        std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::string(size) +
                              ":rate=25:duration=" + seconds + encode + out;
        command.replace(command.find("SECONDS"), 7, seconds);
        return run_capture(command, nullptr);
    };
    // The small pictures last long enough for the player to start on them however loaded the machine.
    ASSERT_EQ(make("352x288", "8", small), 0);
    ASSERT_EQ(make("720x576", "8", large), 0);
    ASSERT_EQ(run_capture("cat '" + small + "' '" + large + "' > '" + both + "'", nullptr), 0);
    fpga->set_stream(both, 2000000);
    // Nothing of the scene's stream left in the device's buffer.
    ASSERT_TRUE(wait_until([&] { return fpga->ts_playing() == both; }));
    std::vector<uint8_t> drain(256 * 188);
    while (fpga_read_ts_nonblock(drain.data(), 256) > 0) {
    }
    mpeg_thread_start(&channel);
    ASSERT_TRUE(video_plays(0));
    // The decoder gives up at the larger pictures; the service starts again (the screen hears that
    // nothing plays, then that video plays) and plays on.
    const int playing = g_screen.playing_reports;
    ASSERT_TRUE(
        wait_until([&] { return g_screen.playing_reports >= playing + 2 && g_screen.playing == 1; }, 60000))
        << g_screen.playing_reports;
    const uint64_t shown = bench_display_get().pictures();
    EXPECT_TRUE(wait_until([&] { return bench_display_get().pictures() >= shown + 25; }, 30000));
    const std::string& said = finish();
    const size_t first = said.find("Found 352x288"), failed = said.find("Warning: video decoding failed"),
                 again = said.find("Found 720x576");
    ASSERT_NE(first, std::string::npos) << said;
    ASSERT_NE(failed, std::string::npos) << said;
    ASSERT_NE(again, std::string::npos);
    EXPECT_LT(first, failed);
    EXPECT_LT(failed, again);
}

}  // namespace
