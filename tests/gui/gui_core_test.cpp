// The toolkit core without a display: names, focus rules, key dispatch and the drawing pass.
#include <gtest/gtest.h>

#include <string>

#include "gui/gui.h"

namespace {

int g_draws = 0;
int g_overlay_draws = 0;
void counting_draw(gui_object*, SDL_Rect*) {
    ++g_draws;
}
void overlay_draw(gui_object*, SDL_Rect*) {
    ++g_overlay_draws;
}

class GuiCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_context = gui_context_t{};
        g_draws = g_overlay_draws = 0;
    }
    void TearDown() override { gui_context = gui_context_t{}; }
};

TEST_F(GuiCoreTest, LongNameKeepsItsFirst99Characters) {
    std::string name(120, 'x');
    name[98] = 'y';
    gui_object* object = gui_object_create(name.c_str(), GUI_TYPE_MENU, nullptr);
    EXPECT_EQ(std::string(object->name), name.substr(0, 99));
    EXPECT_EQ(object->dirty, 1);
    EXPECT_EQ(object->enabled, 1);
    gui_object_destroy(object);
}

TEST_F(GuiCoreTest, DrawOnlyDirtyObjectsAndTheOverlayOverThem) {
    gui_object* screen = gui_object_create("screen", GUI_TYPE_SCREEN, nullptr);
    gui_object* overlay = gui_object_create("alert", GUI_TYPE_WINDOW, nullptr);
    gui_object_set_draw(screen, counting_draw);
    gui_object_set_draw(overlay, overlay_draw);
    gui_context.overlay = overlay;
    overlay->dirty = 0;  // the overlay is drawn whatever its own flag

    EXPECT_EQ(gui_draw(screen, nullptr), 1);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_overlay_draws, 1);

    screen->dirty = 0;
    EXPECT_EQ(gui_draw(screen, nullptr), 0);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(g_overlay_draws, 1);
    EXPECT_EQ(gui_draw(nullptr, nullptr), 0);
    gui_object_destroy(overlay);
    gui_object_destroy(screen);
}

TEST_F(GuiCoreTest, DefaultDrawCleansTheFocusSoTheLoopCanWait) {
    gui_object* focus = gui_object_create("focus", GUI_TYPE_OBJECT, nullptr);
    gui_object* row = gui_object_create("row", GUI_TYPE_OBJECT, nullptr);
    gui_context.focus = focus;
    EXPECT_EQ(gui_draw(focus, nullptr), 1);
    EXPECT_EQ(gui_draw(focus, nullptr), 0);  // not redrawn on every pass
    EXPECT_EQ(gui_draw(row, nullptr), 1);
    EXPECT_EQ(row->dirty, 1);  // a row drawn inside its container stays dirty
    gui_object_destroy(row);
    gui_object_destroy(focus);
}

TEST_F(GuiCoreTest, DefaultKeysHomeAndEnd) {
    gui_object* home = gui_object_create("home", GUI_TYPE_SCREEN, nullptr);
    gui_object* screen = gui_object_create("screen", GUI_TYPE_SCREEN, nullptr);
    gui_object* setup = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
    gui_object_set_parent(screen, home);
    gui_object_set_child(screen, setup);
    gui_object_set_parent(setup, nullptr);  // END must make the screen its parent again
    gui_context.focus = screen;

    EXPECT_EQ(gui_send_key(screen, GUI_KEY_END), 0);
    EXPECT_EQ(gui_context.focus, setup);
    EXPECT_EQ(setup->parent, screen);
    EXPECT_EQ(setup->active, 1);

    EXPECT_EQ(gui_send_key(setup, GUI_KEY_END), -1);  // no child
    EXPECT_EQ(gui_send_key(setup, GUI_KEY_OK), -1);
    EXPECT_EQ(gui_context.focus, setup);

    EXPECT_EQ(gui_send_key(screen, GUI_KEY_HOME), 0);
    EXPECT_EQ(gui_context.focus, home);
    EXPECT_EQ(gui_send_key(home, GUI_KEY_HOME), 0);  // no parent: the focus stays
    EXPECT_EQ(gui_context.focus, home);

    gui_object_set_key(home, nullptr);
    EXPECT_EQ(gui_send_key(home, GUI_KEY_OK), -1);
    EXPECT_EQ(gui_send_key(nullptr, GUI_KEY_OK), -1);
    for (auto* object : {setup, screen, home}) gui_object_destroy(object);
}

TEST_F(GuiCoreTest, ShownNameFollowsTheLanguage) {
    static const gui_text title = {"Band", "Banda", "Band", "Pasmo", "Bande", "Banda",
                                   "Band", "Banda", "Band", "Pásmo", "Band"};
    int32_t language = 1;
    gui_object* object = gui_object_create("Band", GUI_TYPE_OPTIONS, nullptr);
    EXPECT_STREQ(gui_object_shown_name(object), "Band");
    object->title = &title;
    object->language = &language;
    EXPECT_STREQ(gui_object_shown_name(object), "Banda");
    language = 3;
    EXPECT_STREQ(gui_object_shown_name(object), "Pasmo");
    gui_object_destroy(object);
}

}  // namespace
