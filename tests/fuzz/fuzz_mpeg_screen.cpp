// libFuzzer target: the Mpeg screen drawing a service table whose texts and numbers come from the
// air (the service names of the SDT, the classes, the scrambled marks, as many services as the PAT
// lists), driven by keys, and its title from the channel's network name and orbital position of
// the NIT.
#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/media_screens.h"
#include "core/channel.h"
#include "core/config.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/mpeg_screen.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

gui_object* g_screen = nullptr;
char g_status[30];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (gui_init() != 0) abort();
    config_defaults(&config);
    gui_texts_set_language();
    g_screen = media_screen_create(LAUNCHER_MPEG, nullptr);
    gui_context.root = gui_context.focus = g_screen;
    mpeg_set_status_text(g_screen, g_status);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    // The table: up to 64 services, each name filling its field to the last byte.
    std::vector<mpeg_service> table(in.next<uint8_t>() % 65);
    for (mpeg_service& service : table) {
        in.take(service.name, sizeof service.name);
        service.service_class = in.next<int8_t>();
        service.scrambled = in.next<uint8_t>() & 1;
    }
    mpeg_services_update(g_screen, table.data(), static_cast<int>(table.size()), 0, 0, 0, "");
    mpeg_set_chosen_index(g_screen, in.next<int8_t>());
    mpeg_set_playing(g_screen, in.next<uint8_t>() & 1);
    in.take(g_status, sizeof g_status - 1);
    // The channel as the MPEG thread leaves it.
    config.mode = code_from<config_mode_code>(in.next<uint8_t>() & 1);
    config.sat_freq_display = code_from<config_sat_display_code>(in.next<uint8_t>() & 1);
    current_channel.satellite = code_from<channel_input_code>(in.next<uint8_t>() & 1);
    current_channel.lock = in.next<uint8_t>() & 1;
    current_channel.frequency = in.next<uint32_t>();
    current_channel.orbital_position = in.next<int32_t>();
    in.take(current_channel.name, sizeof current_channel.name);
    in.take(current_channel.network_name, sizeof current_channel.network_name);
    const char* title = mpeg_title_text(g_screen);
    FUZZ_CHECK(title && strlen(title) < 64);
    // The keys that move in the list and open and close it (not the steps: no handler is set),
    // each followed by a draw.
    static const int kKeys[] = {GUI_KEY_OK, GUI_KEY_UP, GUI_KEY_DOWN, GUI_KEY_BACK};
    for (int keys = in.next<uint8_t>() % 16; keys > 0; --keys) {
        gui_send_key(g_screen, kKeys[in.next<uint8_t>() % 4]);
        g_screen->dirty = 1;
        gui_draw(g_screen, nullptr);
        gui_context.focus = g_screen;  // BACK gives the focus away
    }
    g_screen->dirty = 1;
    gui_draw(g_screen, nullptr);
    const mpeg_record* record = mpeg_screen_of(g_screen);
    FUZZ_CHECK(record && record->count == static_cast<int32_t>(table.size()));
    FUZZ_CHECK(record->first >= 0 && record->last - record->first < MPEG_LIST_ROWS);
    return 0;
}
