// The bench's display controller: the video plane keeps no picture while it is dark, and composes
// and reads as black then, before the first picture and after one is cleared.
#include "bench/models/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kRowBytes = bench_display::kWidth * 3;
constexpr uint32_t kKey = 0x0000FF;

// One GUI row: the key colour in the left half, grey (200, 100, 50) in the right half.
std::vector<uint8_t> gui_row() {
    std::vector<uint8_t> row(kRowBytes);
    for (int x = 0; x < bench_display::kWidth; ++x) {
        uint8_t* p = &row[static_cast<size_t>(x) * 3];
        if (x < bench_display::kWidth / 2) {
            p[0] = 0, p[1] = 0, p[2] = 0xFF;
        } else {
            p[0] = 200, p[1] = 100, p[2] = 50;
        }
    }
    return row;
}

// A picture that is (10, 20, 30) everywhere.
std::vector<uint8_t> flat_picture() {
    std::vector<uint8_t> picture(static_cast<size_t>(kRowBytes) * bench_display::kHeight);
    for (size_t i = 0; i < picture.size(); i += 3) picture[i] = 10, picture[i + 1] = 20, picture[i + 2] = 30;
    return picture;
}

std::vector<uint8_t> pixel(const std::vector<uint8_t>& row, int x) {
    return {row.begin() + x * 3, row.begin() + x * 3 + 3};
}

enum class plane_state { dark_after_reset, cleared_after_a_picture };

void make(bench_display& display, plane_state state) {
    display.reset();
    if (state == plane_state::cleared_after_a_picture) {
        display.show_picture(flat_picture(), {0, 0, bench_display::kWidth, bench_display::kHeight}, 0x1000);
        display.clear_picture();
    }
}

TEST(BenchDisplay, ADarkPlaneShowsBlackThroughTheKeyAndUnderTheAlpha) {
    for (plane_state state : {plane_state::dark_after_reset, plane_state::cleared_after_a_picture}) {
        SCOPED_TRACE(static_cast<int>(state));
        bench_display display;
        make(display, state);
        display.set_colour_key(true, kKey);
        std::vector<uint8_t> row = gui_row();
        display.compose(row.data(), bench_display::kHeight - 1, 1);
        EXPECT_EQ(pixel(row, 0), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(pixel(row, bench_display::kWidth - 1), (std::vector<uint8_t>{200, 100, 50}));

        display.set_colour_key(false, 0);
        display.set_global_alpha(true, 128);
        row = gui_row();
        display.compose(row.data(), 0, 1);
        // (128 * 200 + 127 * 0 + 127) / 255 and so on: the GUI over black.
        EXPECT_EQ(pixel(row, bench_display::kWidth - 1), (std::vector<uint8_t>{100, 50, 25}));

        uint32_t source = 1;
        const std::vector<uint8_t> picture = display.picture(&source);
        EXPECT_EQ(source, 0u);
        ASSERT_EQ(picture.size(), static_cast<size_t>(kRowBytes) * bench_display::kHeight);
        EXPECT_EQ(picture, std::vector<uint8_t>(picture.size(), 0));
        EXPECT_FALSE(display.picture_shown());
    }
}

TEST(BenchDisplay, AShownPictureShowsThroughTheKeyUntilItIsCleared) {
    bench_display display;
    display.reset();
    display.set_colour_key(true, kKey);
    display.show_picture(flat_picture(), {0, 0, bench_display::kWidth, bench_display::kHeight}, 0x1000);
    std::vector<uint8_t> row = gui_row();
    display.compose(row.data(), 5, 1);
    EXPECT_EQ(pixel(row, 0), (std::vector<uint8_t>{10, 20, 30}));
    uint32_t source = 0;
    EXPECT_EQ(display.picture(&source), flat_picture());
    EXPECT_EQ(source, 0x1000u);

    display.clear_picture();
    row = gui_row();
    display.compose(row.data(), 5, 1);
    EXPECT_EQ(pixel(row, 0), (std::vector<uint8_t>{0, 0, 0}));
}

}  // namespace
