// serial: the record serialiser. Fixed records to and from typed, length-prefixed little-endian
// records: [type][L, 2 bytes LE][L payload bytes][0xAC 0xFE]. Pure functions, any thread.
//
// Every reader is given the number of bytes it may look at. A record that is shorter than its
// frame, whose length disagrees with its type's payload, or whose end mark is missing is refused
// whole (-1) and the destination is left untouched; nothing beyond the bytes given is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/channel.h"
#include "core/lnb_state.h"
#include "core/quality_profile.h"

enum ser_type : uint8_t {
    SER_PLAN_TYPE = 0,
    SER_CHANNEL_TYPE = 1,
    SER_MEASURES_TYPE = 2,
    SER_PROFILE_TYPE = 3,
    SER_QMARK_TYPE = 4,
    SER_CONFIG_TYPE = 5,
    SER_LNB_TYPE = 6,
};

constexpr uint16_t SER_END_MARK = 0xFEAC;  // the bytes 0xAC 0xFE
constexpr size_t kSerFrameBytes = 5;       // type, length and end mark around the payload

// Payload lengths of the fixed record types.
constexpr size_t kSerPlanPayload = 16;
constexpr size_t kSerChannelPayload = 44;
constexpr size_t kSerMeasuresPayload = 69;
constexpr size_t kSerQmarkPayload = 12;
constexpr size_t kSerProfilePayload = 50 + 30 * (kSerQmarkPayload + kSerFrameBytes);
constexpr size_t kSerLnbPayload = 13;

// The legacy plan header (type 0).
struct ser_plan_header {
    uint8_t kind;     // plan id of the legacy file
    char name[12];    // 11 bytes of the file and a terminator
    uint16_t count;   // channel records that follow
    uint16_t second;  // flags word, stored and not interpreted
};

// ---- byte helpers ----
// Stores an unsigned 16-bit value little-endian; 2.
int ser_put_u16(uint8_t* out, uint16_t value);
// Reads an unsigned 16-bit little-endian value; 2.
int ser_get_u16(const uint8_t* in, uint16_t* value);
// Zero-fills n bytes and copies the source up to its terminator or n bytes; n.
int ser_copy_string(const char* source, size_t n, uint8_t* destination);

// ---- writers: the bytes written (the buffer must hold the whole record) ----
int serialize_plan_header(const ser_plan_header* header, uint8_t* out);       // 21
int serialize_channel(const channel_record* channel, uint8_t* out);           // 49
int serialize_measures(const channel_record* channel, uint8_t* out);          // 74
int serialize_channel_measures(const channel_record* channel, uint8_t* out);  // 123
// The profile with the names of one GUI language (of the language table; others take English).
int serialize_profile(const quality_profile* profile, int lang, uint8_t* out);  // 565
int serialize_qmark(const quality_mark* mark, uint8_t* out);                    // 17
int serialize_lnb(const lnb_state* lnb, uint8_t* out);                          // 18
int serialize_u16_item(uint8_t type, uint16_t value, uint8_t* out);             // 7
int serialize_u32_item(uint8_t type, uint32_t value, uint8_t* out);             // 9

// ---- readers: L + 5 (bytes consumed) or -1 ----
int deserialize_plan_header(const uint8_t* in, size_t size, ser_plan_header* header);
// Identity fields; the satellite flag and polarisation class are left to the plan store.
int deserialize_channel(const uint8_t* in, size_t size, channel_record* channel);
// The measurement fields of the measures record; every other field stays.
int deserialize_measures(const uint8_t* in, size_t size, channel_record* channel);
// A channel record followed by a measures record; the sum of both lengths.
int deserialize_channel_measures(const uint8_t* in, size_t size, channel_record* channel);
int deserialize_qmark(const uint8_t* in, size_t size, quality_mark* mark);
// Id, the name and icon of one GUI language (others take English), version, units and 30 marks.
int deserialize_profile(const uint8_t* in, size_t size, int lang, quality_profile* profile);
int deserialize_lnb(const uint8_t* in, size_t size, lnb_state* lnb);

// Checks the frame at in: enough bytes for the header, the payload and the end mark. The payload
// length, or -1 when the frame runs past size or the end mark is wrong (no message).
int ser_frame_check(const uint8_t* in, size_t size);
