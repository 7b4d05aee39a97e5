// gui_tree: the object tree dump, a diagnostic: an object and its chain of parents with their
// places on the screen.
//
// GUI thread, under the GUI mutex (or any thread while the objects do not change).
#pragma once

#include <string>

#include "gui/gui.h"

// "Tree OBJECT" and a line "%-21s  x:%3d y:%3d w:%3d h:%3d" for the object and for each of its
// parents, each further parent indented by two more places.
std::string gui_tree_text(const gui_object* object);
// Prints gui_tree_text on the console.
void gui_tree_dump(const gui_object* object);
