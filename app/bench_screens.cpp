// bench_screens: the bench's control request that reads the screens as the user sees them,
// compiled into QV7 in the bench flavour only.
//
// "screen": one line of tab-separated fields: the focused object's name, its screen kind, the
// selected item of the home screen, its title-bar text, and for a Channel Info screen its two header
// lines and its cells as "LABEL=VALUE UNIT/VERDICT" joined by ";", as last drawn. The Mpeg and the
// Video camera screens leave the Channel Info fields empty and add their state as "NAME=VALUE"
// joined by ";" and, for the Mpeg screen, its service table as "NAME|CLASS|SCRAMBLED" joined by ";".
#include <mutex>
#include <string>

#include "app/screen_assembly.h"
#include "bench/seam/bench.h"
#include "core/gui_lock.h"
#include "gui/gui.h"
#include "gui/screens/camera_screen.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/mpeg_screen.h"

namespace {

std::string cells_text(const channel_info_record& record) {
    std::string text;
    for (const measure_cell_view& cell : record.cells) {
        if (!text.empty()) text += ";";
        text += cell.label + "=" + cell.value + " " + cell.unit + "/" + std::to_string(cell.verdict);
    }
    return text;
}

// The Mpeg screen's state and table, read under the screen's lock.
std::string mpeg_text(gui_object* screen, const mpeg_record& r) {
    const std::lock_guard<std::recursive_mutex> hold(screen->lock);
    std::string text = "\t\t\t\tcount=" + std::to_string(r.count) +
                       ";selected=" + std::to_string(r.selected) + ";playing=" + std::to_string(r.playing) +
                       ";info=" + std::to_string(r.info) + ";list=" + std::to_string(r.list) +
                       ";first=" + std::to_string(r.first) + ";last=" + std::to_string(r.last) + "\t";
    for (size_t i = 0; i < r.services.size(); ++i) {
        const mpeg_service& service = r.services[i];
        if (i) text += ";";
        text += std::string(service.name) + "|" + std::to_string(service.service_class) + "|" +
                std::to_string(service.scrambled);
    }
    return text;
}

std::string camera_text(const camera_record& r) {
    return "\t\t\t\tpresent=" + std::to_string(r.present) + ";playing=" + std::to_string(r.playing);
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
    else if (const mpeg_record* mpeg = mpeg_screen_of(focus))
        line += mpeg_text(focus, *mpeg);
    else if (const camera_record* camera = camera_screen_of(focus))
        line += camera_text(*camera);
    gui_unlock();
    *reply = line;
    return 0;
}
