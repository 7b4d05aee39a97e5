// The V4L2 video output overlay and the framebuffer's alpha and colour key.
#include "player/video_out.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/imx_abi.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kOutputBuffers = 2;

// What the queueing needs of an open output: the buffers granted and the size of one frame.
struct output_state {
    unsigned buffers = 0;
    unsigned frame_bytes = 0;
};
std::mutex g_lock;
std::map<int, output_state> g_outputs;

uint32_t fourcc(const char* text) {
    return static_cast<uint32_t>(text[0]) | static_cast<uint32_t>(text[1]) << 8 |
           static_cast<uint32_t>(text[2]) << 16 | static_cast<uint32_t>(text[3]) << 24;
}

unsigned frame_bytes(uint32_t format, int width, int height) {
    const auto pixels = static_cast<unsigned>(width) * static_cast<unsigned>(height);
    return format == V4L2_PIX_FMT_YUYV ? pixels * 2 : pixels * 3 / 2;
}

output_state state_of(int fd) {
    std::lock_guard guard(g_lock);
    auto it = g_outputs.find(fd);
    return it == g_outputs.end() ? output_state{} : it->second;
}

int give_up(int fd, const char* message) {
    puts(message);
    plat_close(fd);
    return -1;
}

}  // namespace

int v4l_output_open(const char* device, int width, int height, int picture_width, int picture_height,
                    int crop_left, int crop_top, int crop_width, int crop_height, const char* pixel_format) {
    const int fd = plat_open(device, O_RDWR);
    if (fd < 0) {
        perror("open v4l");
        return -1;
    }
    v4l2_capability cap{};
    if (plat_ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        perror("VIDIOC_QUERYCAP");
        return give_up(fd, "No overlay");
    }
    if (!(cap.capabilities & V4L2_CAP_VIDEO_OUTPUT) || !(cap.capabilities & V4L2_CAP_VIDEO_OUTPUT_OVERLAY))
        return give_up(fd, "No overlay");
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    crop.c = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    if (plat_ioctl(fd, VIDIOC_S_CROP, &crop) < 0) puts("set crop failed");

    const uint32_t format = fourcc(pixel_format);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = static_cast<uint32_t>(picture_width);
    fmt.fmt.pix.height = static_cast<uint32_t>(picture_height);
    fmt.fmt.pix.pixelformat = format;
    fmt.fmt.pix.bytesperline = format == V4L2_PIX_FMT_YUYV ? 2 * fmt.fmt.pix.width : fmt.fmt.pix.width;
    // The driver takes the input crop through its private word, which holds a pointer only where
    // pointers are 32 bits wide (the board); elsewhere the whole picture is shown.
    thread_local v4l2_rect input_crop;
    input_crop = {crop_left, crop_top, static_cast<uint32_t>(crop_width), static_cast<uint32_t>(crop_height)};
    if (sizeof(void*) == sizeof(uint32_t) && crop_width > 0 && crop_height > 0)
        fmt.fmt.pix.priv = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&input_crop));
    if (plat_ioctl(fd, VIDIOC_S_FMT, &fmt) < 0) return give_up(fd, "set format failed");
    if (plat_ioctl(fd, VIDIOC_G_FMT, &fmt) < 0) printf("v4l get format\n");

    v4l2_requestbuffers req{};
    req.count = kOutputBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    req.memory = V4L2_MEMORY_USERPTR;
    if (plat_ioctl(fd, VIDIOC_REQBUFS, &req) < 0 || req.count == 0)
        return give_up(fd, "request buffers failed");
    v4l2_control rotate{V4L2_CID_ROTATE, 90};
    if (plat_ioctl(fd, VIDIOC_S_CTRL, &rotate) < 0) puts("set ctrl rotate failed");
    std::lock_guard guard(g_lock);
    g_outputs[fd] = {req.count, frame_bytes(format, picture_width, picture_height)};
    return fd;
}

int v4l_set_crop(int fd, int x, int y, int width, int height) {
    v4l2_cropcap cropcap{};
    cropcap.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (plat_ioctl(fd, VIDIOC_CROPCAP, &cropcap) < 0) {
        perror("Get crop capability failed.");
        return -1;
    }
    v4l2_crop crop{};
    crop.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    crop.c = {x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    if (plat_ioctl(fd, VIDIOC_S_CROP, &crop) < 0) {
        puts("set crop failed");
        return -1;
    }
    return 0;
}

int display_frame_v4l(int fd, uint32_t physical, int* freed_slot, int frame, int extra_us) {
    const output_state output = state_of(fd);
    *freed_slot = -1;
    if (output.buffers == 0) return -1;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    buf.memory = V4L2_MEMORY_USERPTR;
    if (frame >= 0 && static_cast<unsigned>(frame) < output.buffers) {
        buf.index = static_cast<uint32_t>(frame);
        if (plat_ioctl(fd, VIDIOC_QUERYBUF, &buf) < 0) {
            puts("VIDIOC_QUERYBUF failed");
            return -1;
        }
    } else {
        if (plat_ioctl(fd, VIDIOC_DQBUF, &buf) < 0) return -1;
        *freed_slot = static_cast<int>(buf.index);
    }
    buf.memory = V4L2_MEMORY_USERPTR;
    buf.m.userptr = physical;
    buf.length = output.frame_bytes;
    timeval now{};
    plat_wall_time(&now);
    const long long at = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec + extra_us;
    buf.timestamp.tv_sec = static_cast<time_t>(at / 1000000);
    buf.timestamp.tv_usec = static_cast<suseconds_t>(at % 1000000);
    if (plat_ioctl(fd, VIDIOC_QBUF, &buf) < 0) return -1;
    if (frame == 0) {
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        if (plat_ioctl(fd, VIDIOC_STREAMON, &type) < 0) {
            puts("Could not start stream");
            return -1;
        }
    }
    return static_cast<int>(buf.index);
}

void v4l_stream_stop(int fd) {
    if (fd < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    if (plat_ioctl(fd, VIDIOC_STREAMOFF, &type) < 0) printf("Could not stop stream\n");
    {
        std::lock_guard guard(g_lock);
        g_outputs.erase(fd);
    }
    plat_close(fd);
}

int set_gbl_alpha(const char* device, int on, int colour_key, int alpha) {
    const int fd = plat_open(device, O_RDWR);
    if (fd < 0) return -1;
    mxcfb_gbl_alpha global{on ? 1 : 0, on ? alpha : 255};
    if (plat_ioctl(fd, MXCFB_SET_GBL_ALPHA, &global) < 0) perror("set_gbl_alpha");
    mxcfb_color_key key{on ? 1 : 0, static_cast<uint32_t>(colour_key)};
    plat_ioctl(fd, MXCFB_SET_CLR_KEY, &key);
    plat_close(fd);
    return 0;
}
