// cmd_settings: the remote commands that the settings applier follows at once.
#include "remote/cmd_settings.h"

#include <cstdio>

#include "core/channel.h"
#include "core/config.h"
#include "frontend/scr_store.h"
#include "records/plan_store.h"

namespace {

constexpr uint32_t kTerrestrialTopHz = 880000000;
constexpr uint32_t kSatelliteIfFromHz = 950000000;
// A universal LNB's low-band LO: an IF is read as a frequency of the low band.
constexpr uint32_t kUniversalLowLoKhz = 9750000;
// The highest supply choice a remote command sets on each input.
constexpr int kTerrestrialChoices = SUPPLY_24V, kSatelliteChoices = SUPPLY_18V_TONE;

uint32_t read_u32_le(const uint8_t* data) {
    return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Runs a change and the applier under the GUI mutex; the main loop is woken to show it.
template <typename Change>
int under_gui_lock(Change change) {
    const monitor_hooks& hooks = monitor_hooks_get();
    if (!hooks.apply_settings) return MONITOR_UNHANDLED;
    monitor_gui_lock();
    const int result = change();
    hooks.apply_settings();
    monitor_gui_unlock(true);
    fflush(stdout);
    return result;
}

// Frequency mode at f (Hz) on the terrestrial band.
void tune_terrestrial(channel_record& channel, uint32_t f) {
    config.mode = MODE_FREQUENCY;
    channel_set_frequency(channel, f);
}

// The frequency f (Hz) as an IF of a universal LNB's low band: a vertical low-band channel.
void tune_satellite_if(channel_record& channel, uint32_t f) {
    if (channel.polarisation != POL_VERTICAL) channel_mark_unmeasured(channel);
    channel.polarisation = POL_VERTICAL;
    channel_set_frequency(channel, f / 1000 + kUniversalLowLoKhz);
    printf(" FREQ REAL %d\n", static_cast<int>(channel.frequency));
    config.mode = MODE_FREQUENCY;
}

}  // namespace

void remote_tuning_follow(uint32_t f, bool satellite_tuner) {
    const monitor_hooks& hooks = monitor_hooks_get();
    monitor_gui_lock();
    channel_record* channel = monitor_channel();
    if (channel) {
        // A band that CMD_SETFILTER switched is applied first, so that the applier's own band change
        // cannot replace the channel afterwards.
        config.band = satellite_tuner ? BAND_SATELLITE : BAND_TERRESTRIAL;
        if (hooks.apply_settings) hooks.apply_settings();
        if (!satellite_tuner)
            tune_terrestrial(*channel, f);
        else if (f >= kSatelliteIfFromHz)
            tune_satellite_if(*channel, f);
        // What was measured belongs to the channel before: nothing may report it for this one.
        channel_reset_measures(channel);
        measure_reset(channel);
        channel_mark_unmeasured(*channel);
    }
    monitor_gui_unlock(true);
    fflush(stdout);
}

int cmd_setfre(const monitor_request* request, uint8_t*, uint8_t) {
    const uint32_t f = read_u32_le(request->data);
    const monitor_hooks& hooks = monitor_hooks_get();
    if (!hooks.apply_settings) return MONITOR_UNHANDLED;
    monitor_gui_lock();
    printf("Set FRE %d, Banda Actual %s\n", static_cast<int>(f),
           config.band == BAND_SATELLITE ? "SAT" : "TER");
    channel_record* channel = monitor_channel();
    const bool satellite = config.band == BAND_SATELLITE;
    if (!channel) {
        // Nothing to tune without the shared measurement record.
    } else if (!satellite && f < kSatelliteIfFromHz) {
        tune_terrestrial(*channel, f);
    } else if (!satellite) {
        config.sat_freq_display = SAT_DISPLAY_IF;
        config.band = BAND_SATELLITE;
        puts(" cambio a banda SAT");
        hooks.apply_settings();
        tune_satellite_if(*channel, f);
    } else if (f <= kTerrestrialTopHz) {
        config.band = BAND_TERRESTRIAL;
        puts(" cambio a banda TER");
        hooks.apply_settings();
        tune_terrestrial(*channel, f);
    } else if (f >= kSatelliteIfFromHz) {
        tune_satellite_if(*channel, f);
    }
    // Between the two bands (above 880 MHz, below the satellite IF) a satellite channel keeps its
    // frequency: no kHz value of the band could be read from it.
    monitor_gui_unlock(true);
    fflush(stdout);
    return 0;
}

int cmd_setband(const monitor_request* request, uint8_t*, uint8_t) {
    const uint8_t value = request->data[0];
    return under_gui_lock([value] {
        if (value <= 1) {
            config.band = BAND_TERRESTRIAL;
            config.ter_network = code_from<config_network_code>(value);
        } else if (value == 2) {
            config.band = BAND_SATELLITE;
        }
        return 0;
    });
}

int cmd_setlnb(const monitor_request* request, uint8_t* reply, uint8_t) {
    const int choice = request->data[0];
    return under_gui_lock([choice, reply] {
        if (config.band == BAND_TERRESTRIAL) {
            printf("CMD_SETLNB TER %d\n", choice);
            if (choice <= kTerrestrialChoices) config.lnb_ter = code_from<config_supply_code>(choice);
            reply[0] = 1;
        } else if (config.band == BAND_SATELLITE) {
            printf("CMD_SETLNB SAT %d\n", choice);
            if (choice <= kSatelliteChoices) config.lnb_sat = code_from<config_supply_code>(choice);
            reply[0] = 1;
        } else {
            printf("ERROR CMD_SETLNB: valor  %d incorrecto en banda %s\n", choice, "SAT");
            reply[0] = 0;
        }
        return 1;
    });
}

int cmd_reloadfiles(const monitor_request* request, uint8_t*, uint8_t) {
    const monitor_hooks& hooks = monitor_hooks_get();
    if (!hooks.plans_reload || !hooks.profiles_reload) return MONITOR_UNHANDLED;
    const uint8_t what = request->data[0];
    monitor_gui_lock();
    if (what == 0) {
        puts("Actualizo planes");
        hooks.plans_reload();
    } else if (what == 1) {
        puts("Actualizo multisiwtches scr");
        scr_reload();
    } else if (what == 2 || what == 3) {
        puts("Actualizo quality profiles");
        hooks.profiles_reload();
    }
    monitor_gui_unlock(true);
    fflush(stdout);
    return 0;
}

int cmd_savelog(const monitor_request*, uint8_t*, uint8_t) {
    const monitor_hooks& hooks = monitor_hooks_get();
    if (!hooks.save_log) return MONITOR_UNHANDLED;
    // A datalog that could not be written (a full data partition, say) is not acknowledged; a
    // screen that saves none (0) is, as it always was.
    const int saved = hooks.save_log("RLOG", 0);
    fflush(stdout);
    return saved == 1 || saved == 0 ? 0 : -1;
}
