// The remote commands on the configuration record.
#include "remote/cmd_config.h"

#include <cstddef>
#include <cstdio>

#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/lnb_frequency.h"
#include "records/plan_store.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"

namespace {

constexpr int kSrManual = 10;

// A field setter: the value is stored when it is one of the setting's legal values and
// acknowledged in every case. The field is named by its offset and set through its int32_t
// representation: most are codes of an enum type.
struct field_setter {
    uint8_t code;
    size_t field;
    int max;
};
#define SETTER(code, name) \
    { code, offsetof(config_record, name), CONFIG_SETTING(name).last }

// The span index the remote command takes beyond the span list: "Auto".
constexpr int kSpanAuto = 8;
static_assert(CONFIG_SETTING(span).last + 1 == kSpanAuto);

const field_setter kFieldSetters[] = {
    SETTER(CMD_SETADMODE, admode),
    SETTER(CMD_SETDFE, dfe),
    {CMD_SETSPAN, offsetof(config_record, span), kSpanAuto},
    SETTER(CMD_SETBW, bw),
    SETTER(CMD_SETMODULATION, modulation),
    SETTER(CMD_SETSTANDARD, standard),
    SETTER(CMD_SETMODE, mode),
    SETTER(CMD_SETUNITS, units),
};
#undef SETTER

// The frequency follow-up of a new record: the current channel takes the record's frequency of
// its band. A satellite frequency on the other side of the Ku band's switch takes that band's LO and
// tone with the polarisation of the channel before: the class of a channel of the other band would
// tune it through the wrong LO.
void follow_band_frequency(config_record& record) {
    channel_record* channel = monitor_channel();
    if (!channel) return;
    const bool satellite = record.band == BAND_SATELLITE;
    uint32_t wanted = satellite ? record.sat_frequency : record.ter_frequency;
    if (channel->frequency != wanted) {
        record.mode = MODE_FREQUENCY;
        channel_set_frequency(*channel, wanted);
        if (satellite) channel->polarisation = ku_band_class(channel->polarisation, wanted);
    }
}

// The channel follow-up, once the record is the configuration: the channel of the record's index
// for its band becomes the current channel when it is another one.
void follow_band_channel() {
    channel_record* channel = monitor_channel();
    if (!channel) return;
    const int wanted = config.band == BAND_SATELLITE ? config.sat_channel : config.ter_channel;
    if (wanted == channel->id) return;
    config.mode = MODE_CHANNEL;
    channel_set_current(wanted);
}

}  // namespace

int cmd_getconfig(const monitor_request*, uint8_t* reply, uint8_t) {
    monitor_gui_lock();
    const int length = serialize_config(&config, reply);
    monitor_gui_unlock(false);
    return length;
}

int cmd_setconfig(const monitor_request* request, uint8_t*, uint8_t) {
    if (request->length == 0) return -1;
    monitor_gui_lock();
    // The record is read into a copy with the byte count received: a record that does not parse
    // leaves the live configuration as it was, and the request is refused.
    config_record record = config;
    int parsed = deserialize_config(request->data, request->length, &record);
    if (parsed < 0) {
        monitor_gui_unlock(false);
        puts("CMD_SETCONFIG: configuration record refused");
        return -1;
    }
    if (record.sr > kSrManual) {
        record.sr_manual = record.sr;
        record.sr = kSrManual;
    }
    // A record of the other band is followed once the band's entry has kept the channel held as the
    // band left's: followed before it, the band left would keep a channel of the other band.
    const bool same_band = record.band == config.band;
    if (same_band) follow_band_frequency(record);
    config = record;
    if (same_band) follow_band_channel();
    // Applied before the reply: a band the record changes is in force for the next request (a plan
    // or channel chosen right after it is not replaced by the band's remembered one).
    if (const monitor_hooks& hooks = monitor_hooks_get(); hooks.apply_settings) hooks.apply_settings();
    if (!same_band) follow_band_channel();
    monitor_gui_unlock(true);
    return 0;
}

int cmd_resetconfig(const monitor_request*, uint8_t*, uint8_t) {
    // The defaults are built apart and copied in one step under the GUI mutex.
    config_record defaults{};
    config_defaults(&defaults);
    monitor_gui_lock();
    config = defaults;
    monitor_gui_unlock(false);
    return 0;
}

namespace {

int set_config_field(const uint8_t* d, uint8_t code) {
    switch (code) {
        case CMD_SETREFLEV: {  // the setting's levels; the terrestrial band adds 120 dBµV
            const int satellite_max = CONFIG_SETTING(spect_reflev).last;
            int max = config.band == BAND_SATELLITE ? satellite_max : satellite_max + 1;
            if (d[0] <= max) config.spect_reflev = d[0];
            return 0;
        }
        case CMD_SETSR: {  // 0 automatic, else manual with that rate
            int rate = d[0] | (d[1] << 8);
            config.sr = rate == 0 ? 0 : kSrManual;
            if (rate != 0) config.sr_manual = rate;
            return 0;
        }
        case CMD_SETAUTOOFF:  // low nibble suspend, high nibble power-off (minutes)
            config.autosuspend = d[0] & 0x0F;
            config.autopoweroff = d[0] >> 4;
            return 0;
        default:
            break;
    }
    for (const field_setter& setter : kFieldSetters) {
        if (setter.code != code) continue;
        if (code == CMD_SETSPAN) printf("CMD_SETSPAN %d\n", d[0]);
        if (d[0] <= setter.max) config_set_int_field(config, setter.field, d[0]);
        return 0;
    }
    return MONITOR_UNHANDLED;
}

}  // namespace

int cmd_set_config_field(const monitor_request* request, uint8_t*, uint8_t code) {
    // The configuration is written under the GUI mutex, under which the screens and the settings
    // applier read it.
    monitor_gui_lock();
    const int result = set_config_field(request->data, code);
    monitor_gui_unlock(true);
    return result;
}
