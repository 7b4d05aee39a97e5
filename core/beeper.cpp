// beeper: tone synthesis and the thread qv7_sound.
#include "core/beeper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "core/gui_lock.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "core/volume.h"
#include "platform/platform.h"

sound_state_record sound_state = {0, 0, 100, 0, 500, 0};
std::mutex sound_mutex;

namespace {

constexpr int kSliceMs = 150;
constexpr int kStepMs = 10;  // one write: a burst step of a pulsed tone
constexpr unsigned kStepFrames = kPcmRate * kStepMs / 1000;
constexpr int kPauseStepMs = 500;
constexpr int kTableSize = 1258;
constexpr int kTablePeriod = 629;  // values 0..628 hold one sine period, the rest are 0
constexpr double kTableRadiansPerStep = 0.01;

sound_hooks g_hooks{};
worker_thread g_worker{"qv7_sound"};
const worker_stop_texts kStopTexts = {"qv7_sound_stop: cancelling thread ...", "pthread_join",
                                      "\nWarning: sound thread not responding. Force kill!!", true};
std::atomic<int> g_tones_finished{0};
plat_pcm* g_pcm = nullptr;

// Value k is 32767 x sin(k / 100) for one period, then silence.
const std::vector<int16_t>& sine_table() {
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(kTableSize, 0);
        for (int k = 0; k < kTablePeriod; ++k)
            t[k] = static_cast<int16_t>(std::lround(32767.0 * std::sin(k / 100.0)));
        return t;
    }();
    return table;
}

int ask(int (*fn)()) {
    return fn ? fn() : 0;
}

// The synthesiser: a phase that runs on across writes, so that the tone is continuous.
struct tone_writer {
    double phase = 0;  // in sine-table steps
    std::vector<int16_t> frames = std::vector<int16_t>(kStepFrames * kPcmChannels);

    // One step of tone (or of silence) at the rate of the playback device.
    void write_step(int frequency, int amplitude_divisor, bool silent) {
        const auto& table = sine_table();
        const double period_steps = 2 * M_PI / kTableRadiansPerStep;
        const double step = period_steps * frequency / kPcmRate;
        for (unsigned i = 0; i < kStepFrames; ++i) {
            int16_t value = 0;
            if (!silent) {
                int index = std::min(static_cast<int>(phase), kTablePeriod - 1);
                value = static_cast<int16_t>(table[index] / amplitude_divisor);
            }
            for (unsigned c = 0; c < kPcmChannels; ++c) frames[i * kPcmChannels + c] = value;
            phase += step;
            if (phase >= period_steps) phase -= period_steps;
        }
        if (g_pcm) {
            plat_pcm_write(g_pcm, frames.data(), kStepFrames);
        } else {
            timespec wait{0, kStepMs * 1000000L};  // no device: keep the timing
            plat_nanosleep(&wait, nullptr);
        }
    }
};

tone_writer g_writer;
uint64_t g_next_burst_ms = 0;  // a pulsed tone's next burst, across slices

// Plays one slice of 150 ms from the pass start.
void play_slice(uint64_t start, const sound_state_record& tone) {
    if (!tone.pulsed) {
        while (monotonic_ms() - start < kSliceMs) g_writer.write_step(tone.frequency, 1, false);
        return;
    }
    int amplitude_divisor = tone.period / 300 + (tone.period < 300 ? 1 : 0);
    while (monotonic_ms() - start < kSliceMs) {
        uint64_t now = monotonic_ms();
        bool burst = now >= g_next_burst_ms;
        if (burst) g_next_burst_ms = now + static_cast<uint64_t>(tone.period);
        g_writer.write_step(tone.frequency, amplitude_divisor, !burst);
    }
}

// Takes the slice to play from the tone state: false when no tone is on.
bool take_slice(sound_state_record* tone) {
    std::lock_guard<std::mutex> guard(sound_mutex);
    if (!sound_state.on) return false;
    if (sound_state.remaining <= kSliceMs) {
        sound_state.remaining = 0;
        sound_state.on = 0;  // this slice is the last
    } else if (sound_state.remaining != kSoundEndless) {
        sound_state.remaining -= kSliceMs;
    }
    *tone = sound_state;
    return true;
}

