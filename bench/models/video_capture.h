// Video grabber model: the bench's USB video grabber, /dev/video0 while it is plugged in, with its
// sound card "plughw:1,0". Plugged in, the node ROOT/dev/video0 exists and the device takes the
// standard V4L2 capture calls (capabilities, format 720 x 576 YUYV interlaced, the PAL standard,
// up to four user-pointer buffers, queue, dequeue, stream on and off); while streaming it fills a
// queued buffer 25 times a second with a test pattern (bench_grabber_pattern) and makes the
// descriptor readable. Unplugged, the node is gone, an open descriptor is readable and every call
// fails with ENODEV. The sound card gives a 1 kHz tone while the grabber is plugged in.
//
// Control request (qv7-bench grabber ROOT ...): "grabber plug", "grabber unplug", "grabber
// refuse-format" (format calls fail), "grabber other-format" (the device takes the format call but
// reports 640 x 480 MJPEG), "grabber refuse-standard", "grabber buffers N" (grants at most N).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/seam/bench.h"

inline constexpr int kGrabberWidth = 720, kGrabberHeight = 576;
inline constexpr int kGrabberToneHz = 1000;

// The grabber's picture: eight vertical colour bars (white, yellow, cyan, green, magenta, red,
// blue, black at 75 %) in YUYV, with a 16 x 16 white block that moves 8 pixels right each frame
// along the bottom row of blocks.
void bench_grabber_pattern(uint8_t* yuyv, int64_t frame);

class bench_grabber : public bench_device {
  public:
    bench_grabber();
    ~bench_grabber() override;

    int open_fd(int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void closed(int fd) override;
    void reset() override;

    // The world and the faults.
    void plug();
    void unplug();
    bool plugged();
    void set_refuse_format(bool on);
    void set_other_format(bool on);
    void set_refuse_standard(bool on);
    void set_buffers_granted(int count);

    // The sound card's frames: a 1 kHz tone while plugged in, else -1 (any thread).
    long tone(int16_t* frames, size_t count);

    // What the code did.
    int64_t frames_captured();
    bool streaming();
    int open_descriptors();
    int opens();  // descriptors ever opened since the reset

  private:
    struct queued_buffer {
        unsigned index;
        uint8_t* memory;
        size_t length;
    };
    void produce();
    void stop_producer(std::unique_lock<std::mutex>& guard);

    std::mutex lock_;
    std::condition_variable wake_;
    bool plugged_ = false;
    bool refuse_format_ = false, other_format_ = false, refuse_standard_ = false;
    int granted_max_ = 4;
    unsigned granted_ = 0;
    bool format_set_ = false;
    bool streaming_ = false;
    std::vector<queued_buffer> queued_, done_;
    int64_t frames_ = 0;
    int descriptors_ = 0;
    int opens_ = 0;
    int ready_read_ = -1, ready_write_ = -1;  // readable while a filled buffer waits (or unplugged)
    std::thread producer_;
    bool stop_ = false;
    double tone_phase_ = 0;
};

// The grabber model of the attached root.
std::shared_ptr<bench_grabber> bench_grabber_get();
