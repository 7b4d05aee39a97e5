// Test fixture of the graph and list screens: the dummy display with the factory "Standard"
// profile active, levels in dBuV, the shared controls made and a stand-in home screen as the root;
// a locked DVB-T channel to show, and step handlers that note the steps they are asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui.h"
#include "gui/screens/param_controls.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "tests/gui/locked_channel.h"
#include "tests/support/gui_display.h"

// Step handlers that note the steps asked for (+n up, -n down) and show their own record.
inline int g_stepped = 0;
inline channel_record g_stepped_to{};
inline channel_record* record_step_up(int n) {
    g_stepped = n;
    return &g_stepped_to;
}
inline channel_record* record_step_down(int n) {
    g_stepped = -n;
    return &g_stepped_to;
}

class GraphScreenTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
        profile_set_active(profile_select_by_name("Standard"));
        level_units_apply_offset(0);
        display_units = 0;
        config.mode = MODE_CHANNEL;
        config.band = BAND_TERRESTRIAL;
        param_controls_create();
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        gui_context.root = home;
    }
    void TearDown() override {
        gui_object_destroy(home);
        param_controls_destroy();
        profile_store_clear();
        GuiDisplayTest::TearDown();
    }
    // Draws a screen as the focus.
    void draw_as_focus(gui_object* screen) {
        gui_context.focus = screen;
        screen->dirty = 1;
        EXPECT_EQ(gui_draw(screen, nullptr), 1);
        EXPECT_EQ(screen->dirty, 0);
    }

    gui_object* home = nullptr;
};
