// Video grabber model: /dev/video0 with hot plug, YUYV test frames at 25/s, and its sound card.
#include "bench/models/video_capture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr const char* DEVICE_PATH = "/dev/video0";
constexpr const char* SOUND_CARD = "plughw:1,0";
constexpr size_t FRAME_BYTES = static_cast<size_t>(kGrabberWidth) * kGrabberHeight * 2;
constexpr auto FRAME_PERIOD = std::chrono::milliseconds(40);
constexpr int MAX_BUFFERS = 4;
constexpr double kPi = 3.14159265358979323846;

// 75 % colour bars in Y'CbCr (BT.601): white, yellow, cyan, green, magenta, red, blue, black.
constexpr uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                 {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

void make_node(bool present) {
    const std::string node = plat_path(DEVICE_PATH);
    if (present) {
        int fd = ::open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
        if (fd >= 0) ::close(fd);
    } else {
        ::unlink(node.c_str());
    }
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

int fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

void bench_grabber_pattern(uint8_t* yuyv, int64_t frame) {
    static const std::vector<uint8_t> bars = [] {
        std::vector<uint8_t> rows(FRAME_BYTES);
        for (int y = 0; y < kGrabberHeight; ++y) {
            for (int x = 0; x < kGrabberWidth; x += 2) {
                const uint8_t* c = kBars[x * 8 / kGrabberWidth];
                uint8_t* p = &rows[(static_cast<size_t>(y) * kGrabberWidth + x) * 2];
                p[0] = c[0], p[1] = c[1], p[2] = c[0], p[3] = c[2];
            }
        }
        return rows;
    }();
    memcpy(yuyv, bars.data(), FRAME_BYTES);
    const int left = static_cast<int>(frame * 8 % (kGrabberWidth - 16));
    for (int y = kGrabberHeight - 16; y < kGrabberHeight; ++y) {
        uint8_t* p = yuyv + (static_cast<size_t>(y) * kGrabberWidth + (left & ~1)) * 2;
        for (int x = 0; x < 16; x += 2, p += 4) p[0] = 235, p[1] = 128, p[2] = 235, p[3] = 128;
    }
}

bench_grabber::bench_grabber() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        ready_read_ = fds[0];
        ready_write_ = fds[1];
    }
}

bench_grabber::~bench_grabber() {
    std::unique_lock guard(lock_);
    stop_producer(guard);
    guard.unlock();
    if (ready_read_ >= 0) ::close(ready_read_);
    if (ready_write_ >= 0) ::close(ready_write_);
}

int bench_grabber::open_fd(int) {
    std::lock_guard guard(lock_);
    if (!plugged_) return fail(ENODEV);
    const int fd = fcntl(ready_read_, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) ++descriptors_, ++opens_;
    return fd;
}

void bench_grabber::closed(int) {
    std::lock_guard guard(lock_);
    if (--descriptors_ > 0) return;
    descriptors_ = 0;
    streaming_ = false;
    queued_.clear();
    done_.clear();
    granted_ = 0;
    format_set_ = false;
}

int bench_grabber::ioctl(int, unsigned long request, void* arg) {
    if (!arg) return fail(EFAULT);
    std::unique_lock guard(lock_);
    if (!plugged_) return fail(ENODEV);
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "bench_grabber");
            snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "USB video grabber");
            cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            cap->device_caps = cap->capabilities;
            return 0;
        }
        case VIDIOC_S_FMT:
        case VIDIOC_G_FMT: {
            auto* fmt = static_cast<v4l2_format*>(arg);
            if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (request == VIDIOC_S_FMT) {
                if (refuse_format_) return fail(EINVAL);
                format_set_ = true;
            }
            v4l2_pix_format& pix = fmt->fmt.pix;
            pix.width = other_format_ ? 640 : kGrabberWidth;
            pix.height = other_format_ ? 480 : kGrabberHeight;
            pix.pixelformat = other_format_ ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV;
            pix.field = V4L2_FIELD_INTERLACED;
            pix.bytesperline = pix.width * 2;
            pix.sizeimage = pix.bytesperline * pix.height;
            return 0;
        }
        case VIDIOC_S_STD:
            return refuse_standard_ ? fail(EINVAL) : 0;
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            if (req->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || req->memory != V4L2_MEMORY_USERPTR)
                return fail(EINVAL);
            req->count = std::min<unsigned>(req->count, static_cast<unsigned>(granted_max_));
            granted_ = req->count;
            queued_.clear();
            done_.clear();
            return 0;
        }
        case VIDIOC_QBUF: {
            const auto* buf = static_cast<const v4l2_buffer*>(arg);
            if (buf->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buf->memory != V4L2_MEMORY_USERPTR ||
                buf->index >= granted_ || buf->m.userptr == 0 || buf->length < FRAME_BYTES)
                return fail(EINVAL);
            queued_.push_back({buf->index, reinterpret_cast<uint8_t*>(buf->m.userptr), buf->length});
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            if (done_.empty()) return fail(EAGAIN);
            char byte;
            if (::read(ready_read_, &byte, 1) < 0) { /* already drained: the next fill writes again */
            }
            const queued_buffer b = done_.front();
            done_.erase(done_.begin());
            buf->index = b.index;
            buf->memory = V4L2_MEMORY_USERPTR;
            buf->m.userptr = reinterpret_cast<unsigned long>(b.memory);
            buf->length = static_cast<uint32_t>(b.length);
            buf->bytesused = static_cast<uint32_t>(FRAME_BYTES);
            return 0;
        }
        case VIDIOC_STREAMON:
            if (!format_set_ || granted_ == 0) return fail(EINVAL);
            streaming_ = true;
            if (!producer_.joinable()) {
                stop_ = false;
                producer_ = std::thread(&bench_grabber::produce, this);
            }
            wake_.notify_all();
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            queued_.clear();
            done_.clear();
            drain(ready_read_);
            return 0;
        default:
            return fail(ENOTTY);
    }
}

