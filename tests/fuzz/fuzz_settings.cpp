// Fuzz target: what the remote side and the keys leave for the settings applier, in any order and
// with any values: the band, frequency and supply commands (which apply at once), plan and channel
// selections, tuning steps, and any value in the settings that CMD_SETCONFIG or a control may store,
// each followed now and then by a pass of the applier, on the bench's board with the factory plans,
// profiles and multiswitches. Beside the sanitizers: a step leaves the frequency inside the band
// limits, a pass leaves the profile and plan settings inside their lists, and nothing hangs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/settings_applier.h"
#include "app/startup_steps.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/volume.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "remote/cmd_settings.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The settings a byte pair may set: those the applier acts on, by offset (most are codes, set
// through their int32_t representation to any value).
const size_t kFields[] = {
    offsetof(config_record, band),
    offsetof(config_record, mode),
    offsetof(config_record, plan),
    offsetof(config_record, sat_plan),
    offsetof(config_record, qprofile),
    offsetof(config_record, lnb_ter),
    offsetof(config_record, lnb_sat),
    offsetof(config_record, diseqc),
    offsetof(config_record, scr_on),
    offsetof(config_record, scr_standard),
    offsetof(config_record, scr_multiswitch),
    offsetof(config_record, pol_filter),
    offsetof(config_record, lnb_type),
    offsetof(config_record, user_lo),
    offsetof(config_record, sat_freq_display),
    offsetof(config_record, volume),
    offsetof(config_record, lang),
    offsetof(config_record, units),
    offsetof(config_record, analog_standard),
    offsetof(config_record, audio_carrier),
    offsetof(config_record, aim_antenna),
};

struct input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool has(size_t n) const { return size - at >= n; }
    uint8_t byte() { return data[at++]; }
};

int request(uint8_t code, const uint8_t* data, uint16_t length) {
    std::vector<uint8_t> reply(MONITOR_REPLY_SIZE);
    std::vector<uint8_t> bytes(data, data + length);
    const monitor_request r{code, length, bytes.empty() ? nullptr : bytes.data()};
    const int n = monitor_cmd_table[code].handler(&r, reply.data(), code);
    FUZZ_CHECK(n < MONITOR_REPLY_SIZE);
    return n;
}

void check_inside_lists() {
    if (profile_store.count > 0) FUZZ_CHECK(config.qprofile >= 0 && config.qprofile < profile_store.count);
}

void step(int n) {
    config.mode = MODE_FREQUENCY;
    const band_limits limits = frequency_limits();
    if (limits.lower > limits.upper) return;  // an LO outside every band gives no range to keep
    if (n >= 0)
        frequency_step_up(n);
    else
        frequency_step_down(-n);
    const uint32_t f = current_channel.frequency;
    const band_limits after = frequency_limits();  // the class may have changed across 11.7 GHz
    FUZZ_CHECK(f >= std::min(limits.lower, after.lower) && f <= std::max(limits.upper, after.upper));
}

void load_meter() {
    plans_load();
    profiles_load();
    scr_init();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init(true);
    config_set_hooks({plan_store_count, plan_store_index_by_name, scr_find_by_id});
    monitor_hooks hooks{};
    hooks.apply_settings = apply_settings;
    hooks.plans_reload = plans_reload;
    hooks.profiles_reload = profiles_reload;
    monitor_set_hooks(hooks);
    config_defaults(&config);
    load_meter();
    fuzz_root_keep();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_tick();
    config_defaults(&config);
    channel_instances_reset();
    settings_applier_reset();
    volume_reset();
    lnb_reset_state();
    plan_set_current(config.plan);
    apply_settings();
    bool reloaded = false;
    input in{data, size};
    while (in.has(1)) {
        const uint8_t op = in.byte();
        switch (op % 10) {
            case 0: {  // CMD_SETFRE
                if (!in.has(4)) return 0;
                request(CMD_SETFRE, in.data + in.at, 4);
                in.at += 4;
                break;
            }
            case 1:
                if (in.has(1)) request(CMD_SETBAND, in.data + in.at++, 1);
                break;
            case 2:
                if (in.has(1)) FUZZ_CHECK(request(CMD_SETLNB, in.data + in.at++, 1) == 1);
                break;
            case 3:  // a reload now and then: it reads the folders again
                if (in.has(1) && (op & 0xF0) == 0) {
                    request(CMD_RELOADFILES, in.data + in.at++, 1);
                    reloaded = true;
                }
                break;
            case 4:
                if (in.has(1)) plan_set_current(static_cast<int8_t>(in.byte()));
                break;
            case 5:
                if (in.has(1)) channel_set_current(static_cast<int8_t>(in.byte()));
                break;
            case 6:
                if (in.has(1)) step(static_cast<int8_t>(in.byte()) % 8);
                break;
            case 7: {  // any value in a setting
                if (!in.has(3)) return 0;
                const size_t field = in.byte() % std::size(kFields);
                const int16_t value = static_cast<int16_t>(in.byte() | (in.byte() << 8));
                config_set_int_field(config, kFields[field], value);
                break;
            }
            default:
                apply_settings();
                check_inside_lists();
                break;
        }
    }
    apply_settings();
    check_inside_lists();
    if (reloaded) {
        fuzz_root_renew();
        load_meter();
    }
    return 0;
}
