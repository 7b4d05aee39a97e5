// serial: the record serialiser.
#include "core/serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/languages.h"

namespace {

// ---- little-endian fields ----

void put_u32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}
void put_i32(uint8_t* out, int32_t value) {
    put_u32(out, static_cast<uint32_t>(value));
}
int32_t get_i32(const uint8_t* in) {
    return static_cast<int32_t>(get_u32(in));
}
uint16_t get_u16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}

// Copies a text field of width bytes up to its first zero byte into a destination of dest_size
// bytes, always terminated (at most dest_size - 1 characters are kept).
void get_text(const uint8_t* in, size_t width, char* dest, size_t dest_size) {
    size_t n = 0;
    size_t limit = std::min(width, dest_size - 1);
    while (n < limit && in[n] != 0) ++n;
    std::memcpy(dest, in, n);
    std::memset(dest + n, 0, dest_size - n);
}

// Writes the frame around a payload already at out + 3; the whole length.
int close_frame(uint8_t type, size_t payload, uint8_t* out) {
    out[0] = type;
    ser_put_u16(out + 1, static_cast<uint16_t>(payload));
    ser_put_u16(out + 3 + payload, SER_END_MARK);
    return static_cast<int>(payload + kSerFrameBytes);
}

// The frame of one fixed-length record: the payload, or nullptr (message printed) when the type,
// the length or the end mark is wrong or the frame runs past the bytes given.
const uint8_t* open_frame(const uint8_t* in, size_t size, uint8_t type, size_t payload,
                          const char* type_error) {
    if (size < kSerFrameBytes) {
        printf("Error: registro truncado (%zu bytes)\n", size);
        return nullptr;
    }
    if (in[0] != type) {
        if (type_error) printf(type_error, in[0]);
        return nullptr;
    }
    int length = ser_frame_check(in, size);
    if (length < 0) {
        printf("Error en marca de final\n");
        return nullptr;
    }
    if (static_cast<size_t>(length) != payload) {
        printf("Error en longitud de registro (%d!=%zu)\n", length, payload);
        return nullptr;
    }
    return in + 3;
}

// Profile mark positions in the order the record carries them: for DVB-T2 and DVB-S2 the link
// margin comes before the two bit error ratios.
constexpr int kProfileMarkOrder[kProfileMarks] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 11, 12, 14,
                                                  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 29, 27, 28};

int language_index(int lang) {
    return language_or_english(lang);
}

// The 17 measurement words of the measures record after its kind byte, in record order; the lock
// (unsigned), the constellation and the standard (codes) have no plain signed field and are read apart.
constexpr size_t kLockWord = 8, kConstellationWord = 9, kStandardWord = 10;
constexpr int32_t channel_record::*kMeasureWords[] = {
    &channel_record::level,         &channel_record::cn,          &channel_record::cber,
    &channel_record::j83b_ber1,     &channel_record::j83b_ber2,   &channel_record::mer,
    &channel_record::spare_measure, &channel_record::symbol_rate, nullptr /* lock */,
    nullptr /* constellation */,    nullptr /* standard */,       &channel_record::analog_level,
    &channel_record::audio_level,   &channel_record::analog_cn,   &channel_record::va,
    &channel_record::temperature,   &channel_record::audio_offset};
static_assert(1 + 4 * std::size(kMeasureWords) == kSerMeasuresPayload);
static_assert(!kMeasureWords[kLockWord] && !kMeasureWords[kConstellationWord] &&
              !kMeasureWords[kStandardWord]);

}  // namespace

// ---- byte helpers ----

int ser_put_u16(uint8_t* out, uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    return 2;
}

int ser_get_u16(const uint8_t* in, uint16_t* value) {
    *value = get_u16(in);
    return 2;
}

int ser_copy_string(const char* source, size_t n, uint8_t* destination) {
    std::memset(destination, 0, n);
    for (size_t i = 0; i < n && source[i] != 0; ++i) destination[i] = static_cast<uint8_t>(source[i]);
    return static_cast<int>(n);
}

int ser_frame_check(const uint8_t* in, size_t size) {
    if (size < kSerFrameBytes) return -1;
    size_t length = get_u16(in + 1);
    if (length + kSerFrameBytes > size) return -1;
    if (get_u16(in + 3 + length) != SER_END_MARK) return -1;
    return static_cast<int>(length);
}

