// Test fixture: the meter's screens as start-up builds them (the shared controls, every screen, the
// main "Setup" menu) on the toolkit's test display, over a bench root with the factory stores.
#pragma once

#include <gtest/gtest.h>

#include "app/screen_assembly.h"
#include "gui/screens/param_controls.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/gui_display.h"

class AssembledScreensTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        ASSERT_TRUE(load_bench_stores());
        add_stores();
        param_controls_create();
        create_screens();
        plan_list_refresh();
        profile_list_refresh();
    }
    void TearDown() override {
        screen_assembly_destroy();
        param_controls_destroy();
        plan_store_clear();
        profile_store_clear();
        GuiDisplayTest::TearDown();
    }
    // What a test adds to the factory stores before the screens are built.
    virtual void add_stores() {}
};
