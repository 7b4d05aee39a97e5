// Bench flavour of the audio seam: a sink that records what was played, paced like a sound card,
// and capture devices whose frames come from a model (the video grabber's sound).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "bench/seam/bench.h"
#include "platform/platform.h"

struct plat_pcm {
    std::string device;
    bool capture = false;
    uint64_t frames_played = 0;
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

// Takes as long as the frames last, as a sound card would.
void wait_frames(size_t frame_count) {
    uint64_t us = frame_count * 1000000ull / kPcmRate;
    timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    plat_nanosleep(&wait, nullptr);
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
    return new plat_pcm{device};
}

plat_pcm* plat_pcm_open_capture(const char* device) {
    auto source = capture_source(device);
    if (!source || source(nullptr, 0) < 0) {
        bench_log("audio.log", std::string("open capture ") + device + " failed");
        errno = ENODEV;
        return nullptr;
    }
    bench_log("audio.log", std::string("open capture ") + device);
    return new plat_pcm{device, true};
}

long plat_pcm_read(plat_pcm* pcm, int16_t* frames, size_t frame_count, int) {
    if (!pcm || !pcm->capture) return -1;
    auto source = capture_source(pcm->device);
    const long got = source ? source(frames, frame_count) : -1;
    if (got < 0) {
        errno = ENODEV;
        return -1;
    }
    wait_frames(static_cast<size_t>(got));
    return got;
}

long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count) {
    if (!pcm || pcm->capture) return -1;
    {
        std::lock_guard<std::mutex> guard(g_sink_lock);
        if (FILE* raw = fopen(bench_file("/var/log/bench/audio.raw").c_str(), "ab")) {
            fwrite(frames, sizeof(int16_t) * kPcmChannels, frame_count, raw);
            fclose(raw);
        }
    }
    bench_log("audio.log", "write " + std::to_string(frame_count) + " at " +
                               std::to_string(plat_monotonic_us() / 1000) + " ms");
    pcm->frames_played += frame_count;
    // A sound card takes the frames at its rate: the write lasts as long as they play.
    wait_frames(frame_count);
    return static_cast<long>(frame_count);
}

void plat_pcm_close(plat_pcm* pcm) {
    if (!pcm) return;
    bench_log("audio.log", (pcm->capture ? "close capture " : "close ") + pcm->device + " " +
                               std::to_string(pcm->frames_played));
    delete pcm;
}

int plat_mixer_set_percent(const char* element, int percent) {
    bench_log("audio.log", std::string("mixer ") + element + " " + std::to_string(percent));
    return 0;
}
