// plan_record: one loaded channel plan (terrestrial or satellite) with its channel array.
#pragma once

#include <cstddef>
#include <cstdint>

struct channel_record;

// flags: the only bit in use marks a satellite plan.
constexpr uint16_t PLAN_FLAG_SATELLITE = 0x02;
// band: the satellite band index; 255 while it is not known.
constexpr uint8_t PLAN_BAND_KU = 0;
constexpr uint8_t PLAN_BAND_C = 1;
constexpr uint8_t PLAN_BAND_S = 2;
constexpr uint8_t PLAN_BAND_KA = 3;
constexpr uint8_t PLAN_BAND_OTHER = 4;
constexpr uint8_t PLAN_BAND_UNKNOWN = 0xFF;

constexpr int PLAN_NAME_SIZE = 28;     // at most 27 bytes of UTF-8 and a terminator
constexpr int PLAN_ORBITAL_SIZE = 10;  // "19.2E", four blanks for position 0, "" when absent

struct plan_record {
    uint8_t id;                       // factory plans: index in their list; user plans: 50 + n
    char name[PLAN_NAME_SIZE];        // always terminated
    uint16_t channel_count;           // entries of channels
    uint16_t flags;                   // PLAN_FLAG_SATELLITE; other bits zero
    char orbital[PLAN_ORBITAL_SIZE];  // orbital position of a satellite plan as text
    channel_record* channels;         // channel_count records, owned by the plan
    uint8_t class_count;              // polarisation classes holding at least one channel
    uint8_t band;                     // PLAN_BAND_*
    uint8_t circular;                 // 1: circular polarisation
    uint8_t class_counts[4];          // channels per polarisation class 0..3
};

// True for a satellite plan.
inline bool plan_is_satellite(const plan_record& plan) {
    return (plan.flags & PLAN_FLAG_SATELLITE) != 0;
}

// A zero-filled array of count channel records for a plan; any thread.
channel_record* plan_channels_new(size_t count);
// Frees an array made by plan_channels_new (null is fine); any thread.
void plan_channels_free(channel_record* channels);
