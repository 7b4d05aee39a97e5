// Menus, submenu links, option lists and the title bar's breadcrumb, without a display.
#include "gui/gui_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int g_changes = 0;
void count_change(gui_object*) {
    ++g_changes;
}
std::vector<int> g_row_keys;
int row_key(gui_object* row, int key) {
    row->dirty = 1;
    g_row_keys.push_back(key);
    return 0;
}
// A screen's key function marks the screen dirty, as every key function does.
int screen_key(gui_object* screen, int key) {
    screen->dirty = 1;
    return gui_default_key(screen, key);
}

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_context = gui_context_t{};
        g_changes = 0;
        g_row_keys.clear();
        screen = gui_object_create("Spectrum", GUI_TYPE_SCREEN, nullptr);
        gui_object_set_key(screen, screen_key);
        gui_context.root = screen;
    }
    void TearDown() override {
        for (gui_object* object : made) gui_object_destroy(object);
        gui_object_destroy(screen);
        gui_context = gui_context_t{};
    }
    gui_object* keep(gui_object* object) {
        made.push_back(object);
        return object;
    }
    // A menu of n plain rows under the screen, opened with END.
    gui_object* open_menu(int n) {
        rows.clear();
        for (int i = 0; i < n; ++i) {
            rows.push_back(
                keep(gui_object_create(("row" + std::to_string(i)).c_str(), GUI_TYPE_OBJECT, nullptr)));
            gui_object_set_key(rows.back(), row_key);
        }
        gui_object* menu = keep(gui_menu_create(nullptr, rows.data(), n));
        gui_object_set_child(screen, menu);
        gui_context.focus = screen;
        EXPECT_EQ(gui_send_key(screen, GUI_KEY_END), 0);
        return menu;
    }
    std::vector<gui_object*> rows;
    std::vector<gui_object*> made;
    gui_object* screen = nullptr;
};

TEST_F(MenuTest, NineRowsScrollAWindowOfSix) {
    gui_object* menu = open_menu(9);
    gui_menu_record* rec = gui_menu_of(menu);
    EXPECT_EQ(menu->x, 42);
    EXPECT_EQ(menu->w, 316);
    EXPECT_EQ(menu->h, 28 * 9 + 4);
    EXPECT_EQ(rows[3]->parent, menu);
    EXPECT_EQ(rows[3]->w, 316);
    EXPECT_EQ(rec->first, 0);
    EXPECT_EQ(rec->last, 5);
    EXPECT_EQ(gui_send_key(menu, GUI_KEY_UP), 0);  // on row 0: nothing changes
    EXPECT_EQ(rec->selected, 0);
    for (int i = 0; i < 5; ++i) gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(rec->last, 5);
    gui_send_key(menu, GUI_KEY_RIGHT_10);  // the accelerated keys move like DOWN
    EXPECT_EQ(rec->selected, 6);
    EXPECT_EQ(rec->first, 1);
    EXPECT_EQ(rec->last, 6);
    for (int i = 0; i < 5; ++i) gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(rec->selected, 8);  // no wrap-around
    EXPECT_EQ(rec->first, 3);
    for (int i = 0; i < 8; ++i) gui_send_key(menu, GUI_KEY_LEFT_100);
    EXPECT_EQ(rec->selected, 0);
    EXPECT_EQ(rec->first, 0);
    EXPECT_EQ(rec->last, 5);
}

TEST_F(MenuTest, DisabledRowsAreSkippedAndNotCounted) {
    gui_object* menu = open_menu(9);
    gui_menu_record* rec = gui_menu_of(menu);
    gui_object_set_enabled(rows[2], 0);
    gui_object_set_enabled(rows[3], 0);
    gui_send_key(menu, GUI_KEY_DOWN);
    gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(rec->selected, 4);
    EXPECT_EQ(rows[4]->selected, 1);
    EXPECT_EQ(rows[1]->selected, 0);
    // Six enabled rows fit from row 0: 0, 1, 4, 5, 6, 7.
    for (int i = 0; i < 3; ++i) gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(rec->selected, 7);
    EXPECT_EQ(rec->first, 0);
    EXPECT_EQ(rec->last, 7);
    gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(rec->first, 1);
    gui_send_key(menu, GUI_KEY_UP);
    gui_send_key(menu, GUI_KEY_UP);
    gui_send_key(menu, GUI_KEY_UP);
    gui_send_key(menu, GUI_KEY_UP);
    EXPECT_EQ(rec->selected, 4);
    gui_send_key(menu, GUI_KEY_UP);
    EXPECT_EQ(rec->selected, 1);
}

