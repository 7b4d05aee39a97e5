// The Video camera screen on the dummy display: the localised message without a grabber, the colour
// key with one (the title bar hidden while the picture plays alone), and its keys.
#include "gui/screens/camera_screen.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "tests/gui/screen_fixture.h"

namespace {

constexpr SDL_Color kBlack = {0, 0, 0, 0};
constexpr SDL_Color kBlue = {0, 0, 255, 0};
constexpr SDL_Color kWhite = GUI_WHITE;

class CameraScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open(camera_screen_create(&txt_video_camera));
        record = camera_screen_of(screen);
        ASSERT_NE(record, nullptr);
    }
    // The first and last columns of the white message.
    std::pair<int, int> message_columns() const {
        int left = 400, right = -1;
        for (int x = 0; x < 400; ++x)
            if (count_colour(x, 100, x, 140, kWhite, 40) > 0) {
                left = std::min(left, x);
                right = x;
            }
        return {left, right};
    }
    camera_record* record = nullptr;
};

TEST_F(CameraScreenTest, WithoutAGrabberTheLocalisedMessageIsCentredUnderTheTitleBar) {
    draw();
    save_shot("camera-absent");
    EXPECT_EQ(reference_mismatches("camera-absent"), 0);
    const auto [left, right] = message_columns();
    ASSERT_LT(left, right) << "the message is drawn";
    EXPECT_LE(std::abs((left + right) - 399), 12) << "centred: " << left << ".." << right;
    EXPECT_LT(count_colour(0, 0, 399, 21, kBlack), 400 * 22) << "the title bar";
    // In German the message is another, longer text, centred too.
    config.lang = LANG_GERMAN;
    gui_texts_set_language();
    draw();
    const auto [german_left, german_right] = message_columns();
    EXPECT_GT(german_right - german_left, right - left);
    EXPECT_LE(std::abs((german_left + german_right) - 399), 12);
}

TEST_F(CameraScreenTest, AGrabberShowsThroughTheColourKeyAndOkHidesTheTitleBar) {
    camera_screen_set_present(screen, 1);
    EXPECT_EQ(screen->dirty, 1);
    draw();
    EXPECT_EQ(count_colour(0, 22, 399, 239, kBlue), 400 * 218);
    EXPECT_EQ(count_colour(0, 0, 399, 21, kBlue), 0) << "the title bar over the picture";
    ASSERT_EQ(key(GUI_KEY_OK), 0);
    EXPECT_EQ(record->playing, 1);
    draw();
    save_shot("camera-playing");
    EXPECT_EQ(count_colour(0, 0, 399, 239, kBlue), 400 * 240);
    // Unplugged while it plays: the message and the title bar again.
    camera_screen_set_present(screen, 0);
    draw();
    EXPECT_EQ(count_colour(0, 22, 399, 239, kBlue), 0);
    EXPECT_LT(count_colour(0, 0, 399, 21, kBlack), 400 * 22);
    ASSERT_EQ(key(GUI_KEY_OK), 0);
    EXPECT_EQ(record->playing, 0);
}

TEST_F(CameraScreenTest, KeysOfTheScreen) {
    struct key_case {
        int key;
        int result;
        gui_object* focus;  // none: the screen keeps it
        int playing_after;  // from playing 1
    };
    const key_case cases[] = {
        {GUI_KEY_UP, 0, nullptr, 1},     {GUI_KEY_DOWN, 0, nullptr, 1},     {GUI_KEY_BACK, 0, home, 0},
        {GUI_KEY_HOME, 0, home, 0},      {GUI_KEY_END, 0, menu, 1},         {GUI_KEY_POWER, -1, nullptr, 1},
        {GUI_KEY_RIGHT, -1, nullptr, 1}, {GUI_KEY_OK_LONG, -1, nullptr, 1}, {GUI_KEY_NONE, -1, nullptr, 1},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        gui_context.focus = screen;
        home->dirty = 0;
        screen->dirty = 0;
        record->playing = 1;
        EXPECT_EQ(key(c.key), c.result);
        EXPECT_EQ(screen->dirty, 1);
        EXPECT_EQ(gui_context.focus, c.focus ? c.focus : screen);
        EXPECT_EQ(record->playing, c.playing_after);
        if (c.focus == home) {
            EXPECT_EQ(home->dirty, 1);
        }
    }
    EXPECT_EQ(menu->active, 1);
    EXPECT_EQ(menu->parent, screen);
    // END without a menu stops the picture and is not handled.
    gui_context.focus = screen;
    screen->child = nullptr;
    record->playing = 1;
    EXPECT_EQ(key(GUI_KEY_END), -1);
    EXPECT_EQ(record->playing, 0);
    EXPECT_EQ(gui_context.focus, screen);
}

}  // namespace
