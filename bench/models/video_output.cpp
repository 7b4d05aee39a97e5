// V4L2 output model: the bench's /dev/video17, the video overlay under the GUI framebuffer. It takes
// the standard V4L2 output calls the player makes (capabilities, output crop: the window in the
// framebuffer's portrait coordinates, an empty one the whole framebuffer, format YU12 or YUYV, two
// user-pointer buffers, rotation,
// queue and dequeue, stream on and off). A queued buffer's user pointer is the physical address of
// a frame; the model reads it through the IPU model, scales it into the window (turned into the
// landscape screen by the rotation) and shows it on the bench's display (bench/models/display.h).
// Of two queued buffers the newest is on the screen; a dequeue gives the older one back.
//
// Set-up for tests: ROOT/var/lib/bench/video17 holding "absent" (the device cannot be opened) or
// "no-overlay" (its capabilities lack the output overlay).
#include <linux/videodev2.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/models/display.h"
#include "bench/models/ipu.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"

namespace {

constexpr const char* DEVICE_PATH = "/dev/video17";
constexpr int FB_WIDTH = 240, FB_HEIGHT = 400;  // the framebuffer, portrait
constexpr unsigned BUFFERS = 2;

std::string setting() {
    std::ifstream in(plat_path("/var/lib/bench/video17"));
    std::string word;
    in >> word;
    return word;
}

class bench_video_output : public bench_device {
  public:
    ~bench_video_output() override { release(); }

    int open_fd(int flags) override {
        if (setting() == "absent") {
            errno = ENOENT;
            return -1;
        }
        return bench_device::open_fd(flags);
    }

    void closed(int) override {
        std::lock_guard guard(lock_);
        streaming_ = false;
        queued_.clear();
        bench_display_get().clear_picture();
    }

    int ioctl(int, unsigned long request, void* arg) override {
        if (!arg) return fail(EFAULT);
        std::lock_guard guard(lock_);
        switch (request) {
            case VIDIOC_QUERYCAP:
                return query_capabilities(static_cast<v4l2_capability*>(arg));
            case VIDIOC_S_CROP:
                return set_crop(static_cast<const v4l2_crop*>(arg));
            case VIDIOC_CROPCAP:
                return crop_capabilities(static_cast<v4l2_cropcap*>(arg));
            case VIDIOC_S_FMT:
                return set_format(static_cast<v4l2_format*>(arg));
            case VIDIOC_G_FMT:
                return get_format(static_cast<v4l2_format*>(arg));
            case VIDIOC_REQBUFS:
                return request_buffers(static_cast<v4l2_requestbuffers*>(arg));
            case VIDIOC_S_CTRL:
                return set_control(static_cast<const v4l2_control*>(arg));
            case VIDIOC_QUERYBUF:
                return query_buffer(static_cast<v4l2_buffer*>(arg));
            case VIDIOC_QBUF:
                return queue_buffer(static_cast<const v4l2_buffer*>(arg));
            case VIDIOC_DQBUF:
                return dequeue_buffer(static_cast<v4l2_buffer*>(arg));
            case VIDIOC_STREAMON:
                streaming_ = true;
                return 0;
            case VIDIOC_STREAMOFF:
                streaming_ = false;
                queued_.clear();
                bench_display_get().clear_picture();
                return 0;
            default:
                return fail(ENOTTY);
        }
    }

    void reset() override {
        std::lock_guard guard(lock_);
        streaming_ = false;
        queued_.clear();
        window_ = {0, 0, FB_WIDTH, FB_HEIGHT};
        rotation_ = 0;
        width_ = height_ = 0;
        format_ = 0;
        frames_ = 0;
    }

  private:
    static int fail(int error) {
        errno = error;
        return -1;
    }

