// The object tree dump: the object and its parents, each further one two places in, and a parent
// chain that loops shown once round.
#include "gui/gui_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(GuiTree, TheObjectAndItsParentsWithTheirPlaces) {
    gui_object* home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
    gui_object* menu = gui_object_create("Setup", GUI_TYPE_MENU, nullptr);
    gui_object* row = gui_object_create("Volume", GUI_TYPE_NUMBER, nullptr);
    gui_object_set_size(home, 400, 240);
    gui_object_set_position(menu, 42, 40);
    gui_object_set_size(menu, 316, 172);
    gui_object_set_position(row, 42, 180);
    gui_object_set_size(row, 316, 28);
    gui_object_set_parent(row, menu);
    gui_object_set_parent(menu, home);
    EXPECT_EQ(gui_tree_text(row),
              "Tree OBJECT\n"
              "Volume                 x: 42 y:180 w:316 h: 28\n"
              "  Setup                  x: 42 y: 40 w:316 h:172\n"
              "    HOME                   x:  0 y:  0 w:400 h:240\n");
    gui_object_set_parent(home, row);
    const std::string looped = gui_tree_text(row);
    EXPECT_EQ(std::count(looped.begin(), looped.end(), '\n'), 4) << "a loop is shown once round";
    EXPECT_EQ(gui_tree_text(nullptr), "Tree OBJECT\n");
    for (gui_object* object : {row, menu, home}) gui_object_destroy(object);
}

}  // namespace
