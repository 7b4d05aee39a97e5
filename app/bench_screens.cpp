// bench_screens: the bench's control request that reads the screens as the user sees them,
// compiled into QV7 in the bench flavour only.
//
// "screen": one line of tab-separated fields: the focused object's name, its screen kind, the
// selected item of the home screen, its title-bar text, and for a measurement screen its two header
// lines and its cells as "LABEL=VALUE UNIT/VERDICT" joined by ";", as last drawn. The graph and list
// screens add what their plot or chart showed as "KEY=VALUE" joined by ";" (a list's items by ","
// or, for the bars, "ROW:HEIGHT:VERDICT:KHZ" joined by "|"). The Mpeg and the Video camera screens
// leave the header and cell fields empty and add their state as "NAME=VALUE" joined by ";" and, for
// the Mpeg screen, its service table as "NAME|CLASS|SCRAMBLED" joined by ";". An open option list
// leaves them empty too and adds its count, its highlighted option and its options' texts
// ("options=A|B|C"); the SAVING LOG window its heading as shown and whether its last save failed
// ("heading=TEXT;failed=0|1"). The tenth field is the title bar's battery as drawn: its percentage
// (-1: none) and the figure on its icon (empty while the charging image stands in its place), "80|80%".
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/screen_assembly.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "gui/gui.h"
#include "gui/gui_menu.h"
#include "gui/screens/analyser_screen.h"
#include "gui/screens/camera_screen.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/constellation_screen.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/mpeg_screen.h"
#include "gui/screens/save_windows.h"
#include "gui/screens/scan_screen.h"
#include "measure/analyser_view.h"
#include "records/plan_store.h"

