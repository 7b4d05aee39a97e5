// The TS player on the scene's streams: pictures reach the video plane and match ffmpeg's own
// decode of the same frame, the sound reaches the sink at 44.1 kHz stereo at the stream's pitch;
// radio, HEVC (sound only), damaged and cut streams; and a hundred starts, stops and switches.
#include "player/player.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/models/display.h"
#include "player/demux.h"
#include "player/video_out.h"
#include "tests/player/player_fixture.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

constexpr int64_t kLoopTicks = 345600;  // 3.84 s
constexpr int kFramesPerLoop = 96;

struct service_case {
    const char* stream;
    int video_pid, audio_pid;
    double tone_hz;
};

class PlayerTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        ASSERT_EQ(rb_init(&ring, 4 << 20), 0);
        set_gbl_alpha(FRAMEBUFFER_DEVICE, 1, FRAMEBUFFER_COLOUR_KEY, FRAMEBUFFER_ALPHA);
    }
    void TearDown() override {
        player_stop(&player);
        feeder.reset();
        BenchRootTest::TearDown();
    }
    void play(const service_case& c, stream_damage harm = {}) {
        const std::string path = scene_stream(c.stream);
        ASSERT_FALSE(path.empty()) << c.stream;
        rb_reset(&ring);
        feeder = std::make_unique<stream_feeder>(&ring, path, harm);
        ASSERT_TRUE(feeder->ok());
        ASSERT_EQ(player_start_rb(&player, &ring, c.video_pid, c.audio_pid, c.video_pid), 1);
        player_set_window(&player, 0, 0, 240, 400);  // the whole screen, as the MPEG thread sets it
    }
    void stop() {
        player_stop(&player);
        feeder.reset();
    }
    int frames() { return player.display.frames_displayed.load(); }

    // The picture on the video plane and the presentation time of the frame buffer it came from.
    bool shown_picture(std::vector<uint8_t>* picture, int64_t* pts) {
        uint32_t source = 0;
        *picture = bench_display_get().picture(&source);
        const player_decoder& d = player.decoder;
        for (int i = 0; i < d.frame_buffer_count; ++i) {
            if (d.frame_buffers[static_cast<size_t>(i)].luma != source) continue;
            *pts = __atomic_load_n(&d.times[static_cast<size_t>(i)], __ATOMIC_SEQ_CST);
            return true;
        }
        return false;
    }

    rb ring;
    player_record player;
    std::unique_ptr<stream_feeder> feeder;
};

// The presentation time of the first picture of the stream on a PID (the earliest), by ffprobe.
int64_t first_pts(const std::string& stream, int pid) {
    std::string out;
    run_capture("ffprobe -v error -show_entries packet=pts -of csv=p=0 -select_streams i:" +
                    std::to_string(pid) + " '" + stream + "'",
                &out);
    int64_t first = INT64_MAX;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])))
            first = std::min<int64_t>(first, std::stoll(line));
    return first;
}

// ffmpeg's decode of frame n (display order) of the stream on a PID, scaled to the screen.
std::vector<uint8_t> ffmpeg_frame(const std::string& stream, int pid, int n) {
    char command[1024];
    snprintf(command, sizeof command,
             "ffmpeg -v error -i '%s' -map 0:i:%d -vf 'select=eq(n\\,%d),scale=400:240:flags=bilinear' "
             "-frames:v 1 -pix_fmt rgb24 -f rawvideo -",
             stream.c_str(), pid, n);
    std::string out;
    if (run_capture(command, &out) != 0) return {};
    return {out.begin(), out.end()};
}

double mean_abs_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

const service_case kMpeg2 = {"streams/mux1.ts", 0x100, 0x101, 1000};
const service_case kH264 = {"streams/mux2.ts", 0x100, 0x101, 880};

TEST_F(PlayerTest, PicturesMatchFfmpegsDecodeAndTheToneKeepsItsPitch) {
    for (const service_case& c : {kMpeg2, kH264}) {
        SCOPED_TRACE(c.stream);
        std::remove((root_ + "/var/log/bench/audio.raw").c_str());
        play(c);
        ASSERT_TRUE(wait_until([&] { return frames() >= 50; })) << frames() << " frames";
        EXPECT_FALSE(player_video_not_shown(&player));
        std::vector<uint8_t> picture;
        int64_t pts = 0;
        ASSERT_TRUE(shown_picture(&picture, &pts));
        const int n =
            static_cast<int>((pts - first_pts(scene_stream(c.stream), c.video_pid)) % kLoopTicks / 3600);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, kFramesPerLoop);
        const auto reference = ffmpeg_frame(scene_stream(c.stream), c.video_pid, n);
        ASSERT_EQ(reference.size(), picture.size());
        const double difference = mean_abs_difference(picture, reference);
        EXPECT_LT(difference, 0.3) << "frame " << n;
        // Two seconds of sound at least have been played.
        ASSERT_TRUE(wait_until([&] { return recorded_audio(root_).size() >= 2 * 44100 * 2; }));
        stop();
        const auto sound = recorded_audio(root_);
        EXPECT_NEAR(tone_pitch(sound, 0, 1.5), c.tone_hz, c.tone_hz * 0.01);
        EXPECT_NEAR(tone_pitch(sound, 1, 1.5), c.tone_hz, c.tone_hz * 0.01);
        EXPECT_EQ(bench_log_lines("audio.log").front(), "open default");
    }
}

