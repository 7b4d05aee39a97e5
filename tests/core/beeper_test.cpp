// The beeper: tone settings, and what the thread plays as the bench's sound card recorded it.
#include "core/beeper.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/versions.h"
#include "tests/support/board_test.h"

using ::testing::HasSubstr;

namespace {

// The bench's sound card, as the device's, buffers 100 ms: the writes of a tone's slices run that far
// ahead of its playing, so the card plays 100 ms more than the slices' time (the amplifier is off by
// then).
constexpr double kCardBufferMs = 100;

class BeeperTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        ASSERT_EQ(gpio_export(kAudioAmplifierGpio, "out"), 0);
        config.volume = 0;
        sound_set(0, 0, 0, 0, 0);
    }
    void TearDown() override {
        qv7_sound_stop();
        sound_set_hooks({});
        BoardTest::TearDown();
    }
    std::string amplifier() { return read_text("/sys/class/gpio/gpio2/value").substr(0, 1); }
    // The left channel of everything played.
    std::vector<int16_t> played() {
        std::ifstream in(real("/var/log/bench/audio.raw"), std::ios::binary);
        std::vector<int16_t> left;
        int16_t frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
        return left;
    }
    // Plays the tone that is set to its end (the amplifier and the mixer set back after it), then
    // stops the thread.
    void play_out() {
        EXPECT_TRUE(wait_until([] { return sound_tones_finished() >= 1; }));
        qv7_sound_stop();
    }
    static double frequency_of(const std::vector<int16_t>& samples) {
        int crossings = 0;
        for (size_t i = 1; i < samples.size(); ++i)
            if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        return crossings / 2.0 / (static_cast<double>(samples.size()) / kPcmRate);
    }
};

TEST_F(BeeperTest, SettingsAreClampedAndTheFirstToneWaitsForTheAmplifier) {
    struct row {
        int frequency, duration, period, volume;
        int want_frequency, want_remaining, want_pulsed, want_period;
    } rows[] = {
        {50, 1000, 0, 2, 100, 1500, 0, -1},          {20000, 200, 0, 2, 15000, 700, 0, -1},
        {1000, 200, 10, 2, 1000, 700, 0, 20},        {1000, 200, 300, 2, 1000, 700, 1, 300},
        {1000, 0, 0, 2, 1000, kSoundEndless, 0, -1},
    };
    for (const auto& r : rows) {
        sound_set(0, 0, 0, 0, 0);
        sound_set(r.frequency, r.duration, r.period, r.volume, 1);
        std::lock_guard<std::mutex> guard(sound_mutex);
        EXPECT_EQ(sound_state.on, 1);
        EXPECT_EQ(sound_state.frequency, r.want_frequency);
        EXPECT_EQ(sound_state.remaining, r.want_remaining) << r.duration;
        EXPECT_EQ(sound_state.pulsed, r.want_pulsed);
        if (r.want_period >= 0) {
            EXPECT_EQ(sound_state.period, r.want_period);
        }
    }
    EXPECT_EQ(amplifier(), "1");
    // While a tone is on, a beep only replaces the remaining time.
    beep(1);
    {
        std::lock_guard<std::mutex> guard(sound_mutex);
        EXPECT_EQ(sound_state.remaining, 1000);
    }
    // The volume is never below the configured one; the mixer gets its percentage.
    config.volume = 7;
    beep(0);
    {
        std::lock_guard<std::mutex> guard(sound_mutex);
        EXPECT_EQ(sound_state.volume, 7);
    }
    EXPECT_EQ(bench_log_lines("audio.log").back(), "mixer PCM 85");
    sound_volume_apply(0);
    EXPECT_EQ(bench_log_lines("audio.log").back(), "mixer PCM 0");
    sound_volume_apply(10);
    EXPECT_EQ(bench_log_lines("audio.log").back(), "mixer PCM 95");
}

TEST_F(BeeperTest, ToneIsPlayedAtItsPitchForItsLength) {
    struct row {
        int frequency, duration, want_ms;
    } rows[] = {
        {500, 1000, 1500},  // the long beep while silent: 1000 + 500
        {1000, 1000, 1500},
        {3000, 250, 750},  // 750 ms in slices of 150
        {100, 1000, 1500},
    };
    for (const auto& r : rows) {
        std::remove(real("/var/log/bench/audio.raw").c_str());
        ASSERT_EQ(sound_thread_start(nullptr, nullptr), 0);
        sound_set(r.frequency, r.duration, 0, 2, 1);
        play_out();
        auto samples = played();
        double ms = samples.size() * 1000.0 / kPcmRate;
        EXPECT_NEAR(ms, r.want_ms + kCardBufferMs, 1.0) << r.frequency;
        EXPECT_NEAR(frequency_of(samples), r.frequency, r.frequency * 0.01 + 1) << r.frequency;
        int16_t peak = 0;
        for (int16_t s : samples) peak = std::max<int16_t>(peak, s);
        EXPECT_GT(peak, 32000);
    }
    EXPECT_EQ(amplifier(), "0");
    EXPECT_THAT(bench_log_lines("audio.log").front(), HasSubstr("open default"));
}

TEST_F(BeeperTest, PulsedToneSendsAShortBurstEveryPeriod) {
    ASSERT_EQ(sound_thread_start(nullptr, nullptr), 0);
    sound_set(2000, 1500, 200, 2, 1);  // 2000 ms with the amplifier's 500
    play_out();
    auto samples = played();
    // Bursts: runs of sound separated by silence.
    std::vector<size_t> starts;
    size_t quiet = 1000;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            if (quiet > 100) starts.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GE(starts.size(), 9u);
    EXPECT_LE(starts.size(), 11u);
    // The first period also holds the buffer's worth of silence that the writes of the tone's start
    // put in at once.
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_NEAR((starts[i] - starts[i - 1]) * 1000.0 / kPcmRate, 200 + (i == 1 ? kCardBufferMs : 0), 11)
            << i;
    EXPECT_NEAR(samples.size() * 1000.0 / kPcmRate, 2100 + kCardBufferMs, 1);  // 14 slices of 150 ms
}

TEST_F(BeeperTest, MediaScreensKeepTheAmplifierOn) {
    sound_set_hooks({[] { return 1; }, nullptr});
    ASSERT_EQ(sound_thread_start(nullptr, nullptr), 0);
    beep(0);
    play_out();
    EXPECT_EQ(amplifier(), "1");
}

TEST_F(BeeperTest, WithoutASoundCardTheTimingRunsOn) {
    std::ofstream(real("/var/lib/bench/audio-fail")) << "";
    ASSERT_EQ(sound_thread_start(nullptr, nullptr), 0);
    uint64_t start = plat_monotonic_us();
    beep(0);
    play_out();
    EXPECT_GE(plat_monotonic_us() - start, 900000u);
    EXPECT_TRUE(played().empty());
}

TEST_F(BeeperTest, StartChimeStepsEveryHundredMilliseconds) {
    uint64_t start = plat_monotonic_us();
    startup_chime();
    EXPECT_NEAR((plat_monotonic_us() - start) / 1000.0, 2000, 5);
    std::lock_guard<std::mutex> guard(sound_mutex);
    EXPECT_EQ(sound_state.frequency, 2000);
    EXPECT_EQ(sound_state.remaining, 200);
}

}  // namespace
