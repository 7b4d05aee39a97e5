// The player's pure parts: elements and their times on the queues, the display's pacing against the
// audio clock, the audio clock, and the choice of decoders from the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "player/audio.h"
#include "player/pes.h"
#include "player/video.h"
#include "tests/support/capture_stdout.h"

namespace {

// A queue of elements of these sizes (their times 1000, 2000, ...).
void fill(fifo* queue, const std::vector<int>& sizes) {
    fifo_init(queue, 500, pes_element_free);
    std::vector<uint8_t> bytes(4096, 0xAB);
    for (size_t i = 0; i < sizes.size(); ++i)
        pes_element_push(queue, bytes.data(), sizes[i], static_cast<int64_t>(i + 1) * 1000);
}

TEST(PtsForConsumed, PopsTheElementsTheConsumedBytesCoverAndCarriesTheRest) {
    struct {
        std::vector<int> sizes;
        int consumed, carry_in;
        int popped;
        int64_t time;
        int carry_out;
    } cases[] = {
        {{2000, 1500}, 3000, 0, 2, 1000, 500},  // the second element is half consumed
        {{2000, 1500}, 2000, 0, 1, 1000, 0},    // exactly one element
        {{1500, 800}, 400, 500, 0, 0, 100},     // the carry covers it: nothing popped
        {{1500, 800}, 2000, 500, 1, 1000, 0},   // the carry counted first
        {{100}, 5000, 0, 1, 1000, 0},           // more consumed than written: all of it
    };
    for (const auto& c : cases) {
        fifo queue;
        fill(&queue, c.sizes);
        int64_t time = -1;
        int carry = c.carry_in;
        EXPECT_EQ(pts_for_consumed(&queue, c.consumed, &time, &carry), c.popped) << c.consumed;
        EXPECT_EQ(time, c.time) << c.consumed;
        EXPECT_EQ(carry, c.carry_out) << c.consumed;
        fifo_close(&queue);
    }
    fifo closed;
    fill(&closed, {100});
    fifo_close(&closed);
    int64_t time;
    int carry = 0;
    EXPECT_EQ(pts_for_consumed(&closed, 100, &time, &carry), -1);
}

TEST(TsGetPesdata, CopiesAnElementThatFitsAndDropsOneByteMore) {
    fifo video, pts;
    fifo_init(&pts, 500, pes_element_free);
    fill(&video, {64, 65});
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(ts_get_pesdata_fifo(&video, buffer.data(), 64, &pts), 64);
    EXPECT_EQ(buffer[63], 0xAB);
    EXPECT_EQ(pts.count, 1) << "the element's time is kept for the decoded picture";
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(ts_get_pesdata_fifo(&video, buffer.data(), 64, &pts), -1); }),
              "Warning: element of 65 bytes dropped (buffer 64)\n");
    EXPECT_EQ(pts.count, 1);
    EXPECT_EQ(ts_get_pesdata_fifo_timeout(&video, buffer.data(), 64, &pts, 1000), 0) << "time-out";
    fifo_close(&video);
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(ts_get_pesdata_fifo(&video, buffer.data(), 64, &pts), -1); }),
              "Error in ts_get_pesdata_fifo\n");
    fifo_close(&pts);
}

TEST(FifoPushOverwrite, AFullQueueLosesItsOldestElement) {
    static std::vector<intptr_t> freed;
    fifo queue;
    fifo_init(&queue, 2, [](void* element, int) { freed.push_back(reinterpret_cast<intptr_t>(element)); });
    fifo_set_name(&queue, "pts");
    for (intptr_t i = 1; i <= 2; ++i) EXPECT_EQ(fifo_push_overwrite(&queue, reinterpret_cast<void*>(i)), i);
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(fifo_push_overwrite(&queue, reinterpret_cast<void*>(3)), 2); }),
              "push_fifo: Freeing lost element 0 (pts) !\n");
    EXPECT_EQ(freed, std::vector<intptr_t>{1});
    EXPECT_EQ(queue.lost, 1);
    void* element = nullptr;
    EXPECT_EQ(fifo_pop(&queue, &element), 1);
    EXPECT_EQ(element, reinterpret_cast<void*>(2));
    fifo_close(&queue);
    EXPECT_EQ(fifo_push_overwrite(&queue, nullptr), -2);
}

TEST(DisplayPace, FramesKeepToTheAudioClock) {
    const int64_t audio = 900000;
    struct {
        int64_t ahead_ms;  // the frame's time minus the audio clock
        int64_t wait_us;
        bool drop;
    } cases[] = {
        {20, 20000, false},                     // 20 ms early waits 20 ms
        {200, 150000, false},                   // 200 ms early waits 150 ms at the most
        {5, 0, false},                          // within 5 ms: at once
        {-100, 0, false},                       // 100 ms late is shown
        {-149, 0, false},     {-150, 0, true},  // 150 ms late is dropped
    };
    for (const auto& c : cases) {
        const display_timing t = display_pace(audio + c.ahead_ms * 90, audio);
        EXPECT_EQ(t.wait_us, c.wait_us) << c.ahead_ms;
        EXPECT_EQ(t.drop, c.drop) << c.ahead_ms;
    }
    EXPECT_EQ(display_pace(123456, 0).wait_us, 0) << "without sound every frame shows at once";
    EXPECT_FALSE(display_pace(123456, 0).drop);
    EXPECT_EQ(display_frame_time(0, 90000, 25), 93600) << "one frame period after the previous one";
    EXPECT_EQ(display_frame_time(5000, 90000, 25), 5000);
}

