// libFuzzer target: the Channel Info screen drawing a channel whose texts and values come from the
// outside: the network name and orbital position of the received stream, the channel name of a
// plan file, and whatever values the measurement threads store.
#include <SDL/SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/param_controls.h"
#include "records/profile_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

gui_object* g_screen = nullptr;
channel_record g_channel{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (gui_init() != 0) abort();
    config_defaults(&config);
    gui_texts_set_language();
    profiles_load_dir("/usr/share/profiles");
    param_controls_create();
    g_screen = channel_info_screen_create(&txt_channel_info, &g_channel);
    gui_context.root = gui_context.focus = g_screen;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    g_channel = channel_record{};
    g_channel.kind = code_from<channel_kind_code>(in.next<uint8_t>() % 3);
    g_channel.standard = code_from<channel_standard_code>(in.next<uint8_t>() % 11);
    g_channel.lock = in.next<uint8_t>() & 1;
    g_channel.satellite = code_from<channel_input_code>(in.next<uint8_t>() & 1);
    config.mode = code_from<config_mode_code>(in.next<uint8_t>() & 1);
    config.sat_freq_display = code_from<config_sat_display_code>(in.next<uint8_t>() & 1);
    config.units = code_from<config_units_code>(in.next<uint8_t>() % 3);
    for (int& layer : g_channel.isdbt_constellation) layer = static_cast<int8_t>(in.next<uint8_t>());
    g_channel.frequency = in.next<uint32_t>();
    g_channel.orbital_position = in.next<int32_t>();
    g_channel.level_offset = in.next<int8_t>();
    for (int32_t* value :
         {&g_channel.level, &g_channel.cn, &g_channel.mer, &g_channel.link_margin, &g_channel.cber,
          &g_channel.vber, &g_channel.ldpc_ber, &g_channel.bch_ber, &g_channel.dvbc_ber, &g_channel.j83b_ber2,
          &g_channel.analog_level, &g_channel.audio_level, &g_channel.va, &g_channel.analog_cn})
        *value = in.next<int32_t>();
    g_channel.constellation = code_from<channel_constellation_code>(in.next<int32_t>());
    // The texts as they arrive: any bytes, filling their fields to the last byte.
    in.take(g_channel.name, sizeof g_channel.name);
    in.take(g_channel.network_name, sizeof g_channel.network_name);
    g_screen->dirty = 1;
    gui_draw(g_screen, nullptr);
    const channel_info_record* record = channel_info_of(g_screen);
    FUZZ_CHECK(record && record->cells.size() <= 9);
    return 0;
}
