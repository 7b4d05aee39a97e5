// The home screen: the selection and its window, the keys, the refused applications and the draw.
#include "gui/screens/home_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "core/system_flags.h"
#include "gui/gui_widgets.h"
#include "tests/support/gui_display.h"

namespace {

class HomeScreenTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        alert_echoes_on_sat = alert_echoes_on_cable = alert_sat_test_refused = 0;
        for (auto& item : launcher_items) item.target = nullptr;
        home = gui_launcher_create(&txt_home, launcher_items, LAUNCHER_ITEMS);
        for (int i = 0; i < LAUNCHER_ITEMS; ++i) {
            // Item 5 stays without an application.
            if (i == LAUNCHER_LEARNING_PLAN) continue;
            targets.push_back(
                gui_object_create(("app" + std::to_string(i)).c_str(), GUI_TYPE_SCREEN, nullptr));
            gui_launcher_set_item(home, targets.back(), i);
        }
        gui_context.focus = gui_context.root = home;
    }
    void TearDown() override {
        for (gui_object* target : targets) gui_object_destroy(target);
        gui_object_destroy(home);
        for (auto& item : launcher_items) item.target = nullptr;
        GuiDisplayTest::TearDown();
    }
    launcher_record& record() { return *gui_launcher_of(home); }
    int key(int code) { return gui_send_key(home, code); }
    void draw() {
        home->dirty = 1;
        gui_draw(home, nullptr);
    }

    gui_object* home = nullptr;
    std::vector<gui_object*> targets;
};

TEST_F(HomeScreenTest, TheSelectionStopsAtBothEndsAndItsWindowScrolls) {
    EXPECT_EQ(record().visible, 7);
    EXPECT_EQ(key(GUI_KEY_UP), 0);
    EXPECT_EQ(gui_launcher_get_selected(home), 0);
    for (int i = 0; i < 7; ++i) key(GUI_KEY_DOWN);
    EXPECT_EQ(gui_launcher_get_selected(home), 7);
    EXPECT_EQ(record().first, 1);
    EXPECT_EQ(record().last, 7);
    for (int code : {GUI_KEY_RIGHT_10, GUI_KEY_STEP_NEXT, GUI_KEY_NEXT_30}) key(code);
    EXPECT_EQ(gui_launcher_get_selected(home), 9);
    EXPECT_EQ(record().first, 3);
    EXPECT_EQ(record().last, 9);
    for (int i = 0; i < 9; ++i) key(i % 2 ? GUI_KEY_LEFT_100 : GUI_KEY_PREVIOUS_25);
    EXPECT_EQ(gui_launcher_get_selected(home), 0);
    EXPECT_EQ(record().first, 0);
    EXPECT_EQ(record().last, 6);
    // Codes above 32 and the others up to 32 are not the launcher's.
    EXPECT_EQ(key(33), -1);
    EXPECT_EQ(key(GUI_KEY_POWER), -1);
    EXPECT_EQ(key(GUI_KEY_OK_LONG), -1);
    gui_launcher_select(home, 42);
    EXPECT_EQ(gui_launcher_get_selected(home), 9);
    gui_launcher_select(home, -3);
    EXPECT_EQ(gui_launcher_get_selected(home), 0);
}

