// Test helpers for the player: the scene's generated streams, a feeder that plays one into the
// player's ring as the MPEG thread would (live, at its rate, looped), waits on conditions, the
// pitch of recorded sound; and the pictures ffmpeg makes of a stream's frames and of the grabber's.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/models/fpga_ts.h"
#include "bench/models/rf_scene.h"
#include "player/rb.h"
#include "tests/support/screen_pictures.h"

// The file of a stream the default scene names ("streams/mux1.ts"), or "".
inline std::string scene_stream(const std::string& name) {
    for (const rf_carrier& c : rf_scene_get()->carriers)
        if (c.stream.size() >= name.size() &&
            c.stream.compare(c.stream.size() - name.size(), name.size(), name) == 0)
            return c.stream;
    return "";
}

// Waits up to ms for the condition; true when it held.
inline bool wait_until(const std::function<bool()>& condition, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Writes a stream into a ring as the MPEG thread does: whole packets at the stream's rate, looped
// with its clocks carried on, dropped when the ring is full. Damage can be asked for: a share of
// packets with bytes overwritten, and an end after a number of packets (a stream that stops).
struct stream_damage {
    double corrupt_share = 0;  // packets with 8 random bytes after the header
    uint64_t stop_after = 0;   // 0: never
};

class stream_feeder {
  public:
    stream_feeder(rb* ring, const std::string& path, stream_damage harm = {}) : ring_(ring), harm_(harm) {
        file_ = bench_ts_file_load(path, 0);
        if (file_ && file_->bits_per_second) thread_ = std::thread([this] { run(); });
    }
    ~stream_feeder() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return file_ && file_->bits_per_second; }
    uint64_t packets() const { return sent_; }

  private:
    void run() {
        const auto start = std::chrono::steady_clock::now();
        std::mt19937 random(7);
        std::uniform_real_distribution<double> share(0, 1);
        std::vector<uint8_t> batch;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto due =
                static_cast<uint64_t>(seconds * static_cast<double>(file_->bits_per_second) / (188 * 8));
            batch.clear();
            for (; sent_ < due; ++sent_) {
                if (harm_.stop_after && sent_ >= harm_.stop_after) break;
                const size_t at = batch.size();
                batch.resize(at + 188);
                bench_ts_file_packet(*file_, sent_ / file_->packets, sent_ % file_->packets, &batch[at]);
                if (share(random) < harm_.corrupt_share)
                    for (int i = 0; i < 8; ++i)
                        batch[at + 4 + random() % 184] = static_cast<uint8_t>(random());
            }
            if (!batch.empty()) rb_write_nowait(ring_, batch.data(), static_cast<int>(batch.size()));
        }
    }

    rb* ring_;
    stream_damage harm_;
    std::shared_ptr<bench_ts_file> file_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::thread thread_;
};

// The samples of ROOT/var/log/bench/audio.raw (interleaved stereo S16 at 44.1 kHz).
inline std::vector<int16_t> recorded_audio(const std::string& root) {
    std::ifstream in(root + "/var/log/bench/audio.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The pitch of one channel of stereo samples over the last `seconds`, from the median period between
// its upward zero crossings (each placed between its two samples), so that a frame the player drops
// or a pause does not move it (Hz; 0 when too little sound).
inline double tone_pitch(const std::vector<int16_t>& stereo, int channel, double seconds,
                         double rate = 44100) {
    const size_t frames = stereo.size() / 2;
    const auto span = static_cast<size_t>(seconds * rate);
    if (frames < span || span < 2) return 0;
    std::vector<double> periods;
    double previous = -1;
    for (size_t i = frames - span + 1; i < frames; ++i) {
        const int before = stereo[2 * (i - 1) + channel], now = stereo[2 * i + channel];
        if (before >= 0 || now < 0) continue;
        const double crossing = static_cast<double>(i - 1) + static_cast<double>(-before) / (now - before);
        if (previous >= 0) periods.push_back(crossing - previous);
        previous = crossing;
    }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<long>(periods.size() / 2), periods.end());
    return rate / periods[periods.size() / 2];
}
