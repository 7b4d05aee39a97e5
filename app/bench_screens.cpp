// bench_screens: the bench's control request that reads the screens as the user sees them,
// compiled into QV7 in the bench flavour only.
//
// "screen": one line of tab-separated fields: the focused object's name, its screen kind, the
// selected item of the home screen, its title-bar text, and for a Channel Info screen its two header
// lines and its cells as "LABEL=VALUE UNIT/VERDICT" joined by ";", as last drawn.
#include <string>

#include "app/screen_assembly.h"
#include "bench/seam/bench.h"
#include "core/gui_lock.h"
#include "gui/gui.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"

namespace {

std::string cells_text(const channel_info_record& record) {
    std::string text;
    for (const measure_cell_view& cell : record.cells) {
        if (!text.empty()) text += ";";
        text += cell.label + "=" + cell.value + " " + cell.unit + "/" + std::to_string(cell.verdict);
    }
    return text;
}

}  // namespace

BENCH_CONTROL(screen) {
    (void)args;
    gui_lock();
    gui_object* focus = gui_context.focus;
    std::string line = focus ? gui_object_shown_name(focus) : "";
    line += "\t" + std::to_string(screen_kind(focus));
    line += "\t" + std::to_string(gui_launcher_get_selected(home_screen()));
    const char* title = focus && focus->title_info ? focus->title_info(focus) : nullptr;
    line += "\t" + std::string(title ? title : "");
    if (const channel_info_record* record = channel_info_of(focus))
        line += "\t" + record->header[0] + "\t" + record->header[1] + "\t" + cells_text(*record);
    gui_unlock();
    *reply = line;
    return 0;
}
