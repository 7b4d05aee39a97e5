// grabber: the video grabber view. While the Video camera screen has the focus the thread
// qv7_player_cam watches for the USB grabber's capture device /dev/video0 to appear and disappear,
// captures PAL frames of 720 x 576 YUYV, copies each into a buffer of the image processing unit and
// shows it on the V4L2 output overlay under the GUI framebuffer, which it makes partly transparent;
// the thread qv7_cam_audio copies the grabber's sound from "plughw:1,0" to "default" while a grabber
// is connected. A grabber that cannot give that format is refused (reported on the console) until
// it is unplugged; the meter goes on.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>

struct gui_object;

inline constexpr const char* CAPTURE_DEVICE = "/dev/video0";
inline constexpr const char* CAPTURE_SOUND_DEVICE = "plughw:1,0";
inline constexpr int CAM_WIDTH = 720, CAM_HEIGHT = 576;
inline constexpr int CAM_BUFFERS = 4;
inline constexpr int CAM_FRAME_BYTES = 0xCA800;    // 720 x 576 x 2
inline constexpr v4l2_std_id CAM_STANDARD = 0xFF;  // PAL

// The Video camera screen, as the screens component sets it (null members are skipped).
struct camera_screen_ops {
    gui_object* screen;
    // Whether a grabber is connected (the screen shows "Please connect USB adapter" without one).
    void (*set_present)(int present);
};
extern camera_screen_ops camera_screen;

// Starts the view when it does not run ("player_cam_start"): 1, or 0 when it already runs. GUI
// thread, without the GUI mutex.
int player_cam_start();
// Stops the view when it runs ("player_cam_stop", the framebuffer opaque again, the join, "player_cam_stop
// done"): 0. GUI thread, without the GUI mutex.
int player_cam_stop();
// Starts the grabber's sound (amplifier on, "player_cam_audio_start"): 1. The view's thread.
int player_cam_audio_start();
// Stops it when it runs (amplifier off, "player_cam_audio_stop", the join, "player_cam_audio_stop
// done"): 0. The view's thread.
int player_cam_audio_stop();
// True while the view's thread runs. Any thread.
bool player_cam_running();

// Capture configuration: format 720 x 576 YUYV interlaced (the format the device takes must be that
// one), the PAL standard, four user-pointer buffers queued, streaming on. 0, or -1 (its message).
int player_v4l_start(int fd);
// "player_v4l_stop" and streaming off: 0, or -1 ("VIDIOC_STREAMOFF").
int player_v4l_stop(int fd);
// A filled capture buffer: its index, or -1 ("VIDIOC_DQBUF").
int v4l_capture_dequeue(int fd);
// Queues capture buffer `index` again: 0, or -1 ("VIDIOC_QBUF").
int v4l_capture_queue(int fd, int index);
// VIDIOC_S_STD: 0, or -1.
int v4l_set_std(int fd, v4l2_std_id standard);