TEST(AudioClock, APacketWithoutATimeMovesTheClockOnByItsSamples) {
    EXPECT_EQ(audio_clock_next(1000, 0, 4608), 1000 + 2351);  // 4608 x 90000 / 176400, truncated
    EXPECT_EQ(audio_clock_next(1000, 777, 4608), 777);
}

TEST(AudioLag, SoundMoreThanASecondBehindTheNewestQueuedLagsTheStream) {
    constexpr int64_t kWrap = int64_t{1} << 33;
    const struct {
        int64_t pts, newest;
        bool lags;
    } cases[] = {
        {1000, 1000 + AUDIO_LAG_LIMIT, false},
        {1000, 1000 + AUDIO_LAG_LIMIT + 1, true},
        {kWrap - 45000, 45001, true},  // across the 33-bit clock's wrap
        {kWrap - 45000, 44999, false},
        {3 * kWrap + 5, 3 * kWrap + 5 + 200000, true},  // times a demultiplexer carried past the wrap
        {0, 500000, false},                             // no time
        {500000, 0, false},
        {1000, 1000 + 60 * 90000, false},  // a discontinuity of the stream
        {200000, 1000, false},             // newest before the element: a jump back
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio_lags_stream(c.pts, c.newest), c.lags) << c.pts << " " << c.newest;
}

TEST(PesNewestPts, TheTimeOfTheLastElementPushedThatHasOneUntilTheQueueCloses) {
    fifo queue;
    fill(&queue, {});
    EXPECT_EQ(pes_newest_pts(&queue), 0);
    fill(&queue, {10, 20, 30});
    EXPECT_EQ(pes_newest_pts(&queue), 3000);
    void* element = nullptr;
    ASSERT_EQ(fifo_pop(&queue, &element), 2);
    pes_element_free(element);
    EXPECT_EQ(pes_newest_pts(&queue), 3000);
    // Round the ring: the newest sits just before the write position, wherever that is.
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 600; ++i) {
        pes_element_push(&queue, bytes.data(), 8, 5000 + i);
        ASSERT_EQ(pes_newest_pts(&queue), 5000 + i);
        ASSERT_GE(fifo_pop(&queue, &element), 0);
        pes_element_free(element);
    }
    // Frames split from one packet carry no time after the first: the newest time is that first one's.
    pes_element_push(&queue, bytes.data(), 8, 9000);
    pes_element_push(&queue, bytes.data(), 8, 0);
    pes_element_push(&queue, bytes.data(), 8, 0);
    EXPECT_EQ(pes_newest_pts(&queue), 9000);
    fifo_close(&queue);
    EXPECT_EQ(pes_newest_pts(&queue), 0);
}

TEST(AudioCodecGuess, SyncWordsChooseTheDecoder) {
    uint8_t ac3[16] = {0x12, 0x34, 0, 0, 0, 0, 0, 0x0B, 0x77, 0, 0};
    int offset = -1;
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(guess_audio_codec(ac3, 16, &offset), AV_CODEC_ID_EAC3); }),
              "Guess audio codec AC3 (7)\n");
    EXPECT_EQ(offset, 7);
    uint8_t latm[4] = {0x56, 0xE0, 0x10, 0};
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(guess_audio_codec(latm, 4, &offset), AV_CODEC_ID_AAC_LATM); }),
              "Guess audio codec AAC_LATM\n");
    uint8_t mpeg[4] = {0xFF, 0xFD, 0x94, 0x00};  // MPEG-1 layer II, 128 kbit/s, 48 kHz
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(guess_audio_codec(mpeg, 4, &offset), AV_CODEC_ID_MP3); }),
              "Guess audio codec MP3 0xFFFD9400 S1V3L2B9F1\n");
}

TEST(VideoCodec, TheDemultiplexersCodecChoosesTheBitstreamFormat) {
    const uint8_t h264[] = {0, 0, 0, 1, 0x09}, mpeg2[] = {0, 0, 1, 0xB3};
    EXPECT_EQ(video_codec_detect(h264, 5), VDEC_FORMAT_H264);
    EXPECT_EQ(video_codec_detect(mpeg2, 4), VDEC_FORMAT_MPEG2);
    EXPECT_EQ(video_format_of_codec(AV_CODEC_ID_H264), VDEC_FORMAT_H264);
    EXPECT_EQ(video_format_of_codec(AV_CODEC_ID_MPEG2VIDEO), VDEC_FORMAT_MPEG2);
    EXPECT_EQ(video_format_of_codec(AV_CODEC_ID_MPEG1VIDEO), VDEC_FORMAT_MPEG2);
    for (int other : {static_cast<int>(AV_CODEC_ID_HEVC), static_cast<int>(AV_CODEC_ID_MPEG4),
                      static_cast<int>(AV_CODEC_ID_VC1), -1})
        EXPECT_EQ(video_format_of_codec(other), 0) << other;
}

}  // namespace