TEST_F(HomeScreenTest, OkOpensTheTargetAsFocusAndRootAndBackSelectsTheFirstItem) {
    gui_launcher_select(home, LAUNCHER_SPECTRUM);
    EXPECT_EQ(gui_launcher_get_target(home), launcher_items[LAUNCHER_SPECTRUM].target);
    EXPECT_EQ(launcher_items[LAUNCHER_SPECTRUM].target->parent, home);
    EXPECT_EQ(key(GUI_KEY_RIGHT), 0);
    gui_object* spectrum = launcher_items[LAUNCHER_SPECTRUM].target;
    EXPECT_EQ(gui_context.focus, spectrum);
    EXPECT_EQ(gui_context.root, spectrum);
    EXPECT_EQ(spectrum->active, 1);

    // An item without an application keeps the focus.
    gui_context.focus = gui_context.root = home;
    gui_launcher_select(home, LAUNCHER_LEARNING_PLAN);
    EXPECT_EQ(launcher_items[LAUNCHER_LEARNING_PLAN].enabled, 0);
    EXPECT_EQ(key(GUI_KEY_OK), 0);
    EXPECT_EQ(gui_context.focus, home);

    EXPECT_EQ(key(GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_launcher_get_selected(home), 0);
    EXPECT_EQ(gui_context.focus, home);

    // END opens the child with the home screen as its parent; without a child it is not handled.
    EXPECT_EQ(key(GUI_KEY_END), -1);
    gui_object* setup = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
    home->child = setup;
    EXPECT_EQ(key(GUI_KEY_END), 0);
    EXPECT_EQ(gui_context.focus, setup);
    EXPECT_EQ(setup->parent, home);
    EXPECT_EQ(setup->active, 1);
    home->child = nullptr;
    gui_object_destroy(setup);
}

TEST_F(HomeScreenTest, TheBandRefusesEchoesAndTheSatelliteTestFirstRuleFirst) {
    struct refusal_case {
        int item, band, network;
        int* raised;  // none: the screen opens
    };
    const refusal_case cases[] = {
        {LAUNCHER_ECHOES, 1, 1, &alert_echoes_on_sat},  // satellite first, even on a cable network
        {LAUNCHER_ECHOES, 0, 1, &alert_echoes_on_cable},
        {LAUNCHER_ECHOES, 0, 0, nullptr},
        {LAUNCHER_SATELLITE_TEST, 0, 0, &alert_sat_test_refused},
        {LAUNCHER_SATELLITE_TEST, 1, 1, nullptr},
        {LAUNCHER_CHANNEL_INFO, 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        alert_echoes_on_sat = alert_echoes_on_cable = alert_sat_test_refused = 0;
        gui_context.focus = gui_context.root = home;
        config.band = code_from<config_band_code>(c.band);
        config.ter_network = code_from<config_network_code>(c.network);
        gui_launcher_select(home, c.item);
        EXPECT_EQ(key(GUI_KEY_OK), 0);
        const int raised = alert_echoes_on_sat + alert_echoes_on_cable + alert_sat_test_refused;
        if (c.raised) {
            EXPECT_EQ(*c.raised, 1) << c.item;
            EXPECT_EQ(raised, 1) << c.item;
            EXPECT_EQ(gui_context.focus, home) << c.item;
        } else {
            EXPECT_EQ(raised, 0) << c.item;
            EXPECT_EQ(gui_context.focus, launcher_items[c.item].target) << c.item;
        }
    }
}

TEST_F(HomeScreenTest, RowsShowTheSelectionAndTheIconsWrapRoundTheList) {
    const SDL_Color kRed = {255, 0, 0, 0};
    draw();
    // Rows start at y0 + 22 with y0 = (218 - 7 x 21) / 2 = 35; the first row is the selected one.
    const int top = 57;
    EXPECT_GT(count_colour(200, top, 380, top + 20, GUI_ORANGE), 20);
    EXPECT_GT(count_colour(200, top + 21, 380, top + 41, GUI_WHITE), 20);
    EXPECT_EQ(count_colour(200, top + 5 * 21, 380, top + 6 * 21 - 1, GUI_WHITE), 0) << "item 5 has no target";
    EXPECT_GT(count_colour(200, top + 5 * 21, 380, top + 6 * 21 - 1, GUI_DARK_GREY), 20);
    // Only the down arrow: rows follow, none above.
    EXPECT_EQ(count_colour(205, 26, 385, 45, GUI_ORANGE, 20), 0);
    EXPECT_GT(count_colour(205, top + 7 * 21 + 10, 385, top + 8 * 21 + 10, GUI_ORANGE, 20), 10);
    save_shot("home-first");
    EXPECT_EQ(reference_mismatches("home-first"), 0);

    // The last item: rows 3..9 and the up arrow; the side icons are those of items 0 and 1.
    gui_launcher_select(home, 9);
    draw();
    EXPECT_GT(count_colour(205, 26, 385, 45, GUI_ORANGE, 20), 10);
    save_shot("home-setup");
    EXPECT_EQ(reference_mismatches("home-setup"), 0);

    // A selected item without application is red.
    gui_launcher_select(home, LAUNCHER_LEARNING_PLAN);
    draw();
    const int row = LAUNCHER_LEARNING_PLAN - record().first;
    EXPECT_GT(count_colour(200, top + row * 21, 380, top + row * 21 + 20, kRed), 20);
}

}  // namespace
