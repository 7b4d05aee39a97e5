// The video grabber view: hot-plugged capture shown on the video overlay, and its sound.
#include "player/grabber.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/refresh.h"
#include "core/threads.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "player/audio.h"
#include "player/ipu.h"
#include "player/video_out.h"

camera_screen_ops camera_screen = {};

namespace {

constexpr int kAmplifierGpio = 2;
constexpr int kAbsentPollMs = 100;
constexpr int kFrameWaitUs = 500000;
constexpr int kSoundBytes = 4096;
constexpr int kNoSoundWaitMs = 10;
constexpr int kSoundReopenMs = 500;

// The view's buffers: frames the output scans (IPU memory) and the capture's user-pointer buffers.
struct cam_buffers {
    int ipu_fd = -1;
    std::array<ipu_buffer, CAM_BUFFERS> shown{};
    std::array<std::vector<uint8_t>, CAM_BUFFERS> captured;
    int count = 0;  // buffers of both kinds made

    bool complete() const { return count == CAM_BUFFERS; }
};

struct cam_state {
    std::mutex lock;  // the start and stop calls
    std::thread view, sound;
    std::atomic<bool> view_running{false}, sound_running{false};
    cam_buffers* buffers = nullptr;  // the view thread's, for player_v4l_start
};
cam_state g_cam;

void sleep_ms_real(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    plat_nanosleep(&t, nullptr);
}

bool device_present() {
    struct stat st {};
    return plat_stat(CAPTURE_DEVICE, &st) == 0;
}

void tell_screen(int present) {
    if (camera_screen.set_present) camera_screen.set_present(present);
    if (camera_screen.screen) gui_request_refresh(camera_screen.screen, 0);
}

cam_buffers* make_buffers() {
    auto* b = new cam_buffers;
    b->ipu_fd = ipu_open();
    if (b->ipu_fd < 0) return b;
    for (int i = 0; i < CAM_BUFFERS; ++i) {
        if (ipu_buffer_alloc(b->ipu_fd, CAM_FRAME_BYTES, &b->shown[static_cast<size_t>(i)]) != 0) break;
        b->captured[static_cast<size_t>(i)].assign(CAM_FRAME_BYTES, 0);
        b->count = i + 1;
    }
    return b;
}

void free_buffers(cam_buffers* b) {
    for (ipu_buffer& shown : b->shown) ipu_buffer_free(b->ipu_fd, &shown);
    if (b->ipu_fd >= 0) plat_close(b->ipu_fd);
    delete b;
}

int request(int fd, unsigned long call, void* arg, const char* message) {
    if (plat_ioctl(fd, call, arg) == 0) return 0;
    perror(message);
    return -1;
}

// ---- the sound ----------------------------------------------------------------------------------

void cam_audio_main() {
    puts("Enter player_cam_audio");
    worker_name_self("qv7_cam_audio");
    plat_pcm* playback = alsa_open("default", 0);
    plat_pcm* capture = alsa_open(CAPTURE_SOUND_DEVICE, 1);
    std::vector<uint8_t> bytes(kSoundBytes);
    int since_open_ms = 0;
    while (g_cam.sound_running) {
        if (!capture) {
            // A grabber without a sound card (or one that came late): no "No data" every 10 ms.
            sleep_ms_real(kNoSoundWaitMs);
            if ((since_open_ms += kNoSoundWaitMs) >= kSoundReopenMs) {
                since_open_ms = 0;
                capture = plat_pcm_open_capture(CAPTURE_SOUND_DEVICE);
            }
            continue;
        }
        const int got = alsa_read(capture, bytes.data(), kSoundBytes);
        if (got <= 0) {
            puts("No data");
            sleep_ms_real(kNoSoundWaitMs);
            continue;
        }
        if (playback) alsa_write(playback, bytes.data(), got);
    }
    alsa_close(playback);
    alsa_close(capture);
    puts("Exit player_cam_audio");
}

// ---- the view -----------------------------------------------------------------------------------

// Waits until the grabber is gone (or the view stops): a grabber that was refused stays so. The
// screen, which never showed it, hears that none is there.
void wait_for_unplug() {
    while (g_cam.view_running && device_present()) sleep_ms_real(kAbsentPollMs);
    if (!g_cam.view_running) return;
    puts("CAM disconnected");
    tell_screen(0);
}

// Opens and starts a grabber that appeared: its descriptor, or -1 (not there, refused).
int connect_grabber(cam_buffers* buffers) {
    const int fd = plat_open(CAPTURE_DEVICE, O_RDWR);
    if (fd < 0) {
        sleep_ms_real(kAbsentPollMs);  // a node that cannot be opened yet: try again shortly
        return -1;
    }
    puts("Cam detected");
    if (!buffers->complete()) {
        puts("Error: no IPU buffers for the camera");
        plat_close(fd);
        wait_for_unplug();
        return -1;
    }
    set_gbl_alpha(FRAMEBUFFER_DEVICE, 1, FRAMEBUFFER_COLOUR_KEY, FRAMEBUFFER_ALPHA);
    if (player_v4l_start(fd) != 0) {
        puts("Cam not supported: unplug it");
        set_gbl_alpha(FRAMEBUFFER_DEVICE, 0, FRAMEBUFFER_COLOUR_KEY, FRAMEBUFFER_ALPHA);
        plat_close(fd);
        wait_for_unplug();
        return -1;
    }
    tell_screen(1);
    if (!g_cam.sound_running) player_cam_audio_start();
    return fd;
}

bool readable_within(int fd, int us) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, us};
    return select(fd + 1, &set, nullptr, nullptr, &wait) == 1;
}