TEST_F(MenuTest, OkReachesTheSelectedRowAndBackReturnsToTheScreen) {
    gui_object* menu = open_menu(3);
    EXPECT_EQ(menu->active, 1);  // END opened it active
    gui_send_key(menu, GUI_KEY_DOWN);
    rows[1]->parent = nullptr;
    EXPECT_EQ(gui_send_key(menu, GUI_KEY_OK), 0);
    EXPECT_EQ(g_row_keys, std::vector<int>{GUI_KEY_OK});
    EXPECT_EQ(rows[1]->parent, menu);
    screen->dirty = 0;
    EXPECT_EQ(gui_send_key(menu, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(menu->active, 0);
    // A menu without a parent keeps the focus.
    menu->parent = nullptr;
    gui_context.focus = menu;
    EXPECT_EQ(gui_send_key(menu, GUI_KEY_HOME), -1);
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(gui_send_key(menu, GUI_KEY_POWER), -1);
    EXPECT_EQ(gui_list_set_selected(menu, 2), 2);
    EXPECT_EQ(rows[2]->selected, 1);
    EXPECT_EQ(rows[1]->selected, 0);
    EXPECT_EQ(gui_list_set_selected(menu, 7), 2);  // outside the list: unchanged
}

gui_object* g_opened = nullptr;
gui_object* open_target() {
    return g_opened;
}

TEST_F(MenuTest, LinkOpensWhatItsFunctionGivesWithTheLinksParent) {
    gui_object* menu = keep(gui_object_create("Setup", GUI_TYPE_MENU, nullptr));
    gui_object* link = keep(gui_submenu_create(nullptr, open_target));
    link->parent = menu;
    g_opened = keep(gui_object_create("window", GUI_TYPE_WINDOW, nullptr));
    EXPECT_EQ(gui_send_key(link, GUI_KEY_OK), 0);
    EXPECT_EQ(gui_context.focus, g_opened);
    EXPECT_EQ(g_opened->parent, menu);
    // A full screen keeps its own parent.
    g_opened = keep(gui_object_create("Echoes", GUI_TYPE_SCREEN, nullptr));
    EXPECT_EQ(gui_send_key(link, GUI_KEY_RIGHT), 0);
    EXPECT_EQ(g_opened->parent, nullptr);
    g_opened = nullptr;
    gui_context.focus = link;
    EXPECT_EQ(gui_send_key(link, GUI_KEY_OK), 0);  // nothing to open
    EXPECT_EQ(gui_context.focus, link);
    EXPECT_EQ(gui_send_key(link, GUI_KEY_LEFT), 0);
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(gui_send_key(link, GUI_KEY_UP), -1);
}

// ---- option lists ----

const char* const kTwo[] = {"Off", "On"};
const char* const kFive[] = {"VL", "HL", "VH", "HH", "ALL"};

TEST_F(MenuTest, TwoOptionsToggleOnOkWithoutAPopUp) {
    int32_t value = 0;
    gui_object* list = keep(gui_option_list_create_named("USB Storage", kTwo, 2, &value));
    list->parent = screen;
    gui_object_set_callback(list, count_change);
    gui_context.focus = screen;
    EXPECT_EQ(gui_send_key(list, GUI_KEY_OK), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(gui_send_key(list, GUI_KEY_RIGHT), 0);
    EXPECT_EQ(value, 0);
    value = 7;  // any other value toggles to 0
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(g_changes, 3);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(list->active, 0);
}

TEST_F(MenuTest, OneOptionOnlyCallsBack) {
    int32_t value = 0;
    gui_object* list = keep(gui_option_list_create_named("Other", kTwo, 1, &value));
    gui_object_set_callback(list, count_change);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(value, 0);
}

TEST_F(MenuTest, PopUpChoosesOnOkAndBackLeavesTheValue) {
    int32_t value = 1;
    gui_object* list = keep(gui_option_list_create_named("Sat. Band", kFive, 5, &value));
    list->parent = screen;
    gui_object_set_callback(list, count_change);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(gui_context.focus, list);
    EXPECT_EQ(list->active, 1);
    gui_send_key(list, GUI_KEY_DOWN);
    gui_send_key(list, GUI_KEY_DOWN);
    EXPECT_EQ(gui_option_list_of(list)->working, 3);
    gui_send_key(list, GUI_KEY_BACK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(g_changes, 0);
    EXPECT_EQ(gui_context.focus, screen);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(gui_option_list_of(list)->working, 1);  // reopened on the value
    for (int i = 0; i < 9; ++i) gui_send_key(list, GUI_KEY_RIGHT_1000);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(g_changes, 1);
    gui_send_key(list, GUI_KEY_OK);
    gui_send_key(list, GUI_KEY_OK);  // the same option: no callback
    EXPECT_EQ(g_changes, 1);
}

TEST_F(MenuTest, ValuesOutsideTheOptionsAreClampedAndNeverBecomeMinusOne) {
    int32_t value = -3;
    gui_object* list = keep(gui_option_list_create_named("Units", kFive, 5, &value));
    EXPECT_EQ(value, 0);
    value = 9;
    gui_option_list_set_options(list, kFive, 3);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(gui_option_list_of(list)->last, 2);
    gui_option_list_set_options(list, kFive, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(gui_option_list_text(list, 0), nullptr);
    gui_send_key(list, GUI_KEY_OK);  // an empty list neither opens nor toggles
    EXPECT_EQ(list->active, 0);
    EXPECT_EQ(value, 0);
    int32_t empty = 4;
    keep(gui_option_list_create_named("Plans", nullptr, 0, &empty));
    EXPECT_EQ(empty, 0);
}

TEST_F(MenuTest, SelectorPicksTheLanguagesBlock) {
    static const char* const kByLanguage[] = {"Aerial", "Cable", "Antena", "Cable", "Antenne", "Kabel"};
    int32_t value = 1, language = 2;
    gui_object* list = keep(gui_option_list_create_named("Ter. Network", kByLanguage, 2, &value));
    gui_option_list_set_selector(list, &language);
    EXPECT_STREQ(gui_option_list_text(list, 0), "Antenne");
    EXPECT_STREQ(gui_option_list_text(list, 1), "Kabel");
    language = 0;
    EXPECT_STREQ(gui_option_list_text(list, 1), "Cable");
}

// ---- title bar ----

TEST_F(MenuTest, BreadcrumbNamesTheParentAndShortensLongNames) {
    gui_object* home = keep(gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr));
    gui_object* setup = keep(gui_object_create("Setup", GUI_TYPE_MENU, nullptr));
    gui_object* energy = keep(gui_object_create("Energy", GUI_TYPE_MENU, nullptr));
    gui_object* longer = keep(gui_object_create("Quality profiles", GUI_TYPE_OPTIONS, nullptr));
    gui_object* parent = keep(gui_object_create("Reset configuration", GUI_TYPE_MENU, nullptr));
    gui_object* greek = keep(gui_object_create("Ποιότητα σήματος", GUI_TYPE_OPTIONS, nullptr));
    setup->parent = home;
    energy->parent = setup;
    struct {
        gui_object* object;
        gui_object* parent;
        const char* want;
    } cases[] = {
        {setup, home, "HOME - "},                    // under a full screen
        {energy, setup, ".. - Setup - "},            // under a menu
        {home, nullptr, ""},                         // a full screen has none
        {longer, parent, ".. - .. - "},              // 16 + 19 > 20 leaves a room of 4: replaced
        {longer, setup, ".. - .. - "},               // 16 + 5 > 20, the same room
        {energy, parent, ".. - Reset configu. - "},  // room 14: 13 characters and "."
        {greek, home, "HOME - "},                    // 16 + 4 characters (not bytes) fit in 25
        {greek, parent, ".. - .. - "},
    };
    for (const auto& c : cases) {
        c.object->parent = c.parent;
        EXPECT_EQ(gui_title_breadcrumb(c.object), c.want)
            << c.object->name << " under " << (c.parent ? c.parent->name : "none");
    }
    testing::internal::CaptureStdout();
    gui_object* nameless = keep(gui_object_create("", GUI_TYPE_MENU, nullptr));
    energy->parent = nameless;
    EXPECT_EQ(gui_title_breadcrumb(energy), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: Bad data in title!\n");
}

}  // namespace
