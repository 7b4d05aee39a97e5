// The bench's display controller: colour key and global alpha of the GUI plane over the video plane.
#include "bench/models/display.h"

#include "bench/seam/bench.h"

void bench_display::changed(std::unique_lock<std::mutex>& held) {
    ++changes_;
    std::function<void()> listener = listener_;
    held.unlock();
    if (listener) listener();
}

void bench_display::reset() {
    std::unique_lock held(lock_);
    alpha_on_ = key_on_ = shown_ = false;
    alpha_ = 255;
    key_ = 0;
    picture_ = std::vector<uint8_t>();  // its memory given back too (= {} would keep it)
    window_ = {};
    pictures_ = 0;
    source_ = 0;
    changed(held);
}

void bench_display::set_global_alpha(bool on, int alpha) {
    std::unique_lock held(lock_);
    alpha_on_ = on;
    alpha_ = on ? alpha : 255;
    changed(held);
}

void bench_display::set_colour_key(bool on, uint32_t rgb) {
    std::unique_lock held(lock_);
    key_on_ = on;
    key_ = rgb & 0xFFFFFF;
    changed(held);
}

void bench_display::show_picture(const std::vector<uint8_t>& rgb, bench_rect window, uint32_t source) {
    std::unique_lock held(lock_);
    picture_ = rgb;
    picture_.resize(static_cast<size_t>(kWidth) * kHeight * 3);
    window_ = window;
    shown_ = true;
    ++pictures_;
    source_ = source;
    changed(held);
}

void bench_display::clear_picture() {
    std::unique_lock held(lock_);
    picture_ = std::vector<uint8_t>();
    shown_ = false;
    source_ = 0;
    changed(held);
}

void bench_display::compose(uint8_t* rgb, int first, int rows) {
    std::lock_guard guard(lock_);
    // A dark plane is black: one black row stands for each of its rows.
    static const std::vector<uint8_t> kBlackRow(static_cast<size_t>(kWidth) * 3, 0);
    const uint8_t kr = static_cast<uint8_t>(key_ >> 16), kg = static_cast<uint8_t>(key_ >> 8),
                  kb = static_cast<uint8_t>(key_);
    const unsigned alpha = alpha_on_ ? static_cast<unsigned>(alpha_) : 255u;
    for (int row = 0; row < rows; ++row) {
        const int y = first + row;
        if (y < 0 || y >= kHeight) continue;
        uint8_t* gui = rgb + static_cast<size_t>(row) * kWidth * 3;
        const uint8_t* video =
            picture_.empty() ? kBlackRow.data() : &picture_[static_cast<size_t>(y) * kWidth * 3];
        for (int x = 0; x < kWidth; ++x, gui += 3, video += 3) {
            if (key_on_ && gui[0] == kr && gui[1] == kg && gui[2] == kb) {
                gui[0] = video[0], gui[1] = video[1], gui[2] = video[2];
            } else if (alpha != 255) {
                for (int c = 0; c < 3; ++c)
                    gui[c] = static_cast<uint8_t>((alpha * gui[c] + (255 - alpha) * video[c] + 127) / 255);
            }
        }
    }
}

bool bench_display::global_alpha_on() {
    std::lock_guard guard(lock_);
    return alpha_on_;
}
int bench_display::global_alpha() {
    std::lock_guard guard(lock_);
    return alpha_;
}
bool bench_display::colour_key_on() {
    std::lock_guard guard(lock_);
    return key_on_;
}
uint32_t bench_display::colour_key() {
    std::lock_guard guard(lock_);
    return key_;
}
bool bench_display::picture_shown() {
    std::lock_guard guard(lock_);
    return shown_;
}
bench_rect bench_display::window() {
    std::lock_guard guard(lock_);
    return window_;
}
uint64_t bench_display::pictures() {
    std::lock_guard guard(lock_);
    return pictures_;
}
std::vector<uint8_t> bench_display::picture(uint32_t* source) {
    std::lock_guard guard(lock_);
    if (source) *source = source_;
    if (picture_.empty()) return std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3, 0);
    return picture_;
}

uint64_t bench_display::changes() {
    std::lock_guard guard(lock_);
    return changes_;
}
void bench_display::set_listener(std::function<void()> listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

bench_display& bench_display_get() {
    static bench_display display;
    return display;
}

BENCH_BOARD_PART(display) {
    bench_display_get().reset();
}