// ---- writers ----

int serialize_plan_header(const ser_plan_header* header, uint8_t* out) {
    uint8_t* p = out + 3;
    p[0] = header->kind;
    ser_copy_string(header->name, 11, p + 1);
    ser_put_u16(p + 12, header->count);
    ser_put_u16(p + 14, header->second);
    return close_frame(SER_PLAN_TYPE, kSerPlanPayload, out);
}

int serialize_channel(const channel_record* channel, uint8_t* out) {
    uint8_t* p = out + 3;
    ser_put_u16(p, channel->id);
    put_u32(p + 2, channel->frequency);
    put_u32(p + 6, channel->bandwidth);
    ser_copy_string(channel->name, sizeof channel->name, p + 10);
    ser_copy_string(channel->plan_name, 11, p + 21);
    put_u32(p + 32, channel->video_offset);
    put_u32(p + 36, channel->satellite);
    put_u32(p + 40, channel->polarisation);
    return close_frame(SER_CHANNEL_TYPE, kSerChannelPayload, out);
}

int serialize_measures(const channel_record* channel, uint8_t* out) {
    uint8_t* p = out + 3;
    p[0] = channel->kind;
    uint8_t* word = p + 1;
    for (size_t i = 0; i < std::size(kMeasureWords); ++i, word += 4) {
        if (i == kLockWord)
            put_u32(word, channel->lock);
        else if (i == kConstellationWord)
            put_u32(word, static_cast<uint32_t>(code_value(channel->constellation)));
        else if (i == kStandardWord)
            put_u32(word, static_cast<uint32_t>(code_value(channel->standard)));
        else
            put_u32(word, static_cast<uint32_t>(channel->*kMeasureWords[i]));
    }
    return close_frame(SER_MEASURES_TYPE, kSerMeasuresPayload, out);
}

int serialize_channel_measures(const channel_record* channel, uint8_t* out) {
    int n = serialize_channel(channel, out);
    return n + serialize_measures(channel, out + n);
}

int serialize_qmark(const quality_mark* mark, uint8_t* out) {
    put_i32(out + 3, mark->min);
    put_i32(out + 7, mark->max);
    put_i32(out + 11, mark->th_min);
    return close_frame(SER_QMARK_TYPE, kSerQmarkPayload, out);
}

int serialize_profile(const quality_profile* profile, int lang, uint8_t* out) {
    const int l = language_index(lang);
    uint8_t* p = out + 3;
    put_i32(p, profile->id);
    ser_copy_string(profile->names[l], sizeof profile->names[l], p + 4);
    ser_copy_string(profile->icons[l], sizeof profile->icons[l], p + 32);
    put_i32(p + 42, profile->version);
    put_i32(p + 46, profile->units);
    uint8_t* item = p + 50;
    for (int position : kProfileMarkOrder) item += serialize_qmark(&profile->marks[position], item);
    return close_frame(SER_PROFILE_TYPE, kSerProfilePayload, out);
}

int serialize_lnb(const lnb_state* lnb, uint8_t* out) {
    uint8_t* p = out + 3;
    p[0] = lnb->mode;
    ser_put_u16(p + 1, lnb->set_voltage);
    p[3] = lnb->tone;
    ser_put_u16(p + 4, lnb->measured_voltage);
    ser_put_u16(p + 6, lnb->measured_current);
    p[8] = lnb->spare;
    put_u32(p + 9, lnb->start_check);
    return close_frame(SER_LNB_TYPE, kSerLnbPayload, out);
}

int serialize_u16_item(uint8_t type, uint16_t value, uint8_t* out) {
    ser_put_u16(out + 3, value);
    return close_frame(type, 2, out);
}

int serialize_u32_item(uint8_t type, uint32_t value, uint8_t* out) {
    put_u32(out + 3, value);
    return close_frame(type, 4, out);
}

// ---- readers ----

int deserialize_plan_header(const uint8_t* in, size_t size, ser_plan_header* header) {
    const uint8_t* p = open_frame(in, size, SER_PLAN_TYPE, kSerPlanPayload, nullptr);
    if (!p) return -1;
    header->kind = p[0];
    get_text(p + 1, 11, header->name, sizeof header->name);
    header->count = get_u16(p + 12);
    header->second = get_u16(p + 14);
    return static_cast<int>(kSerPlanPayload + kSerFrameBytes);
}