void bench_grabber::reset() {
    std::unique_lock guard(lock_);
    stop_producer(guard);
    plugged_ = refuse_format_ = other_format_ = refuse_standard_ = streaming_ = format_set_ = false;
    granted_max_ = MAX_BUFFERS;
    granted_ = 0;
    queued_.clear();
    done_.clear();
    frames_ = 0;
    opens_ = 0;
    drain(ready_read_);
    make_node(false);
}

void bench_grabber::plug() {
    std::lock_guard guard(lock_);
    if (plugged_) return;
    plugged_ = true;
    drain(ready_read_);
    make_node(true);
    bench_log("grabber.log", "plug");
}

void bench_grabber::unplug() {
    std::lock_guard guard(lock_);
    if (!plugged_) return;
    plugged_ = streaming_ = false;
    queued_.clear();
    done_.clear();
    make_node(false);
    const char byte = 1;
    if (::write(ready_write_, &byte, 1) < 0) { /* the pipe is readable already */
    }
    bench_log("grabber.log", "unplug");
}

bool bench_grabber::plugged() {
    std::lock_guard guard(lock_);
    return plugged_;
}
void bench_grabber::set_refuse_format(bool on) {
    std::lock_guard guard(lock_);
    refuse_format_ = on;
}
void bench_grabber::set_other_format(bool on) {
    std::lock_guard guard(lock_);
    other_format_ = on;
}
void bench_grabber::set_refuse_standard(bool on) {
    std::lock_guard guard(lock_);
    refuse_standard_ = on;
}
void bench_grabber::set_buffers_granted(int count) {
    std::lock_guard guard(lock_);
    granted_max_ = std::max(0, std::min(count, MAX_BUFFERS));
}
int64_t bench_grabber::frames_captured() {
    std::lock_guard guard(lock_);
    return frames_;
}
bool bench_grabber::streaming() {
    std::lock_guard guard(lock_);
    return streaming_;
}
int bench_grabber::open_descriptors() {
    std::lock_guard guard(lock_);
    return descriptors_;
}
int bench_grabber::opens() {
    std::lock_guard guard(lock_);
    return opens_;
}

// Fills the oldest queued buffer once a frame period while streaming.
void bench_grabber::produce() {
    std::unique_lock guard(lock_);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
        next += FRAME_PERIOD;
        wake_.wait_until(guard, next, [this] { return stop_; });
        if (stop_) break;
        if (!streaming_) {
            next = std::chrono::steady_clock::now();
            continue;
        }
        if (queued_.empty()) continue;  // the frame is lost, as a grabber without buffers loses it
        const queued_buffer b = queued_.front();
        queued_.erase(queued_.begin());
        bench_grabber_pattern(b.memory, frames_++);
        done_.push_back(b);
        const char byte = 1;
        if (::write(ready_write_, &byte, 1) < 0) { /* full: readable anyway */
        }
    }
}

void bench_grabber::stop_producer(std::unique_lock<std::mutex>& guard) {
    if (!producer_.joinable()) return;
    stop_ = true;
    wake_.notify_all();
    std::thread producer = std::move(producer_);
    guard.unlock();
    producer.join();
    guard.lock();
}

long bench_grabber::tone(int16_t* frames, size_t count) {
    std::lock_guard guard(lock_);
    if (!plugged_) return -1;
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(tone_phase_)));
        frames[2 * i] = frames[2 * i + 1] = v;
        tone_phase_ = std::fmod(tone_phase_ + 2 * kPi * kGrabberToneHz / kPcmRate, 2 * kPi);
    }
    return static_cast<long>(count);
}

std::shared_ptr<bench_grabber> bench_grabber_get() {
    return bench_device_get<bench_grabber>(DEVICE_PATH);
}

BENCH_BOARD_PART(grabber) {
    auto grabber = std::make_shared<bench_grabber>();
    bench_device_register(DEVICE_PATH, grabber);
    std::weak_ptr<bench_grabber> weak = grabber;
    bench_audio_set_capture(SOUND_CARD, [weak](int16_t* frames, size_t count) -> long {
        auto g = weak.lock();
        return g ? g->tone(frames, count) : -1;
    });
    make_node(false);
}

// "grabber plug|unplug|refuse-format|other-format|refuse-standard|buffers N".
BENCH_CONTROL(grabber) {
    auto grabber = bench_grabber_get();
    const std::string what = args.empty() ? "" : args[0];
    if (!grabber) {
        *reply = "no grabber model";
        return 1;
    }
    if (what == "plug" && args.size() == 1) {
        grabber->plug();
    } else if (what == "unplug" && args.size() == 1) {
        grabber->unplug();
    } else if (what == "refuse-format" && args.size() == 1) {
        grabber->set_refuse_format(true);
    } else if (what == "other-format" && args.size() == 1) {
        grabber->set_other_format(true);
    } else if (what == "refuse-standard" && args.size() == 1) {
        grabber->set_refuse_standard(true);
    } else if (what == "buffers" && args.size() == 2) {
        grabber->set_buffers_granted(atoi(args[1].c_str()));
    } else {
        *reply = "usage: grabber plug|unplug|refuse-format|other-format|refuse-standard|buffers N";
        return 1;
    }
    *reply = what;
    return 0;
}
