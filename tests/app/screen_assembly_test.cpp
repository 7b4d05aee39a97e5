// The screen assembly: the home screen's targets and kinds, the choice of a screen by item, the start
// screen restored and saved, the title text of the plan and the datalog window of a screen.
#include "app/screen_assembly.h"

#include <gtest/gtest.h>

#include "app/startup_steps.h"
#include "app/startup_windows.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/refresh.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/param_controls.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/gui_display.h"

namespace {

class ScreenAssemblyTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        ASSERT_TRUE(load_bench_stores());
        // The screens live for the whole run, as on the meter: made once for every test.
        static bool made = false;
        if (!made) {
            param_controls_create();
            create_screens();
            made = true;
        }
        plan_list_refresh();
        profile_list_refresh();
        config.band = 0;
        config.plan = 0;
        plan_set_current(0);
        start_screen_restore(-1);
    }
    void TearDown() override {
        plan_store_clear();
        profile_store_clear();
        GuiDisplayTest::TearDown();
    }
};

TEST_F(ScreenAssemblyTest, EveryItemHasItsScreenAndItsKind) {
    const int kinds[LAUNCHER_ITEMS] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -1};
    for (int item = 0; item < LAUNCHER_ITEMS; ++item) {
        gui_object* target = launcher_screen(item);
        ASSERT_NE(target, nullptr) << item;
        EXPECT_EQ(target->parent, home_screen()) << item;
        EXPECT_EQ(screen_kind(target), kinds[item]) << item;
        EXPECT_EQ(launcher_items[item].enabled, 1) << item;
    }
    EXPECT_EQ(launcher_screen(LAUNCHER_SETUP)->type, GUI_TYPE_MENU);
    EXPECT_EQ(home_screen()->child, launcher_screen(LAUNCHER_SETUP));
    EXPECT_EQ(screen_kind(home_screen()), 10);
    EXPECT_EQ(screen_kind(nullptr), -1);
    EXPECT_EQ(refresh_slow_screen, launcher_screen(LAUNCHER_CHANNEL_INFO));
    EXPECT_NE(channel_info_of(launcher_screen(LAUNCHER_CHANNEL_INFO)), nullptr);
    // The Learning Plan screen has no menu of its own; Spectrum has its "Setup".
    EXPECT_EQ(launcher_screen(LAUNCHER_LEARNING_PLAN)->child, nullptr);
    EXPECT_NE(launcher_screen(LAUNCHER_SPECTRUM)->child, nullptr);
}

TEST_F(ScreenAssemblyTest, ScreensAreSelectedByItemAndTheStartScreenIsRestoredAndSaved) {
    screen_select(LAUNCHER_SPECTRUM, 0);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SPECTRUM));
    EXPECT_EQ(gui_launcher_get_selected(home_screen()), LAUNCHER_SPECTRUM);
    screen_select(10, 1);  // above 9: nothing
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SPECTRUM));
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_SPECTRUM);

    start_screen_restore(LAUNCHER_CONSTELLATION);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_CONSTELLATION));
    EXPECT_EQ(gui_context.root, launcher_screen(LAUNCHER_CONSTELLATION));
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_CONSTELLATION);
    start_screen_restore(-1);
    EXPECT_EQ(gui_context.focus, home_screen());
    EXPECT_EQ(gui_context.root, home_screen());
    EXPECT_EQ(start_screen_to_save(), -1);
    // The power-off window over the home screen still saves the home screen.
    gui_object* shutdown = shutdown_window_get();
    gui_object_set_parent(shutdown, home_screen());
    gui_context.focus = shutdown;
    EXPECT_EQ(start_screen_to_save(), -1);
}

TEST_F(ScreenAssemblyTest, TheStoredProfileIdAndStartScreenAreRestored) {
    config_record stored{};
    config_defaults(&stored);
    stored.qprofile = 8;  // the id of "Standard", the last of four profiles
    stored.start_screen = LAUNCHER_CHANNEL_INFO;
    ASSERT_EQ(config_save(&stored), 1);
    load_last_channel();
    ASSERT_NE(profile_store.active, nullptr);
    EXPECT_STREQ(profile_store.active->names[0], "Standard");
    EXPECT_EQ(config.qprofile, profile_store.active_index);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_CHANNEL_INFO));
    EXPECT_EQ(gui_context.root, launcher_screen(LAUNCHER_CHANNEL_INFO));
}

TEST_F(ScreenAssemblyTest, TheTitleShowsThePlanWithThePolarisationOfASatellitePlan) {
    gui_object* info = launcher_screen(LAUNCHER_CHANNEL_INFO);
    EXPECT_STREQ(title_text(info), "CCIR");
    config.band = 1;
    config.sat_plan = plan_index_by_name("Astra19", 1);
    plan_set_current(config.sat_plan);
    config.pol_filter = 4;
    EXPECT_STREQ(title_text(info), "Astra19");
    config.pol_filter = 1;
    EXPECT_STREQ(title_text(info), "Astra19-HL");
    EXPECT_EQ(title_text(launcher_screen(LAUNCHER_MPEG)), nullptr);
    config.span = 3;
    EXPECT_STREQ(title_text(launcher_screen(LAUNCHER_SPECTRUM)), "Span:50MHz");
}

TEST_F(ScreenAssemblyTest, LongOkOnChannelInfoOpensTheSavingLogWindowAndTheSatelliteTestNone) {
    gui_object* info = launcher_screen(LAUNCHER_CHANNEL_INFO);
    gui_context.focus = info;
    gui_object* window = screen_log_dialog(info);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->type, GUI_TYPE_WINDOW);
    // From its "Setup" menu the same window comes through "Save datalog".
    gui_context.focus = info->child;
    info->child->parent = info;
    gui_object* again = screen_log_dialog(info->child);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(screen_log_dialog(launcher_screen(LAUNCHER_SATELLITE_TEST)), nullptr);
}

}  // namespace