namespace {

std::string cells_text(const std::vector<measure_cell_view>& cells) {
    std::string text;
    for (const measure_cell_view& cell : cells) {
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
                       ";first=" + std::to_string(r.first) + ";last=" + std::to_string(r.last) +
                       ";not_shown=" + std::to_string(r.video_not_shown) + "\t";
    for (size_t i = 0; i < r.services.size(); ++i) {
        const mpeg_service& service = r.services[i];
        if (i) text += ";";
        text += std::string(service.name) + "|" + std::to_string(service.service_class) + "|" +
                std::to_string(service.scrambled);
    }
    return text;
}

std::string option_list_text(const gui_option_list_record& list) {
    std::string options;
    const int block = list.selector ? list.selector.get() : 0;
    for (int i = 0; list.options && i < list.count; ++i) {
        const char* text = list.options[block * list.count + i];
        if (i) options += "|";
        options += text ? text : "";
    }
    return "\t\t\t\tcount=" + std::to_string(list.count) + ";working=" + std::to_string(list.working) +
           ";options=" + options;
}

std::string camera_text(const camera_record& r) {
    return "\t\t\t\tpresent=" + std::to_string(r.present) + ";playing=" + std::to_string(r.playing);
}

std::string header_and_cells(const std::string& first, const std::string& second,
                             const std::vector<measure_cell_view>& cells) {
    return "\t" + first + "\t" + second + "\t" + cells_text(cells);
}

// "KEY=VALUE;" pairs.
struct marks_text {
    std::string text;
    template <typename... Values>
    void add(const char* key, Values... values) {
        text += key;
        text += '=';
        const char* separator = "";
        ((text += separator, text += to_text(values), separator = ","), ...);
        text += ';';
    }
    static std::string to_text(int value) { return std::to_string(value); }
    static std::string to_text(const char* value) { return value; }
};

std::string plot_text(const spectrum_record& record) {
    const plot_marks& m = record.marks;
    marks_text t;
    t.add("span", config.span);
    if (!record.echoes) t.add("ref", spectrum_get_ref_level());
    t.add("window", record.bottom, record.top);
    t.add("scale", m.scale_bottom, m.scale_top);
    t.add("auto", m.scale_auto ? 1 : 0);
    t.add("warning", m.warning ? 1 : 0);
    t.add("centre", m.centre_x, m.centre_y);
    t.add("band", m.band_left, m.band_right);
    t.add("audio", m.audio_x, m.audio_y);
    t.add("main", m.main_path_x);
    t.add("axis", m.time_axis);
    t.add("unit", m.time_unit);
    std::string trace;
    for (int i = 0; i < record.points; ++i) trace += (i ? "," : "") + std::to_string(record.display[i]);
    t.text += "trace=" + trace + ";";
    return t.text;
}

std::string constellation_text(const constellation_record& record) {
    marks_text t;
    t.add("zoom", config.zoom_constellation);
    t.add("count", record.count);
    t.add("dots", static_cast<int>(record.dots.size()));
    if (!record.dots.empty()) {
        auto [left, right] =
            std::minmax_element(record.dots.begin(), record.dots.end(),
                                [](const gui_point& a, const gui_point& b) { return a.x < b.x; });
        auto [top, bottom] =
            std::minmax_element(record.dots.begin(), record.dots.end(),
                                [](const gui_point& a, const gui_point& b) { return a.y < b.y; });
        t.add("box", left->x, top->y, right->x, bottom->y);
    }
    return t.text;
}

std::string chart_text(const scan_record& record) {
    marks_text t;
    t.add("rows", record.rows);
    t.add("selected", record.selected);
    t.add("first", record.first, record.last);
    t.add("progress", record.progress, record.total);
    t.add("state", record.state);
    t.add("detail", record.detail);
    t.add("message", record.message);
    t.add("chart", record.chart_bottom, record.chart_top);
    t.add("learned", record.learned_digital, record.learned_other);
    std::string bars;
    for (const scan_bar& bar : record.bars) {
        const channel_record* channel = plan_channel_at(record.channels, bar.row, record.channel_count);
        const long khz = channel ? (channel->satellite ? channel->frequency : channel->frequency / 1000) : -1;
        if (!bars.empty()) bars += "|";
        bars += std::to_string(bar.row) + ":" + std::to_string(bar.height) + ":" +
                std::to_string(bar.verdict) + ":" + std::to_string(khz);
    }
    t.text += "bars=" + bars + ";";
    return t.text;
}

// The header, the cells and the marks of the focused screen as last drawn (none for a screen that
// keeps none).
std::string drawn_text(gui_object* focus) {
    if (const channel_info_record* record = channel_info_of(focus))
        return header_and_cells(record->header[0], record->header[1], record->cells);
    if (const spectrum_record* record = spectrum_screen_of(focus))
        return header_and_cells(record->header.first, record->header.second, record->cells) + "\t" +
               plot_text(*record);
    if (const constellation_record* record = constellation_screen_of(focus))
        return header_and_cells(record->header.first, record->header.second, record->cells) + "\t" +
               constellation_text(*record);
    if (const scan_record* record = scan_screen_of(focus)) {
        // The learning replaces the list's records under the screen's lock.
        const std::lock_guard<std::recursive_mutex> hold(focus->lock);
        return header_and_cells(record->header.first, record->header.second, record->cells) + "\t" +
               chart_text(*record);
    }
    return "";
}

}  // namespace

BENCH_CONTROL(screen) {
    (void)args;
    const bench_display_use display;  // the screen's objects go with the display
    if (!display.held()) {
        *reply = "the display is closed";
        return 1;
    }
    gui_lock();
    gui_object* focus = gui_context.focus;
    std::string line = focus ? gui_object_shown_name(focus) : "";
    line += "\t" + std::to_string(screen_kind(focus));
    line += "\t" + std::to_string(gui_launcher_get_selected(home_screen()));
    const char* title = focus && focus->title_info ? focus->title_info(focus) : nullptr;
    line += "\t" + std::string(title ? title : "");
    if (const mpeg_record* mpeg = mpeg_screen_of(focus))
        line += mpeg_text(focus, *mpeg);
    else if (const camera_record* camera = camera_screen_of(focus))
        line += camera_text(*camera);
    else if (const gui_option_list_record* list = gui_option_list_of(focus))
        line += option_list_text(*list);
    else if (const gui_log_dialog_record* log = log_name_dialog_of(focus))
        line +=
            "\t\t\t\theading=" + log_name_dialog_heading(focus) + ";failed=" + std::to_string(log->failed);
    else
        line += drawn_text(focus);
    // The title bar's battery as last drawn, in the tenth field after the fields above (those a
    // screen leaves out are empty): "PERCENT|FIGURE".
    for (auto fields = std::ranges::count(line, '\t') + 1; fields < 9; ++fields) line += '\t';
    line += "\t" + std::to_string(gui_context.battery_drawn) + "|" + gui_context.battery_figure;
    gui_unlock();
    *reply = line;
    return 0;
}
