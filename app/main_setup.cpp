// main_setup: the main "Setup" menu and its own entries.
#include "app/main_setup.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/maintenance.h"
#include "app/startup_steps.h"
#include "core/battery.h"
#include "core/config.h"
#include "core/events.h"
#include "core/factory.h"
#include "core/power.h"
#include "core/system_flags.h"
#include "core/versions.h"
#include "frontend/front_end.h"
#include "gui/gui.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "platform/platform.h"
#include "remote/network.h"

namespace {

constexpr int kEnergyMaxMinutes = 120;
// The switches' options and the About rows; their words follow the language (kWords), the
// names ("Fpga", "QV7ARIA", "IP") stay.
const char* off_on[] = {"Off", "On"};
const char* about_sw_rows[] = {"Version", "Fpga", "Battery"};
const char* about_hw_rows[] = {"QV7ARIA", "SN", "IP", "Status"};
const gui_text_slot kWords[] = {
    {&off_on[0], &txt_off},
    {&off_on[1], &txt_on},
    {&about_sw_rows[0], &txt_version},
    {&about_sw_rows[2], &txt_battery},
    {&about_hw_rows[1], &txt_serial_number},
    {&about_hw_rows[3], &txt_status},
};

// The switches the events thread acts on when they change.
int32_t g_usb_storage = 0;
int32_t g_vnc_server = 0;

// Every object the menu is made of (freed together by main_setup_destroy).
std::vector<gui_object*> g_objects;
gui_object* owned(gui_object* object) {
    g_objects.push_back(object);
    return object;
}

// The text of an About row, kept until the next row is drawn.
char g_about[32];

const char* about_text(const std::string& text) {
    snprintf(g_about, sizeof g_about, "%s", text.c_str());
    return g_about;
}

// A factory text of a kind up to its terminator or erased bytes; "" when unset or unreadable.
std::string factory_text(int kind) {
    uint8_t bytes[16];
    const int count = factory_text_read(bytes, kind);
    std::string text;
    for (int i = 0; i < count && bytes[i] != 0 && bytes[i] != 0xFF; ++i) text += static_cast<char>(bytes[i]);
    return text;
}

// The demodulator's revision as a letter (1 giving A) and its firmware's two version characters.
std::string demodulator_revision() {
    const auto* demod = demod_front_end.l2.demod;
    if (!demod) return "@00";
    const auto& part = demod->rsp.part_info;
    auto shown = [](uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?'; };
    return {static_cast<char>('@' + (part.chiprev & 0x0F)), shown(part.pmajor), shown(part.pminor)};
}

const char* about_sw_row(gui_object* popup) {
    return about_sw_value(gui_popup_select_row(popup));
}
const char* about_hw_row(gui_object* popup) {
    return about_hw_value(gui_popup_select_row(popup));
}

gui_object* about_popup(const gui_text* title, const char* const* rows, int count, gui_title_fn value) {
    gui_object* popup = owned(gui_popup_select_create(title, rows, nullptr, count));
    gui_object_set_title_info(popup, value);
    return popup;
}

// ---- date and time --------------------------------------------------------------------------------

void clock_entry_changed(gui_object* entry) {
    const gui_clock_record* clock = gui_clock_of(entry);
    if (!clock) return;
    struct tm local {};
    local.tm_hour = clock->hour;
    local.tm_min = clock->minute;
    local.tm_mday = clock->day;
    local.tm_mon = clock->month;
    local.tm_year = clock->year;
    clock_set_local(local);
}

gui_object* time_and_date_menu() {
    struct tm now {};
    gui_local_time(&now);
    gui_object* date = owned(gui_date_entry_create(&txt_date, &now));
    const int zone = factory_zone_read();
    gui_date_entry_set_format(date, zone < 0 ? 0 : zone);
    gui_object* time = owned(gui_time_entry_create(&txt_time, &now));
    gui_object_set_callback(date, clock_entry_changed);
    gui_object_set_callback(time, clock_entry_changed);
    gui_object* rows[] = {date, time};
    return owned(gui_menu_create(&txt_time_and_date, rows, 2));
}

// ---- energy -------------------------------------------------------------------------------------------

gui_object* minutes_entry(const gui_text* title, int32_t* field) {
    gui_object* entry = owned(gui_num_entry_create(title, field, 0, kEnergyMaxMinutes, 1));
    gui_num_entry_set_unit(entry, &txt_minutes);
    gui_num_entry_set_min_text(entry, &txt_off);
    return entry;
}

gui_object* energy_menu() {
    gui_object* rows[] = {minutes_entry(&txt_auto_suspension, &config.autosuspend),
                          minutes_entry(&txt_auto_shutdown, &config.autopoweroff)};
    return owned(gui_menu_create(&txt_energy, rows, 2));
}

// ---- the links --------------------------------------------------------------------------------------

// The configuration goes back to its defaults in memory; it reaches the file at the next save.
gui_object* reset_configuration() {
    config_defaults(&config);
    return nullptr;
}

gui_object* manufacturer_reset() {
    factory_reset();
    return nullptr;
}

}  // namespace

gui_object* main_setup_create() {
    // The shared controls in their places among the menu's own entries (a shared list without
    // entries is none and left out).
    const param_control_set& c = param_controls;
    for (const gui_text_slot& word : kWords) gui_text_follow(word.slot, *word.text);
    std::vector<gui_object*> rows = {
        c.band,
        c.ter_network,
        c.cable_standard,
        c.ter_plan,
        c.sat_plan,
        c.sat_freq,
        c.sat_lnb,
        owned(gui_option_list_create(&txt_restore_powering, off_on, 2, &config.restore_powering)),
        c.language,
        c.units,
        c.quality_profiles,
        c.analog_standard,
        c.audio_carrier,
        c.volume,
        time_and_date_menu(),
        energy_menu(),
        owned(gui_option_list_create(&txt_usb_storage, off_on, 2, &g_usb_storage)),
        owned(gui_option_list_create(&txt_vnc_server, off_on, 2, &g_vnc_server)),
        owned(gui_submenu_create(&txt_update_firmware, popup_window_get)),
        owned(gui_submenu_create(&txt_reset_configuration, reset_configuration)),
        about_popup(&txt_about_sw, about_sw_rows, 3, about_sw_row),
        about_popup(&txt_about_hw, about_hw_rows, 4, about_hw_row),
    };
    if (factory_mode) rows.push_back(owned(gui_submenu_create(&txt_manufacturer_reset, manufacturer_reset)));
    std::erase(rows, nullptr);
    return owned(gui_menu_create(&txt_setup, rows.data(), static_cast<int>(rows.size())));
}

void main_setup_destroy() {
    for (auto object = g_objects.rbegin(); object != g_objects.rend(); ++object) gui_object_destroy(*object);
    g_objects.clear();
}

int usb_storage_switch() {
    return g_usb_storage;
}

int vnc_server_switch() {
    return g_vnc_server;
}

int clock_set_local(const struct tm& local) {
    struct tm wanted = local;
    wanted.tm_sec = 0;
    wanted.tm_isdst = -1;
    timeval tv{};
    tv.tv_sec = mktime(&wanted);
    const int result = tv.tv_sec == static_cast<time_t>(-1) ? -1 : plat_set_wall_time(&tv);
    if (result != 0) {
        printf("Error al cambiar hora %i\n", result != -1 ? result : errno);
        return -1;
    }
    char shown[32];
    strftime(shown, sizeof shown, "%D %H:%M", &wanted);
    printf("Cambiada la hora a %s\n", shown);
    rtc_from_system();
    return 0;
}

const char* about_sw_value(int row) {
    char text[32];
    switch (row) {
        case 0:
            return about_text(kProgramVersion);
        case 1: {
            const int version = fpga_version_source();
            if (version < 0) return about_text("");
            snprintf(text, sizeof text, "%01X.%01X", (version >> 4) & 0x0F, version & 0x0F);
            return about_text(text);
        }
        case 2:
            return about_text(power_fw_version());
        default:
            return about_text("");
    }
}

const char* about_hw_value(int row) {
    char text[48];
    switch (row) {
        case 0: {
            const std::string model = factory_text(8);
            return about_text(model.empty() ? "- - -" : model);
        }
        case 1: {
            std::string serial = factory_text(0);
            if (serial.empty()) serial = factory_text(6);
            return about_text(serial.empty() ? gui_text_get(txt_no_serial, gui_language_index()) : serial);
        }
        case 2: {
            char address[16] = "0.0.0.0";
            unsigned a = 0, b = 0, c = 0, d = 0;
            get_ip("eth0", address);
            sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d);
            snprintf(text, sizeof text, "%d.%d.%d.%d", a, b, c, d);
            return about_text(text);
        }
        case 3: {
            int board = 0;
            read_board_temperature(&board);
            const std::string revision = demodulator_revision();
            snprintf(text, sizeof text, "%d,%d,%d,%c%c%c", events_record.temperature.load() / 10, board / 10,
                     battery_state.battery_voltage, revision[0], revision[1], revision[2]);
            return about_text(text);
        }
        default:
            return about_text("");
    }
}
