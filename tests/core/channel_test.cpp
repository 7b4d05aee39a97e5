// The live-measurement clears and copy of the channel record: each reaches exactly its fields, with
// the values that the screens, the datalogs and the level ranging then read.
#include "core/channel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace {

struct field_span {
    const char* name;
    size_t offset, size;
};

#define FIELD(f) \
    { #f, offsetof(channel_record, f), sizeof(channel_record::f) }
// Every field of the record, identity and measurements.
const field_span kFields[] = {
    FIELD(id),
    FIELD(frequency),
    FIELD(bandwidth),
    FIELD(satellite),
    FIELD(polarisation),
    FIELD(rf_path),
    FIELD(name),
    FIELD(plan_name),
    FIELD(video_offset),
    FIELD(skip),
    FIELD(level_offset),
    FIELD(kind),
    FIELD(level),
    FIELD(raw_level),
    FIELD(cn),
    FIELD(noise_level),
    FIELD(dvbc_ber),
    FIELD(cber),
    FIELD(isdbt_cber),
    FIELD(vber),
    FIELD(isdbt_vber),
    FIELD(echoes),
    FIELD(ldpc_ber),
    FIELD(bch_ber),
    FIELD(j83b_ber1),
    FIELD(j83b_ber2),
    FIELD(mer),
    FIELD(link_margin),
    FIELD(spare_measure),
    FIELD(symbol_rate),
    FIELD(lock),
    FIELD(constellation),
    FIELD(isdbt_constellation),
    FIELD(code_rate),
    FIELD(isdbt_code_rate),
    FIELD(standard),
    FIELD(rotated),
    FIELD(packets_a),
    FIELD(errored_packets),
    FIELD(packets_b),
    FIELD(network_name),
    FIELD(orbital_position),
    FIELD(fft_mode),
    FIELD(guard_interval),
    FIELD(guard_duration),
    FIELD(cell_id),
    FIELD(frequency_offset),
    FIELD(analog_level),
    FIELD(raw_analog_level),
    FIELD(audio_level),
    FIELD(analog_cn),
    FIELD(va),
    FIELD(reserved1),
    FIELD(temperature),
    FIELD(spectrum_word),
    FIELD(audio_offset),
    FIELD(attenuator),
    FIELD(reserved2),
    FIELD(reserved3),
    FIELD(agc_index),
    FIELD(adc_clip),
    FIELD(attenuator_hold),
    FIELD(sat_gain_step),
    FIELD(reserved4),
    FIELD(settling),
    FIELD(reserved5),
};
#undef FIELD

// A record whose every byte is the given one.
channel_record filled(unsigned char byte) {
    channel_record c;
    std::memset(&c, byte, sizeof c);
    return c;
}

// The names of the fields whose bytes differ between a and b.
std::set<std::string> changed(const channel_record& a, const channel_record& b) {
    std::set<std::string> names;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    for (const field_span& f : kFields)
        if (std::memcmp(pa + f.offset, pb + f.offset, f.size) != 0) names.insert(f.name);
    return names;
}

struct clear_case {
    channel_clear_kind clear;
    std::set<std::string> fields;
};

// Each clear changes exactly its fields: a field that one clear misses, or that leaks into another,
// is named.
TEST(ChannelLiveClear, EachClearTakesExactlyItsFields) {
    const clear_case cases[] = {
        {CHANNEL_CLEAR_TUNING,
         {"cber", "j83b_ber1", "j83b_ber2", "mer", "link_margin", "symbol_rate", "lock", "constellation",
          "packets_a", "errored_packets", "packets_b", "network_name", "orbital_position"}},
        {CHANNEL_CLEAR_MEASURE,
         {"dvbc_ber", "cber", "isdbt_cber", "vber", "isdbt_vber", "ldpc_ber", "bch_ber", "j83b_ber1",
          "j83b_ber2", "mer", "link_margin", "lock", "errored_packets", "network_name", "orbital_position",
          "guard_duration", "agc_index"}},
        {CHANNEL_CLEAR_PLAN,
         {"kind", "level", "cn", "mer", "lock", "analog_level", "analog_cn", "symbol_rate", "constellation"}},
        {CHANNEL_CLEAR_UNMEASURED_LEVELS, {"level", "cn", "analog_level", "audio_level", "analog_cn", "va"}},
        {CHANNEL_CLEAR_UNMEASURED_DEMODULATOR,
         {"dvbc_ber", "cber", "isdbt_cber", "vber", "isdbt_vber", "ldpc_ber", "bch_ber", "j83b_ber1",
          "j83b_ber2", "mer", "link_margin", "symbol_rate", "lock", "constellation", "standard",
          "errored_packets", "network_name", "orbital_position"}},
    };
    for (const clear_case& k : cases) {
        const channel_record before = filled(0x5A);
        channel_record after = before;
        channel_live_clear(after, k.clear);
        EXPECT_EQ(changed(before, after), k.fields) << "clear " << k.clear;
    }
}

TEST(ChannelLiveClear, ClearedValuesAreWhatTheReadersTakeForUnknown) {
    channel_record c = filled(0x5A);
    c.satellite = CHANNEL_SATELLITE;
    channel_live_clear(c, CHANNEL_CLEAR_TUNING);
    EXPECT_EQ(c.constellation, CONSTELLATION_UNKNOWN);
    EXPECT_EQ(c.symbol_rate, 0);
    EXPECT_EQ(c.orbital_position, kOrbitalUnknown);
    EXPECT_EQ(c.network_name[0], '\0');
    EXPECT_EQ(c.lock, 0u);

    c = filled(0x5A);
    c.satellite = CHANNEL_SATELLITE;
    channel_live_clear(c, CHANNEL_CLEAR_MEASURE);
    EXPECT_EQ(c.guard_duration, 156);
    EXPECT_EQ(c.agc_index, 64u);
    for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(c.isdbt_vber[layer] | c.isdbt_cber[layer], 0);
    c.satellite = CHANNEL_TERRESTRIAL;
    channel_live_clear(c, CHANNEL_CLEAR_MEASURE);
    EXPECT_EQ(c.agc_index, 16u);

    c = filled(0x5A);
    channel_live_clear(c, CHANNEL_CLEAR_PLAN);
    EXPECT_EQ(c.kind, CHANNEL_KIND_UNCLASSIFIED);
    EXPECT_EQ(c.symbol_rate, -1);
    EXPECT_EQ(c.constellation, CONSTELLATION_UNKNOWN);
}

// Another channel tuned holds none of the values measured on the channel before: the spectrum's
// read as not measured, the demodulator's as the measurement reset leaves them. The same frequency
// set again keeps them all.
TEST(ChannelUnmeasured, AnotherFrequencyHoldsNoValueOfTheChannelBefore) {
    channel_record c = filled(0x5A);
    c.frequency = 474000000;
    const channel_record measured = c;
    channel_set_frequency(c, 474000000);
    EXPECT_TRUE(changed(measured, c).empty()) << "the same channel set again";
    channel_set_frequency(c, 546000000);
    for (int32_t value : {c.level, c.cn, c.analog_level, c.audio_level, c.analog_cn, c.va})
        EXPECT_EQ(value, kLevelUnmeasured);
    for (int32_t value : {c.mer, c.link_margin, c.cber, c.vber, c.ldpc_ber, c.bch_ber, c.dvbc_ber,
                          c.j83b_ber1, c.j83b_ber2, c.errored_packets})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(c.lock, 0u);
    // The standard is the new channel's lock's to name: none until then.
    EXPECT_EQ(c.standard, kStandardNotLocked);
    EXPECT_EQ(c.network_name[0], '\0');
    EXPECT_EQ(c.orbital_position, kOrbitalUnknown);
    // The gain state and the ranging stay, for the passes that measure the new channel.
    EXPECT_EQ(c.agc_index, measured.agc_index);
    EXPECT_EQ(c.attenuator, measured.attenuator);
}

// The copy takes the demodulator cycle's results and nothing else: the identity, the spectrum's
// levels, the lock and the ranging state stay the record's own.
TEST(ChannelLiveCopy, TakesTheDemodulatorsResultsOnly) {
    const channel_record from = filled(0x11);
    const channel_record before = filled(0x77);
    channel_record to = before;
    channel_copy_demodulator(to, from);
    const std::set<std::string> copied = {"dvbc_ber",        "cber",
                                          "isdbt_cber",      "vber",
                                          "isdbt_vber",      "ldpc_ber",
                                          "bch_ber",         "j83b_ber1",
                                          "j83b_ber2",       "mer",
                                          "link_margin",     "symbol_rate",
                                          "constellation",   "isdbt_constellation",
                                          "code_rate",       "isdbt_code_rate",
                                          "standard",        "rotated",
                                          "errored_packets", "fft_mode",
                                          "guard_interval",  "guard_duration",
                                          "cell_id",         "frequency_offset"};
    EXPECT_EQ(changed(before, to), copied);
    EXPECT_TRUE(changed(from, to).size() + copied.size() == std::size(kFields)) << "a field copied in part";
}

}  // namespace