// One frame from the grabber onto the output: false when none came (the grabber may be gone).
bool show_next_frame(int fd, int output, cam_buffers* buffers, int* frame) {
    if (!readable_within(fd, kFrameWaitUs)) return false;
    const int index = v4l_capture_dequeue(fd);
    if (index < 0 || index >= buffers->count) return false;
    const auto i = static_cast<size_t>(index);
    memcpy(buffers->shown[i].memory, buffers->captured[i].data(), CAM_FRAME_BYTES);
    int freed = -1;
    if (output >= 0 && display_frame_v4l(output, buffers->shown[i].physical, &freed, *frame, 0) >= 0)
        ++*frame;
    v4l_capture_queue(fd, index);
    return true;
}

void disconnect_grabber(int fd) {
    tell_screen(0);
    set_gbl_alpha(FRAMEBUFFER_DEVICE, 0, FRAMEBUFFER_COLOUR_KEY, FRAMEBUFFER_ALPHA);
    puts("CAM disconnected");
    plat_close(fd);
    player_cam_audio_stop();
}

void player_cam_main() {
    puts("Enter player_cam_main");
    worker_name_self("qv7_player_cam");
    cam_buffers* buffers = make_buffers();
    g_cam.buffers = buffers;
    const int output = v4l_output_open(VIDEO_OUTPUT_DEVICE, OUTPUT_WIDTH, OUTPUT_HEIGHT, CAM_WIDTH,
                                       CAM_HEIGHT, 0, 0, 0, 0, "YUYV");
    if (output >= 0) v4l_set_crop(output, 0, 0, 0, 0);
    int capture = -1, frame = 0;
    while (g_cam.view_running) {
        if (capture < 0) {
            if (!device_present()) {
                sleep_ms_real(kAbsentPollMs);
                continue;
            }
            // The output streams on across grabbers: its frame numbers go on (queueing its first
            // buffers again would find them still queued).
            capture = connect_grabber(buffers);
            continue;
        }
        if (show_next_frame(capture, output, buffers, &frame)) continue;
        puts("Error reading data from cam");
        if (!device_present()) {
            disconnect_grabber(capture);
            capture = -1;
        }
    }
    puts("Exit player_cam_main");
    player_cam_audio_stop();
    v4l_stream_stop(output);
    if (capture >= 0) {
        player_v4l_stop(capture);
        plat_close(capture);
    }
    g_cam.buffers = nullptr;
    free_buffers(buffers);
}

}  // namespace

// ---- the starts and stops -------------------------------------------------------------------------

int player_cam_start() {
    std::lock_guard guard(g_cam.lock);
    if (g_cam.view_running) return 0;
    puts("player_cam_start");
    g_cam.view_running = true;
    try {
        g_cam.view = std::thread(player_cam_main);
    } catch (const std::system_error&) {
        g_cam.view_running = false;
        return 0;
    }
    return 1;
}

