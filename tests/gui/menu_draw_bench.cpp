// What one redraw costs on the GUI thread: a whole "Setup" menu with its title bar and rows, the
// open option list over the dimmed screen, and the title bar alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "tests/support/gui_display.h"

namespace {

const char* const kUnits[] = {"dBuV", "dBmV", "dBm"};
int32_t g_suspend = 5, g_off = 15, g_units = 1, g_band = 0;
int g_battery = 55;

// A bench root with the fonts and icons, the display on the dummy driver and an eight-row menu.
struct menu_fixture {
    benchmark_display display;
    gui_object* menu = nullptr;
    gui_object* options = nullptr;

    menu_fixture() {
        gui_set_battery_source(&g_battery, nullptr);
        options = gui_option_list_create(&txt_units, kUnits, 3, &g_units);
        gui_object* rows[] = {
            gui_num_entry_create(&txt_auto_suspension, &g_suspend, 0, 120, 1),
            gui_num_entry_create(&txt_auto_shutdown, &g_off, 0, 120, 1),
            options,
            gui_option_list_create(&txt_band, gui_tables.ter_network.entries.data(), 2, &g_band),
            gui_submenu_create(&txt_update_firmware, nullptr),
            gui_submenu_create(&txt_reset_configuration, nullptr),
            gui_submenu_create(&txt_about_sw, nullptr),
            gui_submenu_create(&txt_about_hw, nullptr),
        };
        menu = gui_menu_create(&txt_setup, rows, 8);
        menu->active = 1;
        gui_context.focus = gui_context.root = menu;
    }
};

menu_fixture& fixture() {
    static menu_fixture f;
    return f;
}

void BM_MenuRedraw(benchmark::State& state) {
    gui_object* menu = fixture().menu;
    gui_context.focus = menu;
    for (auto _ : state) {
        menu->dirty = 1;
        benchmark::DoNotOptimize(gui_draw(menu, nullptr));
    }
}
BENCHMARK(BM_MenuRedraw);

void BM_OptionListPopUp(benchmark::State& state) {
    gui_object* options = fixture().options;
    options->parent = fixture().menu;
    gui_save_background();
    options->active = 1;
    gui_context.focus = options;
    for (auto _ : state) {
        options->dirty = 1;
        benchmark::DoNotOptimize(gui_draw(options, nullptr));
    }
    options->active = 0;
    gui_context.focus = fixture().menu;
}
BENCHMARK(BM_OptionListPopUp);

void BM_TitleBar(benchmark::State& state) {
    gui_object* menu = fixture().menu;
    for (auto _ : state) benchmark::DoNotOptimize(gui_draw_title_bar(menu));
}
BENCHMARK(BM_TitleBar);

}  // namespace
