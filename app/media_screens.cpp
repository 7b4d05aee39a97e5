// media_screens: the Mpeg and Video camera screens and the threads that feed them.
#include "app/media_screens.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/screen_assembly.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/lnb_frequency.h"
#include "core/utils.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/camera_screen.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/mpeg_screen.h"
#include "player/grabber.h"
#include "player/mpeg.h"
#include "remote/web_export.h"

namespace {

media_screen_set g_screens;

// The other screens on which the MPEG thread reads the stream's tables.
struct table_screens {
    gui_object* channel_info = nullptr;
    gui_object* constellation = nullptr;
    gui_object* satellite_test = nullptr;
};
table_screens g_others;

// ---- what the MPEG thread and the grabber view call -------------------------------------------------

void services_update(const mpeg_service* services, int count, int network_id, int original_network_id,
                     int transport_stream_id, const char* network_name) {
    mpeg_services_update(g_screens.mpeg, services, count, network_id, original_network_id,
                         transport_stream_id, network_name);
}

// A worker thread's change of what a screen shows: stored and marked dirty under the GUI mutex, and
// the GUI thread woken to draw it (the rate-limited redraw request may drop it).
template <typename Change>
void show_change(Change change) {
    gui_lock();
    change();
    gui_signal();
    gui_unlock();
}

void set_playing(int playing) {
    show_change([playing] { mpeg_set_playing(g_screens.mpeg, playing); });
}

void set_video_not_shown(int not_shown) {
    show_change([not_shown] { mpeg_set_video_not_shown(g_screens.mpeg, not_shown); });
}

void set_status_text(char* text) {
    mpeg_set_status_text(g_screens.mpeg, text);
}

int chosen_index() {
    return mpeg_chosen_index(g_screens.mpeg);
}

void set_chosen_index(int index) {
    mpeg_set_chosen_index(g_screens.mpeg, index);
}

const gui_object* focus() {
    return gui_context.focus;
}

int is_full_screen(const gui_object* object) {
    return object && object->type == GUI_TYPE_SCREEN ? 1 : 0;
}

void camera_present(int present) {
    show_change([present] { camera_screen_set_present(g_screens.camera, present); });
}

// ---- title ----------------------------------------------------------------------------------------

// The longest start of a text of at most `bytes` bytes that ends between two characters.
std::string utf8_head(const char* text, size_t bytes) {
    return std::string(text, utf8_fit(text, strnlen(text, bytes + 1), bytes));
}

std::string frequency_text(const channel_record& channel) {
    char text[24];
    if (config.mode == MODE_CHANNEL) return utf8_head(channel.name, sizeof channel.name - 1);
    if (channel.satellite && config.sat_freq_display == SAT_DISPLAY_REAL) {
        snprintf(text, sizeof text, "%" PRIu32 ".%03" PRIu32 " GHz", channel.frequency / 1000000,
                 channel.frequency % 1000000 / 1000);
    } else if (channel.satellite) {
        const uint32_t hz = lnb_freq_to_if(&channel, channel.frequency);
        snprintf(text, sizeof text, "%" PRIu32 ".%01" PRIu32 " MHz", hz / 1000000, hz % 1000000 / 100000);
    } else {
        snprintf(text, sizeof text, "%" PRIu32 ".%02" PRIu32 " MHz", channel.frequency / 1000000,
                 channel.frequency % 1000000 / 10000);
    }
    return text;
}

}  // namespace

gui_object* media_screen_create(int item, gui_object* menu) {
    gui_object** screen = nullptr;
    if (item == LAUNCHER_MPEG) {
        screen = &g_screens.mpeg;
        *screen = mpeg_screen_create(&txt_mpeg, &current_channel);
        mpeg_set_step_up(*screen, frequency_step_up);
        mpeg_set_step_down(*screen, frequency_step_down);
        gui_object_set_title_info(*screen, mpeg_title_text);
    } else if (item == LAUNCHER_VIDEO_CAMERA) {
        screen = &g_screens.camera;
        *screen = camera_screen_create(&txt_video_camera);
    } else {
        return nullptr;
    }
    if (menu) gui_object_set_child(*screen, menu);
    media_screens_attach(g_others.channel_info, g_others.constellation, g_others.satellite_test);
    camera_screen = {g_screens.camera, camera_present};
    return *screen;
}

