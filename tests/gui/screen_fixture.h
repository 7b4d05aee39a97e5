// Test fixture: one full screen on the dummy display, under a stand-in home screen (its parent and
// the root) and with a stand-in "Setup" menu as its child.
#pragma once

#include <gtest/gtest.h>

#include "gui/gui.h"
#include "tests/support/gui_display.h"

class ScreenTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        menu = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
        gui_context.root = home;
    }
    void TearDown() override {
        for (gui_object* object : {screen, menu, home}) gui_object_destroy(object);
        GuiDisplayTest::TearDown();
    }
    // Takes the screen under test: under the home screen, the menu as its child, the focus.
    void open(gui_object* made) {
        screen = made;
        gui_object_set_parent(screen, home);
        gui_object_set_child(screen, menu);
        gui_context.focus = screen;
    }
    // Draws the screen as the focus.
    void draw() {
        screen->dirty = 1;
        ASSERT_EQ(gui_draw(screen, nullptr), 1);
        EXPECT_EQ(screen->dirty, 0);
    }
    int key(int code) { return gui_send_key(screen, code); }

    gui_object *home = nullptr, *menu = nullptr, *screen = nullptr;
};
