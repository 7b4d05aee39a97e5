// Bench flavour of the audio seam: a sink that records what it plays and capture devices whose
// frames come from a model (the video grabber's sound), both run by a clock as a sound card with a
// buffer is. A write returns as soon as its frames fit into the playback buffer, which the card
// empties at 44.1 kHz from the moment two periods are in; a card that has run dry has underrun, and
// the write waits 50 ms and starts it again, as the device's recovery does. A read returns when the
// capture clock has brought its frames; a reader that falls further behind than the capture buffer
// loses the oldest. audio.raw gets the frames as they are played: those still in the buffer at the
// close are dropped, as ALSA's close drops them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/seam/bench.h"
#include "platform/platform.h"

namespace {

// The card's configuration as the device's set-up asks for it: periods of 512 frames, a buffer of
// 100 ms, playback that starts once two periods are in.
constexpr uint64_t kBufferFrames = kPcmRate / 10;
constexpr uint64_t kStartFrames = 2 * 512;
constexpr long kUnderrunPauseNs = 50000000;

uint64_t frames_in_us(uint64_t us) {
    return us * kPcmRate / 1000000u;
}

// The time from a clock's origin at which a count of frames has gone through it.
uint64_t us_for_frames(uint64_t frames) {
    return (frames * 1000000u + kPcmRate - 1) / kPcmRate;
}

void sleep_us(uint64_t us) {
    timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    plat_nanosleep(&wait, nullptr);
}

}  // namespace

struct plat_pcm {
    std::string device;
    bool capture = false;
    uint64_t frames_written = 0;  // since the open (the close's log line)
    // Playback: the run the card plays now, from its start or its restart after an underrun.
    bool running = false;
    uint64_t origin_us = 0;         // when the run's first frame played
    uint64_t run_frames = 0;        // frames written into the run
    uint64_t recorded_frames = 0;   // of those, played and appended to audio.raw
    std::vector<int16_t> unplayed;  // the samples written and not yet played
    // Capture: the card's clock runs from the open.
    uint64_t capture_origin_us = 0;
    uint64_t frames_taken = 0;  // frames read, or lost to an overrun, since the origin
};

namespace {

std::mutex g_sink_lock;  // one writer at a time into audio.raw, as one card would mix

std::mutex g_capture_lock;
std::map<std::string, bench_capture_source>& capture_sources() {
    static std::map<std::string, bench_capture_source> sources;
    return sources;
}

bench_capture_source capture_source(const std::string& device) {
    std::lock_guard<std::mutex> guard(g_capture_lock);
    auto it = capture_sources().find(device);
    return it == capture_sources().end() ? nullptr : it->second;
}

std::string bench_file(const char* rel) {
    return plat_root() + rel;
}

// The frames of the run that the card has played by now.
uint64_t frames_played(const plat_pcm& pcm, uint64_t now_us) {
    if (!pcm.running) return 0;
    return std::min(pcm.run_frames, frames_in_us(now_us - pcm.origin_us));
}

// Appends to audio.raw what the card has played since the last call.
void record_played(plat_pcm& pcm, uint64_t now_us) {
    const uint64_t played = frames_played(pcm, now_us);
    const auto samples = static_cast<size_t>(played - pcm.recorded_frames) * kPcmChannels;
    if (samples == 0) return;
    {
        std::lock_guard<std::mutex> guard(g_sink_lock);
        if (FILE* raw = fopen(bench_file("/var/log/bench/audio.raw").c_str(), "ab")) {
            fwrite(pcm.unplayed.data(), sizeof(int16_t), samples, raw);
            fclose(raw);
        }
    }
    pcm.unplayed.erase(pcm.unplayed.begin(), pcm.unplayed.begin() + static_cast<long>(samples));
    pcm.recorded_frames = played;
}

// True when the card has played every frame of its run and the clock has gone past them.
bool ran_dry(const plat_pcm& pcm, uint64_t now_us) {
    return pcm.running && now_us > pcm.origin_us + us_for_frames(pcm.run_frames);
}

}  // namespace

void bench_audio_set_capture(const std::string& device, bench_capture_source source) {
    std::lock_guard<std::mutex> guard(g_capture_lock);
    if (source)
        capture_sources()[device] = std::move(source);
    else
        capture_sources().erase(device);
}