    int query_capabilities(v4l2_capability* cap) {
        *cap = {};
        snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "bench_v4l2_out");
        snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "video overlay");
        cap->capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
        if (setting() != "no-overlay") cap->capabilities |= V4L2_CAP_VIDEO_OUTPUT_OVERLAY;
        cap->device_caps = cap->capabilities;
        return 0;
    }

    // The window in the framebuffer; an empty one is the whole framebuffer.
    int set_crop(const v4l2_crop* crop) {
        if (crop->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        if (crop->c.width == 0 || crop->c.height == 0)
            window_ = {0, 0, FB_WIDTH, FB_HEIGHT};
        else
            window_ = {crop->c.left, crop->c.top, static_cast<int>(crop->c.width),
                       static_cast<int>(crop->c.height)};
        return 0;
    }

    int crop_capabilities(v4l2_cropcap* cap) {
        if (cap->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        cap->bounds = {0, 0, FB_WIDTH, FB_HEIGHT};
        cap->defrect = cap->bounds;
        cap->pixelaspect = {1, 1};
        return 0;
    }

    int set_format(v4l2_format* fmt) {
        const v4l2_pix_format& pix = fmt->fmt.pix;
        const bool known = pix.pixelformat == V4L2_PIX_FMT_YUV420 || pix.pixelformat == V4L2_PIX_FMT_YUYV;
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || !known || pix.width == 0 || pix.height == 0 ||
            pix.width > 4096 || pix.height > 4096)
            return fail(EINVAL);
        width_ = pix.width;
        height_ = pix.height;
        format_ = pix.pixelformat;
        return get_format(fmt);
    }

    int get_format(v4l2_format* fmt) {
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        v4l2_pix_format& pix = fmt->fmt.pix;
        pix.width = width_;
        pix.height = height_;
        pix.pixelformat = format_;
        pix.bytesperline = format_ == V4L2_PIX_FMT_YUYV ? width_ * 2 : width_;
        pix.sizeimage = frame_bytes();
        pix.field = V4L2_FIELD_NONE;
        return 0;
    }

    int request_buffers(v4l2_requestbuffers* req) {
        if (req->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || req->memory != V4L2_MEMORY_USERPTR)
            return fail(EINVAL);
        req->count = req->count > BUFFERS ? BUFFERS : req->count;
        queued_.clear();
        return 0;
    }

    int set_control(const v4l2_control* control) {
        if (control->id != V4L2_CID_ROTATE) return fail(EINVAL);
        if (control->value % 90) return fail(ERANGE);
        rotation_ = (control->value % 360 + 360) % 360;
        return 0;
    }

    int query_buffer(v4l2_buffer* buf) {
        if (buf->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || buf->index >= BUFFERS) return fail(EINVAL);
        buf->memory = V4L2_MEMORY_USERPTR;
        buf->length = frame_bytes();
        return 0;
    }

    int queue_buffer(const v4l2_buffer* buf) {
        if (buf->type != V4L2_BUF_TYPE_VIDEO_OUTPUT || buf->memory != V4L2_MEMORY_USERPTR ||
            buf->index >= BUFFERS || format_ == 0)
            return fail(EINVAL);
        auto ipu = bench_ipu_get();
        const uint8_t* frame =
            ipu ? ipu->memory_at(static_cast<uint32_t>(buf->m.userptr), frame_bytes()) : nullptr;
        if (!frame) return fail(EFAULT);  // not a frame the display hardware can reach
        for (unsigned index : queued_)
            if (index == buf->index) return fail(EBUSY);
        queued_.push_back(buf->index);
        show(frame, static_cast<uint32_t>(buf->m.userptr));
        return 0;
    }

    int dequeue_buffer(v4l2_buffer* buf) {
        if (buf->type != V4L2_BUF_TYPE_VIDEO_OUTPUT) return fail(EINVAL);
        if (queued_.size() < 2) return fail(EAGAIN);  // the newest stays on the screen
        buf->index = queued_.front();
        buf->memory = V4L2_MEMORY_USERPTR;
        queued_.pop_front();
        return 0;
    }

    unsigned frame_bytes() const {
        return format_ == V4L2_PIX_FMT_YUYV ? width_ * height_ * 2 : width_ * height_ * 3 / 2;
    }

    // The window on the landscape screen: the rotation turns the portrait framebuffer's rectangle.
    bench_rect screen_window() const {
        bench_rect r = window_;
        if (rotation_ == 90 || rotation_ == 270)
            r = {window_.y, FB_WIDTH - window_.x - window_.w, window_.h, window_.w};
        const int right = std::min(r.x + r.w, bench_display::kWidth),
                  bottom = std::min(r.y + r.h, bench_display::kHeight);
        r.x = std::max(r.x, 0);
        r.y = std::max(r.y, 0);
        r.w = std::max(right - r.x, 0);
        r.h = std::max(bottom - r.y, 0);
        return r;
    }

    void show(const uint8_t* frame, uint32_t source) {
        const bench_rect r = screen_window();
        if (r.w == 0 || r.h == 0) return;
        const bool packed = format_ == V4L2_PIX_FMT_YUYV;
        const AVPixelFormat input = packed ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_YUV420P;
        scaler_ = sws_getCachedContext(scaler_, static_cast<int>(width_), static_cast<int>(height_), input,
                                       r.w, r.h, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return;
        const int w = static_cast<int>(width_), h = static_cast<int>(height_);
        const uint8_t* planes[3] = {frame, frame + w * h, frame + w * h + w * h / 4};
        const int strides[3] = {packed ? 2 * w : w, w / 2, w / 2};
        picture_.assign(static_cast<size_t>(bench_display::kWidth) * bench_display::kHeight * 3, 0);
        uint8_t* target[1] = {&picture_[(static_cast<size_t>(r.y) * bench_display::kWidth + r.x) * 3]};
        const int target_stride[1] = {bench_display::kWidth * 3};
        sws_scale(scaler_, planes, strides, 0, h, target, target_stride);
        bench_display_get().show_picture(picture_, r, source);
        ++frames_;
    }

    void release() {
        sws_freeContext(scaler_);
        scaler_ = nullptr;
    }

    std::mutex lock_;
    bool streaming_ = false;
    std::deque<unsigned> queued_;
    bench_rect window_{0, 0, FB_WIDTH, FB_HEIGHT};
    int rotation_ = 0;
    unsigned width_ = 0, height_ = 0;
    uint32_t format_ = 0;
    int64_t frames_ = 0;
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> picture_;
};

}  // namespace

BENCH_BOARD_PART(video_output) {
    bench_device_register(DEVICE_PATH, std::make_shared<bench_video_output>());
}