void media_screens_attach(gui_object* channel_info, gui_object* constellation, gui_object* satellite_test) {
    g_others = {channel_info, constellation, satellite_test};
    mpeg_screen_hooks mpeg{};
    mpeg.mpeg_screen = g_screens.mpeg;
    mpeg.channel_info_screen = channel_info;
    mpeg.constellation_screen = constellation;
    mpeg.satellite_test_screen = satellite_test;
    if (g_screens.mpeg) {
        mpeg.services_update = services_update;
        mpeg.set_playing = set_playing;
        mpeg.set_video_not_shown = set_video_not_shown;
        mpeg.set_status_text = set_status_text;
        mpeg.chosen_index = chosen_index;
        mpeg.set_chosen_index = set_chosen_index;
    }
    mpeg.focus = focus;
    mpeg.is_full_screen = is_full_screen;
    mpeg_set_screen_hooks(mpeg);
}

void media_screens_forget() {
    mpeg_set_screen_hooks({});
    camera_screen = {};
    g_screens = {};
    g_others = {};
}

const media_screen_set& media_screens() {
    return g_screens;
}

int focus_is_mpeg() {
    const gui_object* focus = gui_context.focus;
    return focus && g_screens.mpeg && (focus == g_screens.mpeg || focus == g_screens.mpeg->child) ? 1 : 0;
}

int focus_plays_sound() {
    return focus_is_mpeg() || (gui_context.focus && gui_context.focus == g_screens.camera) ? 1 : 0;
}

int mpeg_web_view(web_mpeg_view* out) {
    gui_object* screen = g_screens.mpeg;
    const mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return 0;
    const std::lock_guard<std::recursive_mutex> hold(screen->lock);
    out->bit_rate_kbps = 0;  // nothing measures it
    out->network_id = r->network_id;
    out->network_name = r->network_name;
    out->original_network_id = r->original_network_id;
    out->transport_stream_id = r->transport_stream_id;
    out->pat_services = static_cast<int>(r->services.size());
    out->services = r->services;
    return 1;
}

const char* mpeg_title_text(gui_object* screen) {
    static char text[128];
    const mpeg_record* r = mpeg_screen_of(screen);
    const channel_record& channel = r && r->channel ? *r->channel : current_channel;
    const std::string frequency = frequency_text(channel);
    if (channel.lock != 1) {
        snprintf(text, sizeof text, "%s UNLOCK", frequency.c_str());
        return text;
    }
    const std::string network = utf8_head(channel.network_name, sizeof channel.network_name - 1);
    const bool positioned = channel.orbital_position != kOrbitalUnknown;
    if (network.empty() && !positioned) {
        snprintf(text, sizeof text, "%s", frequency.c_str());
        return text;
    }
    // The network name from the air is what gives way, between two characters: the channel, the
    // parentheses and the position stay, within the title's characters and the title bar's room.
    char position[16] = "";
    if (positioned) snprintf(position, sizeof position, "%.1f˚", channel.orbital_position / 10.0);
    const std::string before = frequency + " (";
    const std::string after = std::string(!network.empty() && positioned ? " " : "") + position + ")";
    const size_t used = gui_utf8_length(before.c_str()) + gui_utf8_length(after.c_str());
    char name[sizeof channel.network_name];
    gui_utf8_copy(name, sizeof name, network.c_str(), used < kTitleTextChars ? kTitleTextChars - used : 0);
    std::string shown = name;
    if (const int room = gui_context.title_info_room; room > 0)
        shown = gui_text_cut(name, gui_context.fonts[FONT_14],
                             room - gui_text_width((before + after).c_str(), gui_context.fonts[FONT_14]));
    // A cut between two words leaves no blank before the parenthesis.
    shown.erase(shown.find_last_not_of(' ') + 1);
    if (shown.empty() && !positioned)
        snprintf(text, sizeof text, "%s", frequency.c_str());
    else if (shown.empty())
        snprintf(text, sizeof text, "%s%s)", before.c_str(), position);
    else
        snprintf(text, sizeof text, "%s%s%s", before.c_str(), shown.c_str(), after.c_str());
    return text;
}