const service_case kRadio = {"streams/mux1.ts", -1, 0x121, 660};
const service_case kHevc = {"streams/t2.ts", 0x110, 0x111, 770};

// The sound played since the start: true once it holds `seconds`.
bool sound_for(const std::string& root, double seconds, int ms) {
    return wait_until([&] { return recorded_audio(root).size() >= static_cast<size_t>(seconds * 44100 * 2); },
                      ms);
}

TEST_F(PlayerTest, ARadioServiceRunsTheDemultiplexerAndTheSoundOnly) {
    play(kRadio);
    ASSERT_TRUE(sound_for(root_, 1.5, 10000));
    EXPECT_FALSE(player.display.thread.joinable());
    EXPECT_FALSE(player.decoder.thread.joinable());
    EXPECT_TRUE(player.audio.thread.joinable());
    stop();
    EXPECT_FALSE(player.audio.thread.joinable()) << "joined";
    EXPECT_NEAR(tone_pitch(recorded_audio(root_), 0, 1.0), kRadio.tone_hz, kRadio.tone_hz * 0.01);
    EXPECT_EQ(frames(), 0);
}

TEST_F(PlayerTest, ARadioServiceAfterAVideoOneCountsNoPicture) {
    play(kMpeg2);
    ASSERT_TRUE(wait_until([&] { return frames() >= 5; }));
    stop();
    play(kRadio);
    ASSERT_TRUE(sound_for(root_, 0.5, 10000));
    EXPECT_EQ(frames(), 0) << "the MPEG thread takes any frame for the radio service's picture";
}

TEST_F(PlayerTest, VideoTheDecoderDoesNotTakeLeavesTheSound) {
    // HEVC; and a video PID on which no stream of a known codec ever comes (5 s, then the sound).
    const service_case no_video = {"streams/mux1.ts", 0x1FF0, 0x101, 1000};
    const struct {
        service_case service;
        const char* message;
    } cases[] = {{kHevc, "Warning: video codec hevc is not decoded: sound only"},
                 {no_video, "Warning: no video stream on PID 8176: sound only"}};
    for (const auto& c : cases) {
        std::remove((root_ + "/var/log/bench/audio.raw").c_str());
        testing::internal::CaptureStdout();
        play(c.service);
        const bool sounded = sound_for(root_, 1.0, 15000);
        EXPECT_TRUE(player_video_not_shown(&player)) << c.message;
        stop();
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(sounded) << c.message;
        EXPECT_NE(console.find(c.message), std::string::npos) << console;
        EXPECT_NEAR(tone_pitch(recorded_audio(root_), 0, 0.8), c.service.tone_hz, c.service.tone_hz * 0.01);
        EXPECT_EQ(frames(), 0);
    }
}

TEST_F(PlayerTest, DamagedAndCutStreamsLeaveThePlayerRunning) {
    // Bytes overwritten in 2 % of the packets: pictures keep coming.
    play(kH264, {0.02, 0});
    EXPECT_TRUE(wait_until([&] { return frames() >= 60; })) << frames();
    stop();
    // A stream that stops halfway through a picture: the player waits, and stops when told.
    for (const service_case& c : {kMpeg2, kH264}) {
        play(c, {0, 3000});
        EXPECT_TRUE(wait_until([&] { return feeder->packets() >= 3000; }));
        const int shown = frames();
        EXPECT_GT(shown, 0) << c.stream;
        const auto before = std::chrono::steady_clock::now();
        stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    }
}

TEST_F(PlayerTest, AHundredStartsStopsAndSwitchesNeverHang) {
    const service_case services[] = {kMpeg2, kH264, kRadio, kHevc};
    for (int i = 0; i < 100; ++i) {
        const service_case& c = services[i % 4];
        play(c);
        // Let it get somewhere: a picture, some sound, or a moment for the slower starts.
        wait_until([&] { return frames() > 0 || player.audio_clock.load() != 0; }, 50 + 20 * (i % 7));
        const auto before = std::chrono::steady_clock::now();
        stop();
        ASSERT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "cycle " << i;
    }
    // The last one still plays.
    play(kH264);
    EXPECT_TRUE(wait_until([&] { return frames() >= 5; }));
}

// A stream joined midway: the first PES starts come before a PAT and a PMT, and the library guesses
// a codec from their payload (often "mp3" for video). The codec taken is the one the PMT names.
TEST_F(PlayerTest, AStreamJoinedMidwayTakesTheCodecThePmtNamesNotTheGuess) {
    const std::string path = scene_stream(kMpeg2.stream);
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(all.size(), 4000u * 188);
    for (const size_t packet : {1u, 13u, 29u, 61u, 127u, 255u, 511u, 1021u, 1533u}) {
        rb_reset(&ring);
        const size_t at = packet * 188;
        rb_write_nowait(&ring, all.data() + at,
                        static_cast<int>(std::min<size_t>(all.size() - at, 2000 * 188)));
        player_demux d;
        demux_start_rb(&d, kMpeg2.video_pid, kMpeg2.audio_pid, kMpeg2.video_pid, &ring);
        EXPECT_TRUE(wait_until([&] { return d.video_codec != -1; })) << "from packet " << packet;
        EXPECT_EQ(d.video_codec.load(), AV_CODEC_ID_MPEG2VIDEO) << "from packet " << packet;
        demux_stop(&d);
    }
}

}  // namespace
