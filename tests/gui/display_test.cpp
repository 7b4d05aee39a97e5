// The display on SDL's dummy driver: start-up, rotation, icon cache, image placement, gradients.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "gui/gui.h"
#include "tests/support/bench_root.h"

namespace {

// Writes a w x h PNG of one colour with the bench root's own image writer (SDL_SaveBMP is enough
// for SDL_image to read; the cache only needs files it can load).
void write_image(const std::string& real_path, int w, int h) {
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 255, 255, 255));
    ASSERT_EQ(SDL_SaveBMP(image, real_path.c_str()), 0);
    SDL_FreeSurface(image);
}

Uint32 pixel_at(int x, int y) {
    SDL_Surface* screen = gui_context.screen;
    const auto* row = static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch;
    Uint16 value;
    memcpy(&value, row + x * 2, 2);
    return value;
}

void rgb_at(int x, int y, Uint8* r, Uint8* g, Uint8* b) {
    SDL_GetRGB(pixel_at(x, y), gui_context.screen->format, r, g, b);
}

class DisplayTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(gui_init(), 0);
        gui_clear();
    }
    void TearDown() override {
        gui_quit();
        BenchRootTest::TearDown();
    }
};

TEST_F(DisplayTest, OpensTheScreenAndEveryFont) {
    ASSERT_NE(gui_context.screen, nullptr);
    EXPECT_EQ(gui_context.screen->w, 400);
    EXPECT_EQ(gui_context.screen->h, 240);
    EXPECT_EQ(gui_context.screen->format->BitsPerPixel, 16);
    for (int i = 0; i < FONT_COUNT; ++i) EXPECT_NE(gui_context.fonts[i], nullptr) << i;
    EXPECT_EQ(TTF_FontHeight(gui_context.fonts[FONT_28]) > TTF_FontHeight(gui_context.fonts[FONT_10]), true);
    EXPECT_EQ(TTF_GetFontStyle(gui_context.fonts[FONT_16B]), TTF_STYLE_BOLD);
    EXPECT_EQ(TTF_GetFontStyle(gui_context.fonts[FONT_16]), TTF_STYLE_NORMAL);
}

TEST_F(DisplayTest, RotationOnlyForAPortraitFramebuffer) {
    struct {
        const char* content;  // nullptr: no file
        bool rotated;
    } cases[] = {{"240,400\n", true}, {"400,240\n", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases) {
        unsetenv("SDL_VIDEO_FBCON_ROTATION");
        const std::string path = real("/sys/class/graphics/fb0/virtual_size");
        std::remove(path.c_str());
        if (c.content) std::ofstream(path) << c.content;
        EXPECT_EQ(gui_display_rotation_check(), c.rotated ? 1 : 0) << (c.content ? c.content : "missing");
        const char* value = getenv("SDL_VIDEO_FBCON_ROTATION");
        EXPECT_EQ(value != nullptr && std::string(value) == "CW", c.rotated);
    }
}

TEST_F(DisplayTest, IconCacheKeeps64ImagesAndRefusesThe65th) {
    for (int i = 0; i < 65; ++i) write_image(real("/usr/share/icons/t" + std::to_string(i) + ".bmp"), 4, 4);
    // A missing path leaves its slot free for the next one.
    EXPECT_EQ(gui_get_icon("/usr/share/icons/missing.png"), nullptr);
    EXPECT_EQ(gui_get_icon(""), nullptr);
    EXPECT_EQ(gui_get_icon(nullptr), nullptr);
    SDL_Surface* first = gui_get_icon("/usr/share/icons/t0.bmp");
    ASSERT_NE(first, nullptr);
    for (int i = 1; i < 64; ++i)
        ASSERT_NE(gui_get_icon(("/usr/share/icons/t" + std::to_string(i) + ".bmp").c_str()), nullptr) << i;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gui_get_icon("/usr/share/icons/t64.bmp"), nullptr);
    EXPECT_EQ(gui_get_icon("/usr/share/icons/not-there.png"), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Warning: icons cache FULL!!!!\n");  // only for the existing file
    EXPECT_EQ(gui_get_icon("/usr/share/icons/t0.bmp"), first);
}

TEST_F(DisplayTest, WideImageCentredStartsAtTheBoxEdgeWithAWarning) {
    SDL_Surface* image = SDL_CreateRGBSurface(SDL_SWSURFACE, 120, 10, 24, 0xFF, 0xFF00, 0xFF0000, 0);
    SDL_FillRect(image, nullptr, SDL_MapRGB(image->format, 255, 255, 255));
    testing::internal::CaptureStdout();
    gui_draw_image_aligned(image, 50, 100, 100, 10, GUI_ALIGN_CENTRE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning offx -10<0\n");
    Uint8 r, g, b;
    rgb_at(50, 100, &r, &g, &b);
    EXPECT_EQ(r, 255);
    rgb_at(49, 100, &r, &g, &b);
    EXPECT_EQ(r, 0);
    rgb_at(169, 100, &r, &g, &b);
    EXPECT_EQ(r, 255);
    SDL_FreeSurface(image);
}

TEST_F(DisplayTest, GradientRunsFromTheFirstColourToNearlyTheLast) {
    gui_gradient_fill(0, 0, 400, 22, gui_rgba(55, 55, 55, 255), gui_rgba(0, 0, 0, 255));
    Uint8 r, g, b;
    rgb_at(10, 0, &r, &g, &b);
    EXPECT_NEAR(r, 55, 8);  // 16-bit pixels
    EXPECT_NEAR(g, 55, 8);
    rgb_at(10, 21, &r, &g, &b);
    EXPECT_LE(r, 8);
    rgb_at(10, 22, &r, &g, &b);
    EXPECT_EQ(r, 0);  // nothing below the box
}

TEST_F(DisplayTest, TextWiderThanItsBoxStartsAtTheLeftEdge) {
    const std::string text(40, 'W');
    gui_draw_text_aligned(text.c_str(), 100, 50, 50, 30, GUI_ALIGN_RIGHT, gui_context.fonts[FONT_22],
                          SDL_Color{255, 255, 255, 0});
    bool left_of_box = false, inside = false;
    for (int x = 0; x < 100; ++x)
        for (int y = 50; y < 80; ++y) left_of_box |= pixel_at(x, y) != 0;
    for (int x = 100; x < 120; ++x)
        for (int y = 50; y < 80; ++y) inside |= pixel_at(x, y) != 0;
    EXPECT_FALSE(left_of_box);
    EXPECT_TRUE(inside);
}

}  // namespace