plat_pcm* plat_pcm_open(const char* device) {
    struct stat st {};
    if (plat_stat("/var/lib/bench/audio-fail", &st) == 0) {
        bench_log("audio.log", std::string("open ") + device + " failed");
        errno = EBUSY;
        return nullptr;
    }
    bench_log("audio.log", std::string("open ") + device);
    auto* pcm = new plat_pcm;
    pcm->device = device;
    return pcm;
}

plat_pcm* plat_pcm_open_capture(const char* device) {
    auto source = capture_source(device);
    if (!source || source(nullptr, 0) < 0) {
        bench_log("audio.log", std::string("open capture ") + device + " failed");
        errno = ENODEV;
        return nullptr;
    }
    bench_log("audio.log", std::string("open capture ") + device);
    auto* pcm = new plat_pcm;
    pcm->device = device;
    pcm->capture = true;
    pcm->capture_origin_us = plat_monotonic_us();
    return pcm;
}

long plat_pcm_read(plat_pcm* pcm, int16_t* frames, size_t frame_count, int timeout_ms) {
    if (!pcm || !pcm->capture) return -1;
    auto source = capture_source(pcm->device);
    if (!source || source(nullptr, 0) < 0) {
        errno = ENODEV;
        return -1;
    }
    uint64_t now = plat_monotonic_us();
    const uint64_t brought = frames_in_us(now - pcm->capture_origin_us);
    if (brought - pcm->frames_taken > kBufferFrames) {
        // The reader fell behind by more than the capture buffer: the oldest frames are lost.
        bench_log("audio.log", "overrun " + pcm->device);
        pcm->frames_taken = brought - kBufferFrames;
    }
    // Blocks until the card has brought every frame asked for (its first one always comes well
    // within the time-out: the card brings one every 23 us).
    (void)timeout_ms;
    const uint64_t ready_us = pcm->capture_origin_us + us_for_frames(pcm->frames_taken + frame_count);
    if (ready_us > now) sleep_us(ready_us - now);
    const long got = source(frames, frame_count);
    if (got < 0) {
        errno = ENODEV;
        return -1;
    }
    pcm->frames_taken += static_cast<uint64_t>(got);
    return got;
}

long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count) {
    if (!pcm || pcm->capture) return -1;
    uint64_t now = plat_monotonic_us();
    record_played(*pcm, now);
    if (ran_dry(*pcm, now)) {
        // An underrun: the card stopped; the device's write recovers it after 50 ms.
        bench_log("audio.log", "underrun " + pcm->device);
        timespec pause{0, kUnderrunPauseNs};
        plat_nanosleep(&pause, nullptr);
        pcm->running = false;
        pcm->run_frames = pcm->recorded_frames = 0;
        pcm->unplayed.clear();
        now = plat_monotonic_us();
    }
    bench_log("audio.log",
              "write " + std::to_string(frame_count) + " at " + std::to_string(now / 1000) + " ms");
    pcm->unplayed.insert(pcm->unplayed.end(), frames, frames + frame_count * kPcmChannels);
    pcm->run_frames += frame_count;
    pcm->frames_written += frame_count;
    if (!pcm->running && pcm->run_frames >= kStartFrames) {
        pcm->running = true;
        pcm->origin_us = now;
    }
    // The write returns once what is left of it fits into the buffer.
    if (pcm->running && pcm->run_frames > kBufferFrames) {
        const uint64_t fits_us = pcm->origin_us + us_for_frames(pcm->run_frames - kBufferFrames);
        if (fits_us > now) sleep_us(fits_us - now);
        record_played(*pcm, plat_monotonic_us());
    }
    return static_cast<long>(frame_count);
}

void plat_pcm_close(plat_pcm* pcm) {
    if (!pcm) return;
    if (!pcm->capture) record_played(*pcm, plat_monotonic_us());  // the rest is dropped
    bench_log("audio.log", (pcm->capture ? "close capture " : "close ") + pcm->device + " " +
                               std::to_string(pcm->capture ? pcm->frames_taken : pcm->frames_written));
    delete pcm;
}

int plat_mixer_set_percent(const char* element, int percent) {
    bench_log("audio.log", std::string("mixer ") + element + " " + std::to_string(percent));
    return 0;
}
