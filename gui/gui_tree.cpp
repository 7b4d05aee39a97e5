// gui_tree: the object tree dump.
#include "gui/gui_tree.h"

#include <cstdio>
#include <set>

std::string gui_tree_text(const gui_object* object) {
    std::string text = "Tree OBJECT\n";
    // A chain that loops back on itself (a broken parent link) is shown once round.
    std::set<const gui_object*> seen;
    for (size_t depth = 0; object && seen.insert(object).second; object = object->parent, ++depth) {
        char line[GUI_NAME_MAX + 64];
        snprintf(line, sizeof line, "%*s%-21s  x:%3d y:%3d w:%3d h:%3d\n", static_cast<int>(2 * depth), "",
                 object->name, object->x, object->y, object->w, object->h);
        text += line;
    }
    return text;
}

void gui_tree_dump(const gui_object* object) {
    fputs(gui_tree_text(object).c_str(), stdout);
}
