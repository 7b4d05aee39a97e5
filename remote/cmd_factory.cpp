// The remote commands on the factory data, service mode, versions and the zone.
#include "remote/cmd_factory.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/factory.h"
#include "core/factory_text.h"
#include "core/threads.h"
#include "core/versions.h"

namespace {

constexpr int kFactoryText = 16;
constexpr int kVersionText = 15;
constexpr int kMaxZone = 6;

void raise_restart() {
    monitor_raise_flag(monitor_hooks_get().restart_request, 1);
}

// The version text of a kind into 15 zero-filled bytes (at most 14 characters).
void version_text(int kind, char out[kVersionText]) {
    memset(out, 0, kVersionText);
    const monitor_hooks& hooks = monitor_hooks_get();
    if (kind == 0) {
        char program[11];
        program_version_get(program);
        snprintf(out, kVersionText, "%s", program);
    } else if (kind == 1 && hooks.fpga_version) {
        int version = hooks.fpga_version();
        if (version >= 0) snprintf(out, kVersionText, "%01X.%01X", (version >> 4) & 0xF, version & 0xF);
    } else if (kind == 2 && hooks.power_fw_version) {
        const char* text = hooks.power_fw_version();
        if (text) {
            const char* dash = strchr(text, '-');
            snprintf(out, kVersionText, "%s", dash ? dash + 1 : text);
        }
    }
}

}  // namespace

// The serial numbers, board identifiers, MAC and model reference are the meter's identity, which
// the discovery, the datalogs and every tool rely on: only a client that may write the factory
// data changes them. A refused or unstored text gets no acknowledgement, so that the client does
// not report it as written.
int cmd_setserial(const monitor_request* request, uint8_t*, uint8_t) {
    if (!monitor_client_may_write_factory_data()) {
        monitor_print_factory_data_refused("CMD_SETSERIAL");
        return -1;
    }
    // The 16 text bytes need not be terminated on the wire.
    char text[kFactoryText + 1] = {};
    memcpy(text, request->data + 1, kFactoryText);
    const int kind = request->data[0];
    uint8_t name[kFactoryTextName], number = 0;
    const bool slot = kind != kFactoryKindMac && kind != kFactoryKindModel;
    if (slot && !factory_text_split(text, name, &number)) {
        printf("CMD_SETSERIAL: \"%s\" refused: the number after '-' must be 0..%d\n", text,
               kFactoryTextNumberMax);
        fflush(stdout);
        return -1;
    }
    const int written = factory_text_write(text, kind);
    if (written != 1) {
        printf(written < 0 ? "CMD_SETSERIAL: kind %d refused: no such factory text\n"
                           : "CMD_SETSERIAL: kind %d not written\n",
               kind);
        fflush(stdout);
        return -1;
    }
    return 0;
}

int cmd_getserial(const monitor_request* request, uint8_t* reply, uint8_t) {
    uint8_t text[kFactoryText] = {};
    int n = factory_text_read(text, request->data[0]);
    memset(reply, 0, kFactoryText);
    if (n > 0) memcpy(reply, text, static_cast<size_t>(n < kFactoryText ? n : kFactoryText));
    return kFactoryText;
}

int cmd_setmac(const monitor_request* request, uint8_t*, uint8_t) {
    if (!monitor_client_may_write_factory_data()) {
        monitor_print_factory_data_refused("CMD_SETMAC");
        return -1;
    }
    puts("CMD_SETMAC");
    if (factory_mac_write(request->data) < 0) {
        puts("CMD_SETMAC: not written");
        fflush(stdout);
        return -1;
    }
    return 0;
}

int cmd_getmac(const monitor_request*, uint8_t* reply, uint8_t) {
    memset(reply, 0, 6);
    if (factory_mac_read(reply) < 0) memset(reply, 0, 6);
    return 6;
}

int cmd_getversion(const monitor_request* request, uint8_t* reply, uint8_t) {
    if (request->length > 1) return -1;
    version_text(request->length == 1 ? request->data[0] : 0, reinterpret_cast<char*>(reply));
    return kVersionText;
}

int cmd_setzone(const monitor_request* request, uint8_t*, uint8_t) {
    const monitor_hooks& hooks = monitor_hooks_get();
    if (!hooks.restart_request) return MONITOR_UNHANDLED;
    int zone = request->data[0];
    if (zone > kMaxZone) return 0;
    // Checked before anything is written: a zone change is a restart.
    if (monitor_refused_while_powering_off("CMD_SETZONE")) return -1;
    // The new configuration is built apart: the zone's presets with the configured language, then
    // the plans and channel in use.
    config_record record{};
    monitor_gui_lock();
    const language_code lang = config.lang;
    record.lang = lang;
    config_defaults_for_zone(&record, zone);
    record.lang = lang;
    if (hooks.store_last_channel) hooks.store_last_channel(&record);
    monitor_gui_unlock(false);
    // The zone byte, the zone's plans and the configuration file go in as one swap, or not at all.
    if (install_zone(zone, lang, &record) != 1) {
        puts("CMD_SETZONE: zona no cambiada");
        return 0;
    }
    monitor_gui_lock();
    config = record;
    monitor_gui_unlock(false);
    monitor_after_reply(raise_restart);
    return 0;
}

int cmd_getzone(const monitor_request*, uint8_t* reply, uint8_t) {
    int zone = factory_zone_read();
    reply[0] = zone < 0 ? 0 : static_cast<uint8_t>(zone);
    return 1;
}

int cmd_setfactory(const monitor_request* request, uint8_t*, uint8_t) {
    const int on = request->data[0] != 0 ? 1 : 0;
    // Service mode opens the remote command line and sets the service password: switched on only
    // by a client with the meter in hand. Switching it off closes, and is taken from anyone.
    if (on && !monitor_client_at_meter()) {
        monitor_print_not_at_meter("CMD_SETFACTORY 1");
        return -1;
    }
    // The mode's flags and the configuration's plan names change under the GUI mutex, under which
    // the screens read them.
    monitor_gui_lock();
    const int changed = set_debug_mode(on);
    monitor_gui_unlock(true);
    if (changed != 1) puts("CMD_SETFACTORY: service mode not changed");
    return 0;
}

void monitor_identity_from_factory(monitor_identity* identity) {
    *identity = monitor_identity{};
    uint8_t text[kFactoryText];
    if (factory_text_read(text, 0) == kFactoryText) memcpy(identity->serial, text, kFactoryText);
    factory_mac_read(identity->mac);
    char program[11];
    program_version_get(program);
    memcpy(identity->version, program, sizeof program);
    uint8_t ref[kFactoryText];
    if (config_get_ref(ref) >= 0) memcpy(identity->model, ref, kFactoryText);
    identity->factory_mode = flag_get(factory_mode) ? 1 : 0;
}
