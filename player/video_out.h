// video_out: the V4L2 video output overlay under the GUI framebuffer (/dev/video17) and the
// framebuffer's global alpha and colour key (/dev/fb0), which let the video show where the GUI
// paints the colour key. Shared by the video player and the grabber view.
//
// An output descriptor is used by one thread at a time.
#pragma once

#include <cstdint>

inline constexpr const char* VIDEO_OUTPUT_DEVICE = "/dev/video17";
inline constexpr const char* FRAMEBUFFER_DEVICE = "/dev/fb0";
inline constexpr int FRAMEBUFFER_ALPHA = 220;       // the GUI plane over the video
inline constexpr int FRAMEBUFFER_COLOUR_KEY = 255;  // opaque blue (0, 0, 255) shows the video
inline constexpr int OUTPUT_WIDTH = 400, OUTPUT_HEIGHT = 240;

// Opens and configures the output: crop to width x height, the picture's size and pixel format
// ("YU12" or "YUYV", with the input crop when one is given), two user-pointer buffers, rotation 90.
// The descriptor, or -1 ("open v4l" through perror, "No overlay", "set format failed", "request
// buffers failed"). The thread that shows the frames.
int v4l_output_open(const char* device, int width, int height, int picture_width, int picture_height,
                    int crop_left, int crop_top, int crop_width, int crop_height, const char* pixel_format);
// Sets the output crop (the window, in framebuffer coordinates): 0, or -1 with "set crop failed".
int v4l_set_crop(int fd, int x, int y, int width, int height);
// Queues the frame at a physical address for display as frame number `frame` (the time stamp is now
// plus extra_us): the output buffer used, or -1. From the third frame on a buffer is dequeued
// first: *freed_slot is that buffer (whose earlier frame is free again), else -1.
int display_frame_v4l(int fd, uint32_t physical, int* freed_slot, int frame, int extra_us);
// Stops the stream ("Could not stop stream\n" on failure) and closes the output.
void v4l_stream_stop(int fd);
// Global alpha and colour key: on, alpha and keying with the key (0x00RRGGBB); off, opaque and no
// keying. 0, or -1 when the device cannot be opened. Any thread.
int set_gbl_alpha(const char* device, int on, int colour_key, int alpha);
