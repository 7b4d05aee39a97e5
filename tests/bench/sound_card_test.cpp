// The bench's sound cards against the clock, as a card with a buffer: a writer that spends time
// between its writes (decoding) still plays at the card's rate, a capture-to-playback loop runs in
// real time, a writer that stops long enough underruns and is recovered after 50 ms, and what is
// left in the buffer at the close is never played.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

constexpr size_t kChunkFrames = 882;  // 20 ms
constexpr double kChunkMs = 20;

class SoundCardTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        bench_audio_set_capture("plughw:1,0", [](int16_t* frames, size_t count) -> long {
            for (size_t i = 0; frames && i < count * kPcmChannels; ++i) frames[i] = 1000;
            return static_cast<long>(count);
        });
    }
    void TearDown() override {
        bench_audio_set_capture("plughw:1,0", nullptr);
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    static double now_ms() { return static_cast<double>(plat_monotonic_us()) / 1000.0; }
    static void work_ms(long ms) {
        timespec wait{0, ms * 1000000L};
        plat_nanosleep(&wait, nullptr);
    }
    double recorded_ms() {
        std::ifstream raw(real("/var/log/bench/audio.raw"), std::ios::binary | std::ios::ate);
        return raw ? static_cast<double>(raw.tellg()) / (2.0 * kPcmChannels) * 1000.0 / kPcmRate : 0;
    }
    size_t log_lines_starting(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : bench_log_lines("audio.log")) n += line.rfind(text, 0) == 0;
        return n;
    }
    std::vector<int16_t> chunk = std::vector<int16_t>(kChunkFrames * kPcmChannels, 500);
};

TEST_F(SoundCardTest, AWriterThatWorksBetweenItsWritesPlaysAtTheCardsRate) {
    plat_pcm* pcm = plat_pcm_open("default");
    ASSERT_NE(pcm, nullptr);
    const double start = now_ms();
    for (int i = 0; i < 100; ++i) {
        work_ms(5);  // decoding the next chunk
        ASSERT_EQ(plat_pcm_write(pcm, chunk.data(), kChunkFrames), static_cast<long>(kChunkFrames));
    }
    // 2 s of sound take 2 s, less the buffer that the last writes leave to play; the decoding
    // overlaps the playing.
    EXPECT_NEAR(now_ms() - start, 100 * kChunkMs - 100, 15);
    EXPECT_EQ(log_lines_starting("underrun"), 0u);
    plat_pcm_close(pcm);
    // What was still in the buffer at the close never played.
    EXPECT_NEAR(recorded_ms(), 100 * kChunkMs - 100, 1);
}

TEST_F(SoundCardTest, ACaptureToPlaybackLoopRunsInRealTime) {
    plat_pcm* capture = plat_pcm_open_capture("plughw:1,0");
    plat_pcm* playback = plat_pcm_open("default");
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(playback, nullptr);
    const double start = now_ms();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(plat_pcm_read(capture, chunk.data(), kChunkFrames, 1000), static_cast<long>(kChunkFrames));
        ASSERT_EQ(plat_pcm_write(playback, chunk.data(), kChunkFrames), static_cast<long>(kChunkFrames));
    }
    EXPECT_NEAR(now_ms() - start, 100 * kChunkMs, 5);
    EXPECT_EQ(log_lines_starting("underrun") + log_lines_starting("overrun"), 0u);
    plat_pcm_close(playback);
    plat_pcm_close(capture);
}

TEST_F(SoundCardTest, AWriterThatStopsUnderrunsAndIsRecoveredAfter50Ms) {
    plat_pcm* pcm = plat_pcm_open("default");
    for (int i = 0; i < 10; ++i) plat_pcm_write(pcm, chunk.data(), kChunkFrames);
    work_ms(300);  // the card plays its buffer out and runs dry
    const double before = now_ms();
    plat_pcm_write(pcm, chunk.data(), kChunkFrames);
    EXPECT_NEAR(now_ms() - before, 50, 1);
    EXPECT_EQ(log_lines_starting("underrun default"), 1u);
    // The sound played whole before the pause; the new run starts anew.
    for (int i = 0; i < 10; ++i) plat_pcm_write(pcm, chunk.data(), kChunkFrames);
    work_ms(300);
    plat_pcm_close(pcm);
    EXPECT_NEAR(recorded_ms(), 21 * kChunkMs, 1);
}

TEST_F(SoundCardTest, AReaderThatFallsBehindLosesTheOldestFrames) {
    plat_pcm* capture = plat_pcm_open_capture("plughw:1,0");
    work_ms(500);
    const double before = now_ms();
    // Of the 500 ms that came, the capture buffer kept the last 100: they are read at once, and what
    // follows comes at the card's rate.
    EXPECT_EQ(plat_pcm_read(capture, chunk.data(), kChunkFrames, 1000), static_cast<long>(kChunkFrames));
    EXPECT_EQ(now_ms(), before);
    EXPECT_EQ(log_lines_starting("overrun plughw:1,0"), 1u);
    for (int i = 0; i < 9; ++i) plat_pcm_read(capture, chunk.data(), kChunkFrames, 1000);
    EXPECT_NEAR(now_ms() - before, 100, 1);
    plat_pcm_close(capture);
}

}  // namespace
