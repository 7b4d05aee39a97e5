// The bench's display controller: the GUI framebuffer plane over the video plane, composed as the
// board does it. Where the GUI pixel is the colour key (while keying is on) the video shows; with the
// global alpha on, every other pixel is the GUI blended over the video with that alpha; with both
// off the GUI is opaque. The video plane is what the V4L2 output shows (black while it streams
// nothing). /dev/fb0 (bench/models/framebuffer.cpp) sets alpha and key, /dev/video17
// (bench/models/video_output.cpp) the picture; the screenshot of the bench composes through here.
//
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct bench_rect {
    int x = 0, y = 0, w = 0, h = 0;
};

class bench_display {
  public:
    static constexpr int kWidth = 400, kHeight = 240;  // the screen as the user sees it

    void reset();
    void set_global_alpha(bool on, int alpha);
    void set_colour_key(bool on, uint32_t rgb);
    // The video plane shows this picture (kWidth x kHeight RGB, black outside `window`), made from
    // the frame at a physical address.
    void show_picture(const std::vector<uint8_t>& rgb, bench_rect window, uint32_t source);
    // The video plane is dark again (stream off, output closed).
    void clear_picture();

    // Composes GUI rows in place: `rgb` holds `rows` rows of kWidth RGB pixels from row `first`.
    void compose(uint8_t* rgb, int first, int rows);

    // What the planes hold.
    bool global_alpha_on();
    int global_alpha();
    bool colour_key_on();
    uint32_t colour_key();
    bool picture_shown();
    bench_rect window();
    // Pictures shown since the reset.
    uint64_t pictures();
    // Counts every change of what the planes show (a picture, the dark plane, alpha or key).
    uint64_t changes();
    // Called, outside the display's lock, after every change (from the thread that made it);
    // nullptr for none. The reset keeps it.
    void set_listener(std::function<void()> listener);
    // A copy of the video plane (kWidth x kHeight RGB) and the physical address of the frame it
    // shows (0 when dark).
    std::vector<uint8_t> picture(uint32_t* source = nullptr);

  private:
    std::mutex lock_;
    bool alpha_on_ = false;
    int alpha_ = 255;
    bool key_on_ = false;
    uint32_t key_ = 0;
    std::vector<uint8_t> picture_;  // empty while the plane is dark, so that no memory is kept for it
    bench_rect window_;
    bool shown_ = false;
    uint64_t pictures_ = 0;
    uint32_t source_ = 0;
    uint64_t changes_ = 0;
    std::function<void()> listener_;

    void changed(std::unique_lock<std::mutex>& held);
};

// The display of the attached root.
bench_display& bench_display_get();