int player_cam_stop() {
    std::lock_guard guard(g_cam.lock);
    if (!g_cam.view_running) {
        if (g_cam.view.joinable()) g_cam.view.join();
        return 0;
    }
    g_cam.view_running = false;
    puts("player_cam_stop");
    set_gbl_alpha(FRAMEBUFFER_DEVICE, 0, FRAMEBUFFER_COLOUR_KEY, FRAMEBUFFER_ALPHA);
    if (g_cam.view.joinable()) g_cam.view.join();
    puts("player_cam_stop done");
    return 0;
}

int player_cam_audio_start() {
    gpio_set(kAmplifierGpio);
    puts("player_cam_audio_start");
    g_cam.sound_running = true;
    try {
        g_cam.sound = std::thread(cam_audio_main);
    } catch (const std::system_error&) {
        g_cam.sound_running = false;
    }
    return 1;
}

int player_cam_audio_stop() {
    if (!g_cam.sound_running) return 0;
    gpio_clear(kAmplifierGpio);
    g_cam.sound_running = false;
    puts("player_cam_audio_stop");
    if (g_cam.sound.joinable()) g_cam.sound.join();
    puts("player_cam_audio_stop done");
    return 0;
}

bool player_cam_running() {
    return g_cam.view_running;
}

// ---- capture ----------------------------------------------------------------------------------------

int v4l_set_std(int fd, v4l2_std_id standard) {
    return plat_ioctl(fd, VIDIOC_S_STD, &standard) == 0 ? 0 : -1;
}

int player_v4l_start(int fd) {
    puts("player_v4l_start");
    cam_buffers* buffers = g_cam.buffers;
    v4l2_capability cap{};
    if (request(fd, VIDIOC_QUERYCAP, &cap, "VIDIOC_QUERYCAP") != 0) return -1;
    printf("Capabilities 0x%X\n", cap.capabilities);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = CAM_WIDTH;
    fmt.fmt.pix.height = CAM_HEIGHT;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_INTERLACED;
    if (request(fd, VIDIOC_S_FMT, &fmt, "VIDIOC_S_FMT") != 0) return -1;
    if (request(fd, VIDIOC_G_FMT, &fmt, "VIDIOC_G_FMT") != 0) return -1;
    // The buffers hold 720 x 576 YUYV: a device that gives another picture cannot be shown.
    if (fmt.fmt.pix.width != CAM_WIDTH || fmt.fmt.pix.height != CAM_HEIGHT ||
        fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
        printf("Cam format %ux%u not supported\n", fmt.fmt.pix.width, fmt.fmt.pix.height);
        return -1;
    }
    if (v4l_set_std(fd, CAM_STANDARD) != 0) perror("v4l_set_std");
    v4l2_requestbuffers req{};
    req.count = CAM_BUFFERS;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_USERPTR;
    if (request(fd, VIDIOC_REQBUFS, &req, "player_v4l_start: VIDIOC_REQBUFS") != 0) return -1;
    printf("player_v4l_start: %d buffers\n", req.count);
    if (req.count == 0 || !buffers) return -1;
    for (unsigned i = 0; i < req.count && i < static_cast<unsigned>(buffers->count); ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_USERPTR;
        buf.index = i;
        buf.m.userptr = reinterpret_cast<unsigned long>(buffers->captured[i].data());
        buf.length = CAM_FRAME_BYTES;
        if (request(fd, VIDIOC_QBUF, &buf, "player_v4l_start: VIDIOC_QBUF") != 0) return -1;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (request(fd, VIDIOC_STREAMON, &type, "player_v4l_start: VIDIOC_STREAMON") != 0) return -1;
    puts("player_v4l_start done");
    return 0;
}

int player_v4l_stop(int fd) {
    puts("player_v4l_stop");
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return request(fd, VIDIOC_STREAMOFF, &type, "VIDIOC_STREAMOFF");
}

int v4l_capture_dequeue(int fd) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_USERPTR;
    if (request(fd, VIDIOC_DQBUF, &buf, "VIDIOC_DQBUF") != 0) return -1;
    return static_cast<int>(buf.index);
}

int v4l_capture_queue(int fd, int index) {
    cam_buffers* buffers = g_cam.buffers;
    if (!buffers || index < 0 || index >= buffers->count) return -1;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_USERPTR;
    buf.index = static_cast<uint32_t>(index);
    buf.m.userptr = reinterpret_cast<unsigned long>(buffers->captured[static_cast<size_t>(index)].data());
    buf.length = CAM_FRAME_BYTES;
    return request(fd, VIDIOC_QBUF, &buf, "VIDIOC_QBUF");
}