// The volume of the configuration, read under the GUI mutex (the remote side may replace the
// whole record meanwhile).
int configured_volume() {
    gui_guard guard;
    return config.volume;
}

bool stop_asked() {
    return flag_get(g_worker.stop_flag) != 0;
}

void* sound_main(void*) {
    worker_name_self(g_worker.name);
    bool played = false;
    while (!stop_asked()) {
        uint64_t start = monotonic_ms();
        sound_state_record tone{};
        if (take_slice(&tone)) {
            play_slice(start, tone);
            played = true;
        } else {
            if (played) {
                // The media screens play sound themselves and keep the amplifier on.
                if (!ask(g_hooks.focus_plays_sound)) gpio_clear(kAudioAmplifierGpio);
                sound_volume_apply(configured_volume());
                ++g_tones_finished;
            }
            played = false;
            g_next_burst_ms = 0;
        }
        uint64_t elapsed = monotonic_ms() - start;
        if (elapsed < kSliceMs) sleep_ms(static_cast<unsigned>(kSliceMs - elapsed));
        while (ask(g_hooks.measure_pause) && !stop_asked()) sleep_ms(kPauseStepMs);
    }
    return nullptr;
}

}  // namespace

void sound_set_hooks(const sound_hooks& hooks) {
    g_hooks = hooks;
}

int sound_volume_apply(int volume) {
    return plat_mixer_set_percent("PCM", volume_percent(volume));
}

namespace {

// Sets the tone at a volume already raised to the configured one.
void set_tone(int frequency, int duration, int period, int volume) {
    std::lock_guard<std::mutex> guard(sound_mutex);
    bool endless = duration == 0;  // decided before the amplifier's time is added
    if (!sound_state.on) {
        duration += 500;  // the amplifier needs the time to come up
        gpio_set(kAudioAmplifierGpio);
    }
    sound_state.remaining = endless ? kSoundEndless : duration;
    sound_state.frequency = std::clamp(frequency, 100, 15000);
    if (period == 0) {
        sound_state.pulsed = 0;
    } else if (period < 20) {
        sound_state.pulsed = 0;
        sound_state.period = 20;
    } else {
        sound_state.pulsed = 1;
        sound_state.period = period;
    }
    sound_state.volume = volume;
    sound_volume_apply(sound_state.volume);
    sound_state.on = 1;
}

}  // namespace

void sound_set(int frequency, int duration, int period, int volume, int on) {
    if (!on) {
        std::lock_guard<std::mutex> guard(sound_mutex);
        sound_state.remaining = 0;
        sound_state.on = 0;
        return;
    }
    set_tone(frequency, duration, period, std::max(volume, static_cast<int>(config_seen().volume)));
}

void beep(int long_beep) {
    sound_set(500, long_beep ? 1000 : 500, 0, 2, 1);
}

void startup_chime() {
    // The main thread plays it once the other threads run: the volume is read under the GUI mutex.
    const int volume = std::max(5, configured_volume());
    for (int frequency = 100; frequency <= 2000; frequency += 100) {
        set_tone(frequency, 200, 0, volume);
        sleep_ms(100);
    }
}

int sound_thread_start(pthread_mutex_t*, pthread_cond_t*) {
    if (!g_pcm) g_pcm = plat_pcm_open("default");
    {
        // Silence before the thread runs, so that a tone set right after the start is not lost.
        std::lock_guard<std::mutex> guard(sound_mutex);
        sound_state.frequency = 100;
        sound_state.remaining = 0;
        sound_state.pulsed = 0;
        sound_state.on = 0;
        sound_state.period = 500;
    }
    g_tones_finished = 0;
    return worker_create(g_worker, sound_main);
}

int sound_tones_finished() {
    return g_tones_finished;
}

void sound_thread_flag_stop() {
    worker_flag_stop(g_worker);
}

void qv7_sound_stop() {
    if (g_worker.running) worker_stop(g_worker, kStopTexts);
    plat_pcm_close(g_pcm);
    g_pcm = nullptr;
}