int deserialize_channel(const uint8_t* in, size_t size, channel_record* channel) {
    const uint8_t* p = open_frame(in, size, SER_CHANNEL_TYPE, kSerChannelPayload, nullptr);
    if (!p) return -1;
    channel->id = get_u16(p);
    channel->frequency = get_u32(p + 2);
    channel->bandwidth = get_u32(p + 6);
    get_text(p + 10, 11, channel->name, sizeof channel->name);
    get_text(p + 21, 11, channel->plan_name, sizeof channel->plan_name);
    channel->video_offset = get_u32(p + 32);
    return static_cast<int>(kSerChannelPayload + kSerFrameBytes);
}

int deserialize_measures(const uint8_t* in, size_t size, channel_record* channel) {
    const uint8_t* p = open_frame(in, size, SER_MEASURES_TYPE, kSerMeasuresPayload, nullptr);
    if (!p) return -1;
    channel->kind = code_from<channel_kind_code>(p[0]);
    const uint8_t* word = p + 1;
    for (size_t i = 0; i < std::size(kMeasureWords); ++i, word += 4) {
        if (i == kLockWord)
            channel->lock = get_u32(word);
        else if (i == kConstellationWord)
            channel->constellation = code_from<channel_constellation_code>(get_i32(word));
        else if (i == kStandardWord)
            channel->standard = code_from<channel_standard_code>(get_i32(word));
        else
            channel->*kMeasureWords[i] = get_i32(word);
    }
    return static_cast<int>(kSerMeasuresPayload + kSerFrameBytes);
}

int deserialize_channel_measures(const uint8_t* in, size_t size, channel_record* channel) {
    channel_record scratch = *channel;
    int first = deserialize_channel(in, size, &scratch);
    if (first < 0) {
        printf("Error deserializando channel\n");
        return -1;
    }
    int second = deserialize_measures(in + first, size - static_cast<size_t>(first), &scratch);
    if (second < 0) {
        printf("Error deserializando medidas\n");
        return -1;
    }
    *channel = scratch;
    return first + second;
}

int deserialize_qmark(const uint8_t* in, size_t size, quality_mark* mark) {
    const uint8_t* p =
        open_frame(in, size, SER_QMARK_TYPE, kSerQmarkPayload, "Error en tipo SER_QMARK_TYPE\n");
    if (!p) return -1;
    mark->min = get_i32(p);
    mark->max = get_i32(p + 4);
    mark->th_min = get_i32(p + 8);
    return static_cast<int>(kSerQmarkPayload + kSerFrameBytes);
}

int deserialize_profile(const uint8_t* in, size_t size, int lang, quality_profile* profile) {
    const uint8_t* p =
        open_frame(in, size, SER_PROFILE_TYPE, kSerProfilePayload, "Error en tipo SER_PROFILE_TYPE (0x%X)\n");
    if (!p) return -1;
    const int l = language_index(lang);
    quality_profile scratch = *profile;
    scratch.id = get_i32(p);
    get_text(p + 4, 28, scratch.names[l], sizeof scratch.names[l]);
    get_text(p + 32, 10, scratch.icons[l], sizeof scratch.icons[l]);
    scratch.version = get_i32(p + 42);
    scratch.units = get_i32(p + 46);
    const uint8_t* item = p + 50;
    const uint8_t* end = p + kSerProfilePayload;
    for (int position : kProfileMarkOrder) {
        int n = deserialize_qmark(item, static_cast<size_t>(end - item), &scratch.marks[position]);
        if (n < 0) return -1;
        item += n;
    }
    *profile = scratch;
    return static_cast<int>(kSerProfilePayload + kSerFrameBytes);
}

int deserialize_lnb(const uint8_t* in, size_t size, lnb_state* lnb) {
    const uint8_t* p = open_frame(in, size, SER_LNB_TYPE, kSerLnbPayload, nullptr);
    if (!p) return -1;
    lnb->mode = code_from<lnb_supply_mode>(p[0]);
    lnb->set_voltage = get_u16(p + 1);
    lnb->tone = p[3];
    lnb->measured_voltage = get_u16(p + 4);
    lnb->measured_current = get_u16(p + 6);
    lnb->spare = p[8];
    lnb->start_check = get_u32(p + 9);
    return static_cast<int>(kSerLnbPayload + kSerFrameBytes);
}
