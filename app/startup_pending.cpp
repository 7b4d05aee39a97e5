// startup_pending: the steps whose components are not built yet. Each says so once on the console
// and does nothing else.
#include "app/startup_pending.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "app/startup_windows.h"
#include "app/zone_language.h"
#include "core/config.h"
#include "frontend/lnb.h"
#include "gui/gui.h"

namespace {

// Prints "WHAT: not built yet" the first time a pending step runs.
void pending(const char* what) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> hold(lock);
    if (said.insert(what).second) {
        printf("%s: not built yet\n", what);
        fflush(stdout);
    }
}

}  // namespace

// ---- hardware start ------------------------------------------------------------------------------

// ---- configuration and stores ----------------------------------------------------------------------

// ---- screens and settings --------------------------------------------------------------------------
void param_controls_create() {
    pending("parameter controls");
}
void create_screens() {
    pending("screens");
    static gui_object* home = nullptr;
    if (!home) {
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        gui_object_set_size(home, 400, 240);
    }
    gui_context.root = home;
    gui_context.focus = home;
    startup_windows_create(home);
}
void scr_ub_relabel() {
    pending("scr user bands");
}
void apply_settings() {
    pending("settings applier");
    settings_apply_language();
    // Of the supply step only this: the satellite band takes the supply of each channel's class,
    // so that the satellite carriers can be received.
    if (config.band == 1) {
        pthread_mutex_lock(&lnb_mutex);
        if (lnb_record.mode == LNB_MODE_OFF) lnb_record.mode = LNB_MODE_AUTO;
        pthread_mutex_unlock(&lnb_mutex);
    }
}
void screen_select(int item, int) {
    if (item > 9) return;
    pending("screen selection");
}
