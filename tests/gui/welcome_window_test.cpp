// The first-start window: language and zone keys, what it draws in each language, and the close
// sequence that waits for the zone set-up with the wheel turning.
#include "gui/welcome_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/config.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "tests/support/gui_display.h"

namespace {

constexpr SDL_Color kOrange = {246, 164, 0, 0};

// The zone set-up as the window sees it: started, busy for a few polls, then done.
struct fake_zone_setup {
    int pending_language = -1;
    int zone = -1, language = -1;
    int busy_polls = 0;
    int polls = 0;
} g_setup;

void fake_pending(int language) {
    g_setup.pending_language = language;
}
int fake_change(int zone, int language) {
    g_setup.zone = zone;
    g_setup.language = language;
    return 0;
}
int fake_busy() {
    ++g_setup.polls;
    return g_setup.polls <= g_setup.busy_polls ? 1 : 0;
}

class WelcomeTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        g_setup = fake_zone_setup{};
        welcome_set_hooks({fake_pending, fake_change, fake_busy});
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        message = msgalert_create(gui_tables.first_start.entries.data(), MSGALERT_WHEEL, 1, 0);
        window =
            welcome_window_create(gui_tables.first_start.entries.data(), 2, gui_language_names,
                                  kLanguageCount, gui_tables.zones.entries.data(), kGuiZones, &config.lang);
        welcome_window_set_message(window, message);
        gui_object_set_callback(window, welcome_window_close);
        window->parent = home;
        gui_context.root = home;
        gui_context.focus = window;
    }
    void TearDown() override {
        welcome_set_hooks({});
        for (gui_object* object : {window, message, home}) gui_object_destroy(object);
        GuiDisplayTest::TearDown();
    }
    void press(std::initializer_list<int> keys) {
        for (int key : keys) EXPECT_EQ(gui_send_key(window, key), 0) << key;
    }
    void draw() {
        EXPECT_EQ(window->dirty, 1);  // every key shows at once
        EXPECT_EQ(gui_draw(window, nullptr), 1);
    }
    // Orange pixels of the up and down arrows at the right edge.
    bool up_arrow() const { return count_colour(370, 100, 399, 114, kOrange, 20) > 5; }
    bool down_arrow() const { return count_colour(370, 180, 399, 194, kOrange, 20) > 5; }

    gui_object* home = nullptr;
    gui_object* message = nullptr;
    gui_object* window = nullptr;
};

TEST_F(WelcomeTest, LanguageListStopsAtBothEndsAndShowsItsArrows) {
    EXPECT_STREQ(window->name, "WELCOME-OSD");
    EXPECT_EQ(window->w, 400);
    EXPECT_EQ(window->h, 240);
    draw();
    save_shot("welcome-english");
    EXPECT_EQ(reference_mismatches("welcome-english"), 0);
    EXPECT_FALSE(up_arrow());
    EXPECT_TRUE(down_arrow());
    press({GUI_KEY_UP});
    EXPECT_EQ(config.lang, LANG_ENGLISH);  // UP at "English" stays there
    press({GUI_KEY_DOWN});
    draw();
    EXPECT_FALSE(up_arrow());  // only from the third language on
    press({GUI_KEY_RIGHT});
    draw();
    EXPECT_TRUE(up_arrow());
    for (int i = 0; i < 12; ++i) press({GUI_KEY_DOWN});
    EXPECT_EQ(config.lang, LANG_GREEK);  // DOWN at "Ελληνικά" stays there
    draw();
    save_shot("welcome-greek");
    EXPECT_TRUE(up_arrow());
    EXPECT_FALSE(down_arrow());
    press({GUI_KEY_LEFT});
    draw();
    EXPECT_FALSE(down_arrow());  // not on the last two entries
}

TEST_F(WelcomeTest, HighlightingDeutschShowsTheGermanHeading) {
    press({GUI_KEY_DOWN, GUI_KEY_DOWN});
    EXPECT_EQ(config.lang, LANG_GERMAN);
    draw();
    save_shot("welcome-german");
    EXPECT_EQ(reference_mismatches("welcome-german"), 0);
}

TEST_F(WelcomeTest, BackInTheZoneStepReturnsToTheLanguages) {
    EXPECT_EQ(gui_send_key(window, GUI_KEY_BACK), -1);  // not handled in the language step
    press({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_OK, GUI_KEY_DOWN, GUI_KEY_DOWN});
    EXPECT_EQ(welcome_window_zone(window), 2);
    draw();
    save_shot("welcome-zones");
    press({GUI_KEY_BACK});
    EXPECT_EQ(config.lang, LANG_GERMAN);  // still highlighted
    press({GUI_KEY_OK});
    for (int i = 0; i < 9; ++i) press({GUI_KEY_DOWN});
    EXPECT_EQ(welcome_window_zone(window), 6);
    EXPECT_EQ(gui_send_key(window, GUI_KEY_HOME), -1);
    EXPECT_EQ(gui_send_key(window, GUI_KEY_RIGHT_10), -1);
}

TEST_F(WelcomeTest, OkOnAZoneRunsTheSetUpAndHandsTheHomeScreenTheFocus) {
    g_setup.busy_polls = 5;
    config.autosuspend = 77;  // reset to the defaults at the end
    press({GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_OK, GUI_KEY_DOWN, GUI_KEY_OK});
    EXPECT_EQ(g_setup.pending_language, code_value(LANG_GERMAN));
    EXPECT_EQ(g_setup.zone, 1);
    EXPECT_EQ(g_setup.language, code_value(LANG_GERMAN));
    EXPECT_EQ(g_setup.polls, 6);  // waited until the set-up ended
    EXPECT_EQ(message->parent, home);
    EXPECT_EQ(gui_context.focus, home);
    EXPECT_EQ(window->active, 0);
    EXPECT_EQ(config.lang, LANG_GERMAN);
    EXPECT_NE(config.autosuspend, 77);
}

}  // namespace
