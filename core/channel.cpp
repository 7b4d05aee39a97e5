// channel: the program-wide channel record instances.
#include "core/channel.h"

#include <cstring>

channel_record current_channel;
channel_record last_sat_channel;
channel_record last_ter_channel;

namespace {

struct instances_at_start {
    instances_at_start() { channel_instances_reset(); }
} const g_start;

}  // namespace

void channel_instances_reset() {
    current_channel = channel_record{};
    current_channel.id = 119;
    current_channel.frequency = 786000;
    std::strcpy(current_channel.name, "CH119");
    std::strcpy(current_channel.plan_name, "CCIR");
    current_channel.kind = CHANNEL_KIND_DIGITAL;
    current_channel.symbol_rate = -1;
    current_channel.constellation = -1;

    last_sat_channel = channel_record{};
    last_sat_channel.frequency = 11000000;
    last_sat_channel.satellite = CHANNEL_SATELLITE;

    last_ter_channel = channel_record{};
    last_ter_channel.frequency = 786000;
}

void channel_copy_levels(channel_record& to, const channel_record& from) {
    to.bandwidth = from.bandwidth;
    to.rf_path = from.rf_path;
    to.level_offset = from.level_offset;
    to.kind = from.kind;
    to.level = from.level;
    to.raw_level = from.raw_level;
    to.cn = from.cn;
    to.noise_level = from.noise_level;
    to.echoes = from.echoes;
    to.analog_level = from.analog_level;
    to.raw_analog_level = from.raw_analog_level;
    to.audio_level = from.audio_level;
    to.analog_cn = from.analog_cn;
    to.va = from.va;
    to.spectrum_word = from.spectrum_word;
    to.audio_offset = from.audio_offset;
    to.attenuator = from.attenuator;
    to.agc_index = from.agc_index;
    to.adc_clip = from.adc_clip;
    to.attenuator_hold = from.attenuator_hold;
    to.sat_gain_step = from.sat_gain_step;
    to.settling = from.settling;
}

bool channel_same_tuning(const channel_record& a, const channel_record& b) {
    return a.frequency == b.frequency && a.satellite == b.satellite && a.polarisation == b.polarisation;
}

void channel_copy_demodulator(channel_record& to, const channel_record& from) {
    to.standard = from.standard;
    to.constellation = from.constellation;
    to.code_rate = from.code_rate;
    to.fft_mode = from.fft_mode;
    to.guard_interval = from.guard_interval;
    to.guard_duration = from.guard_duration;
    to.cell_id = from.cell_id;
    to.rotated = from.rotated;
    to.symbol_rate = from.symbol_rate;
    for (int layer = 0; layer < 3; ++layer) {
        to.isdbt_constellation[layer] = from.isdbt_constellation[layer];
        to.isdbt_code_rate[layer] = from.isdbt_code_rate[layer];
        to.isdbt_cber[layer] = from.isdbt_cber[layer];
        to.isdbt_vber[layer] = from.isdbt_vber[layer];
    }
    to.mer = from.mer;
    to.link_margin = from.link_margin;
    to.cber = from.cber;
    to.vber = from.vber;
    to.ldpc_ber = from.ldpc_ber;
    to.bch_ber = from.bch_ber;
    to.dvbc_ber = from.dvbc_ber;
    to.j83b_ber1 = from.j83b_ber1;
    to.j83b_ber2 = from.j83b_ber2;
    to.errored_packets = from.errored_packets;
    to.frequency_offset = from.frequency_offset;
}
