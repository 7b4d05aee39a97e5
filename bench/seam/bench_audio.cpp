// Bench flavour of the audio seam: a sink that records what was played, paced like a sound card.
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bench/seam/bench.h"
#include "platform/platform.h"

struct plat_pcm {
    std::string device;
    uint64_t frames_played = 0;
};

namespace {

std::mutex g_sink_lock;  // one writer at a time into audio.raw, as one card would mix

std::string bench_file(const char* rel) { return plat_root() + rel; }

}  // namespace

plat_pcm* plat_pcm_open(const char* device) {
    struct stat st{};
    if (plat_stat("/var/lib/bench/audio-fail", &st) == 0) {
        bench_log("audio.log", std::string("open ") + device + " failed");
        return nullptr;
    }
    bench_log("audio.log", std::string("open ") + device);
    return new plat_pcm{device};
}

long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count) {
    if (!pcm) return -1;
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
    uint64_t us = frame_count * 1000000ull / kPcmRate;
    timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    plat_nanosleep(&wait, nullptr);
    return static_cast<long>(frame_count);
}

void plat_pcm_close(plat_pcm* pcm) {
    if (!pcm) return;
    bench_log("audio.log", "close " + pcm->device + " " + std::to_string(pcm->frames_played));
    delete pcm;
}

int plat_mixer_set_percent(const char* element, int percent) {
    bench_log("audio.log", std::string("mixer ") + element + " " + std::to_string(percent));
    return 0;
}
