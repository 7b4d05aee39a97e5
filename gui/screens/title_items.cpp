// title_items: the title bar's band, service mark, temperatures and supply.
#include "gui/screens/title_items.h"

#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/events.h"
#include "core/factory.h"
#include "core/lnb_state.h"
#include "core/power.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"

namespace {

constexpr SDL_Color kBlack = {0, 0, 0, 0};
constexpr uint32_t kGreyBox = gui_rgba(160, 160, 160, 255);
constexpr uint32_t kRedBox = gui_rgba(255, 0, 0, 255);
constexpr uint32_t kWhiteBox = gui_rgba(255, 255, 255, 255);

gui_object* g_home = nullptr;

// "S" on the satellite band, otherwise "T", or "C" on a cable network.
int band_letter(const gui_object*, int end) {
    const char* band = config.band == BAND_SATELLITE ? "S" : config.ter_network == NETWORK_CABLE ? "C" : "T";
    return gui_title_bar_text(band, end, kBlack, &kGreyBox);
}

// "MF" while service mode is on.
int service_mark(const gui_object*, int end) {
    return factory_mode ? gui_title_bar_text("MF", end, kBlack, &kRedBox) : 0;
}

// The processor and board temperatures in whole degrees, while the debug display is on.
int temperatures(const gui_object*, int end) {
    if (!debug_mode[0]) return 0;
    int board = 0;
    read_board_temperature(&board);
    char text[32];
    snprintf(text, sizeof text, "%d°%d°", events_record.temperature.load() / 10, board / 10);
    return gui_title_bar_text(text, end, GUI_WHITE, nullptr);
}

// The LNB supply or SCR text, and on the home screen the measured supply; nothing while no supply
// voltage is set.
int supply(const gui_object* object, int end) {
    // The supply's record as one moment of it: the events thread writes its readings, and the
    // drivers its settings, under lnb_mutex (taken after the GUI mutex, as the drivers do).
    pthread_mutex_lock(&lnb_mutex);
    const lnb_state lnb = lnb_record;
    pthread_mutex_unlock(&lnb_mutex);
    if (lnb.set_voltage == 0) return 0;
    char text[48];
    const int band = scr_user_band_get();
    if (!scr_active_get())
        snprintf(text, sizeof text, "%dV%s", lnb.set_voltage / 10, lnb.tone ? "~" : "");
    else if (band >= 0)
        snprintf(text, sizeof text, "SCR%d", band + 1);
    else
        snprintf(text, sizeof text, "SCR");
    std::string shown = text;
    if (object == g_home) {
        char measured[32];
        snprintf(measured, sizeof measured, "(%d.%dV,%dmA)", lnb.measured_voltage / 1000,
                 lnb.measured_voltage % 1000 / 100, lnb.measured_current);
        shown += measured;
    }
    return gui_title_bar_text(shown.c_str(), end, kBlack, &kWhiteBox);
}

}  // namespace

void title_items_register(gui_object* home) {
    g_home = home;
    gui_title_bar_clear_items();
    gui_title_bar_add_item({band_letter, 5});
    gui_title_bar_add_item({service_mark, 4});
    gui_title_bar_add_item({temperatures, 4});
    gui_title_bar_add_item({supply, 6});
}
