// The backlight's brightness file and the screenshot PNG (judged by ffprobe).
#include <SDL/SDL.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "core/backlight.h"
#include "core/screenshot.h"
#include "tests/support/bench_root.h"

using ::testing::HasSubstr;

namespace {

class BacklightTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        backlight_reset();
    }
};

TEST_F(BacklightTest, WritesOnlyChangesAndTheFirstCallAlways) {
    backlight_on();  // the state starts unknown: written although the panel is lit
    backlight_off();
    backlight_off();
    backlight_on();
    EXPECT_EQ(bench_log_lines("backlight.log"),
              (std::vector<std::string>{"brightness 0", "brightness 10", "brightness 0"}));
    EXPECT_EQ(read_text(kBacklightPath), "0");
    EXPECT_EQ(backlight_state(), 1);
}

TEST_F(BacklightTest, UnwritableFileIsTriedAgainNextTime) {
    std::filesystem::remove_all(real("/sys/class/backlight/backlight.22"));
    backlight_off();
    EXPECT_EQ(backlight_state(), -1);
    std::filesystem::create_directories(real("/sys/class/backlight/backlight.22"));
    backlight_off();
    EXPECT_EQ(backlight_state(), 0);
    EXPECT_EQ(read_text(kBacklightPath), "10");
}

class ScreenshotTest : public BenchRootTest {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    // A 400x240 screen of 16 bits, as the display's, with a red left half and a blue right half.
    static SDL_Surface* screen() {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_Rect left{0, 0, 200, 240}, right{200, 0, 200, 240};
        SDL_FillRect(s, &left, SDL_MapRGB(s->format, 255, 0, 0));
        SDL_FillRect(s, &right, SDL_MapRGB(s->format, 0, 0, 255));
        return s;
    }
};

TEST_F(ScreenshotTest, ScreenIsSavedAsA400By240RgbPng) {
    SDL_Surface* s = screen();
    ASSERT_EQ(save_screenshot(kScreenshotPath, s), 0);
    SDL_FreeSurface(s);
    std::string out;
    int status =
        run_capture("ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 " +
                        real(kScreenshotPath),
                    &out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "png,400,240,rgb24\n");
    // The colours are where they were: one pixel of each half, decoded by ffmpeg.
    std::string pixels;
    run_capture("ffmpeg -v error -i " + real(kScreenshotPath) +
                    " -vf crop=1:1:10:10 -f rawvideo -pix_fmt rgb24 - | od -An -tu1",
                &pixels);
    EXPECT_THAT(pixels, HasSubstr("255   0   0"));
    run_capture("ffmpeg -v error -i " + real(kScreenshotPath) +
                    " -vf crop=1:1:300:10 -f rawvideo -pix_fmt rgb24 - | od -An -tu1",
                &pixels);
    EXPECT_THAT(pixels, HasSubstr("0   0 255"));
}

TEST_F(ScreenshotTest, UnwritablePathFailsWithoutAFile) {
    SDL_Surface* s = screen();
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_screenshot("/no/such/dir/shot.png", s), -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("fopen error"));
    SDL_FreeSurface(s);
}

TEST_F(ScreenshotTest, PaletteSurfaceCarriesItsPalette) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 8, 8, 0, 0, 0, 0);
    ASSERT_TRUE(s && s->format->palette);
    SDL_Color green{0, 200, 0, 0};
    SDL_SetColors(s, &green, 0, 1);
    SDL_FillRect(s, nullptr, 0);
    ASSERT_EQ(write_png("/tmp/p.png", s), 0);
    SDL_FreeSurface(s);
    std::string out;
    EXPECT_EQ(run_capture("ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " +
                              real("/tmp/p.png"),
                          &out),
              0);
    EXPECT_EQ(out, "16,8,pal8\n");
}

}  // namespace
