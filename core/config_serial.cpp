// config: the file image of the configuration record (items framed like records).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/languages.h"
#include "core/serial.h"

namespace {

#define CFG_FIELD(name) offsetof(config_record, name)

constexpr uint8_t kSecretItem = 39;  // ftp_log_pass: kept out of every image

uint16_t get_u16(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}
uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

// The item frame at bytes: its value length, or -1 when it runs past size or its end mark is wrong.
int item_length(const uint8_t* bytes, size_t size) {
    return ser_frame_check(bytes, size);
}

// Checks one item for a reader: the frame, and a value length of exactly want bytes (0 any).
int item_check(const uint8_t* bytes, size_t size, size_t want, const char* reader) {
    int length = item_length(bytes, size);
    if (length < 0) {
        printf("%s: Error en marca de final\n", reader);
        return -1;
    }
    if (want != 0 && static_cast<size_t>(length) != want) {
        printf("%s: Error en longitud (%d!=%zu)\n", reader, length, want);
        return -1;
    }
    return length;
}

// A field of the record by its item's offset, which offsetof took from a field of type T: it is
// aligned for T.
template <typename T>
T& field_of(config_record* record, const config_item& item) {
    void* field = reinterpret_cast<uint8_t*>(record) + item.offset;
    return *static_cast<T*>(field);
}
template <typename T>
const T& field_of(const config_record* record, const config_item& item) {
    const void* field = reinterpret_cast<const uint8_t*>(record) + item.offset;
    return *static_cast<const T*>(field);
}

}  // namespace

const config_item config_item_table[kConfigItems + 1] = {
    {CFG_STRING, 64, CFG_FIELD(version), -1},         // 0
    {CFG_INT, 2, CFG_FIELD(start_screen), -1},        // 1
    {CFG_INT, 2, CFG_FIELD(ter_channel), -1},         // 2
    {CFG_U32, 4, CFG_FIELD(ter_frequency), -1},       // 3
    {CFG_INT, 2, CFG_FIELD(mode), 1},                 // 4
    {CFG_INT, 2, CFG_FIELD(lang), kLastLanguage},     // 5
    {CFG_INT, 2, CFG_FIELD(units), 2},                // 6
    {CFG_INT, 2, CFG_FIELD(spare7), -1},              // 7
    {CFG_INT, 2, CFG_FIELD(plan), -1},                // 8
    {CFG_INT, 2, CFG_FIELD(admode), 2},               // 9
    {CFG_INT, 2, CFG_FIELD(spare10), -1},             // 10
    {CFG_INT, 2, CFG_FIELD(qprofile), -1},            // 11
    {CFG_INT, 2, CFG_FIELD(bw), 2},                   // 12
    {CFG_INT, 2, CFG_FIELD(sr), 10},                  // 13
    {CFG_INT, 2, CFG_FIELD(sr_manual), -1},           // 14
    {CFG_INT, 2, CFG_FIELD(modulation), 7},           // 15
    {CFG_INT, 2, CFG_FIELD(standard), 2},             // 16
    {CFG_INT, 2, CFG_FIELD(dfe), 1},                  // 17
    {CFG_INT, 2, CFG_FIELD(inversion), 2},            // 18
    {CFG_INT, 2, CFG_FIELD(audio_carrier), 3},        // 19
    {CFG_INT, 2, CFG_FIELD(tpo_offset), -1},          // 20
    {CFG_INT, 2, CFG_FIELD(zoom_constellation), 4},   // 21
    {CFG_INT, 2, CFG_FIELD(dbdiv), 1},                // 22
    {CFG_INT, 2, CFG_FIELD(span), 7},                 // 23
    {CFG_INT, 2, CFG_FIELD(spect_reflev), 7},         // 24
    {CFG_INT, 2, CFG_FIELD(scan_span), 4},            // 25
    {CFG_INT, 2, CFG_FIELD(scan_digital), 1},         // 26
    {CFG_INT, 2, CFG_FIELD(channel_filter), 1},       // 27
    {CFG_INT, 2, CFG_FIELD(scan_reflev), 7},          // 28
    {CFG_INT, 2, CFG_FIELD(ip_mode), 1},              // 29
    {CFG_STRING, 20, CFG_FIELD(ip_address), -1},      // 30
    {CFG_STRING, 20, CFG_FIELD(gateway), -1},         // 31
    {CFG_STRING, 20, CFG_FIELD(dns), -1},             // 32
    {CFG_INT, 2, CFG_FIELD(autosuspend), -1},         // 33
    {CFG_INT, 2, CFG_FIELD(autopoweroff), -1},        // 34
    {CFG_INT, 2, CFG_FIELD(remote_logs), -1},         // 35
    {CFG_STRING, 64, CFG_FIELD(ftp_log_server), -1},  // 36
    {CFG_STRING, 64, CFG_FIELD(ftp_log_path), -1},    // 37
    {CFG_STRING, 64, CFG_FIELD(ftp_log_user), -1},    // 38
    {CFG_STRING, 64, CFG_FIELD(ftp_log_pass), -1},    // 39
    {CFG_STRING, 20, CFG_FIELD(netmask), -1},         // 40
    {CFG_INT, 2, CFG_FIELD(band), 1},                 // 41
    {CFG_INT, 2, CFG_FIELD(sat_plan), -1},            // 42
    {CFG_INT, 2, CFG_FIELD(sat_channel), -1},         // 43
    {CFG_U32, 4, CFG_FIELD(sat_frequency), -1},       // 44
    {CFG_INT, 2, CFG_FIELD(pol_filter), 4},           // 45
    {CFG_INT, 2, CFG_FIELD(sat_freq_display), 1},     // 46
    {CFG_INT, 2, CFG_FIELD(lnb_type), 4},             // 47
    {CFG_INT, 2, CFG_FIELD(volume), 10},              // 48
    {CFG_INT, 2, CFG_FIELD(scan_channels), 16},       // 49
    {CFG_HEX, 64, CFG_FIELD(scan_channel_list), -1},  // 50
    {CFG_INT, 2, CFG_FIELD(ter_network), 1},          // 51
    {CFG_INT, 2, CFG_FIELD(echo_units), 1},           // 52
    {CFG_INT, 2, CFG_FIELD(user_lo), -1},             // 53
    {CFG_INT, 2, CFG_FIELD(cable_standard), -1},      // 54
    {CFG_INT, 2, CFG_FIELD(aim_antenna), 3},          // 55
    {CFG_INT, 2, CFG_FIELD(analog_standard), 8},      // 56
    {CFG_INT, 2, CFG_FIELD(scr_standard), 2},         // 57
    {CFG_INT, 2, CFG_FIELD(scr_multiswitch), -1},     // 58
    {CFG_STRING, 16, CFG_FIELD(ter_plan_name), -1},   // 59
    {CFG_STRING, 16, CFG_FIELD(sat_plan_name), -1},   // 60
    {CFG_INT, 2, CFG_FIELD(restore_powering), 1},     // 61
    {CFG_INT, 2, CFG_FIELD(lnb_ter), 3},              // 62
    {CFG_INT, 2, CFG_FIELD(lnb_sat), 5},              // 63: 5 Auto, from the channel
    {CFG_INT, 2, CFG_FIELD(spectrum_cn), 1},          // 64
    {0, 0, 0, -1},
};

int serialize_config_value(int id, const config_record* record, uint8_t* buffer) {
    if (id < 0 || id >= kConfigItems) return 0;
    const config_item& item = config_item_table[id];
    uint8_t* value = buffer + 3;
    switch (item.datatype) {
        case CFG_INT:
            ser_put_u16(value, static_cast<uint16_t>(field_of<int32_t>(record, item)));
            break;
        case CFG_U32: {
            uint32_t v = field_of<uint32_t>(record, item);
            for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
        case CFG_STRING:
            if (id == kSecretItem)
                memset(value, 0, item.size);
            else
                ser_copy_string(&field_of<char>(record, item), item.size, value);
            break;
        case CFG_HEX:
            memcpy(value, &field_of<uint8_t>(record, item), item.size);
            break;
        default:
            printf("Error in serialize_config_value: bad datatype\n");
            return 0;
    }
    buffer[0] = static_cast<uint8_t>(id);
    ser_put_u16(buffer + 1, item.size);
    ser_put_u16(value + item.size, SER_END_MARK);
    return item.size + static_cast<int>(kSerFrameBytes);
}

int serialize_config(const config_record* record, uint8_t* buffer) {
    buffer[0] = SER_CONFIG_TYPE;
    int offset = 3;
    for (int id = 0; id < kConfigItems && config_item_table[id].size != 0; ++id)
        offset += serialize_config_value(id, record, buffer + offset);
    offset += serialize_u32_item(kConfigMagicItem, kConfigMagic, buffer + offset);
    ser_put_u16(buffer + 1, static_cast<uint16_t>(offset - 3));
    ser_put_u16(buffer + offset, SER_END_MARK);
    return offset + 2;
}

int deserialize_config_int(const uint8_t* bytes, size_t size, int32_t* field) {
    if (item_check(bytes, size, 2, "deserialize_config_int") < 0) return -1;
    *field = get_u16(bytes + 3);  // zero-extended: -1 reads back as 65535
    return 2 + static_cast<int>(kSerFrameBytes);
}

int deserialize_config_u32(const uint8_t* bytes, size_t size, uint32_t* field) {
    if (item_check(bytes, size, 4, "deserialize_config_u32") < 0) return -1;
    *field = get_u32(bytes + 3);
    return 4 + static_cast<int>(kSerFrameBytes);
}

int deserialize_config_string(const uint8_t* bytes, size_t size, char* field, size_t field_size) {
    int length = item_check(bytes, size, 0, "deserialize_config_string");
    if (length < 0) return -1;
    size_t n = 0;
    while (n < static_cast<size_t>(length) && n + 1 < field_size && bytes[3 + n] != 0) ++n;
    memcpy(field, bytes + 3, n);
    memset(field + n, 0, field_size - n);
    return length + static_cast<int>(kSerFrameBytes);
}

int deserialize_config_hex_string(const uint8_t* bytes, size_t size, uint8_t* field, size_t field_size) {
    int length = item_check(bytes, size, 0, "deserialize_config_hex_string");
    if (length < 0) return -1;
    memcpy(field, bytes + 3, std::min(static_cast<size_t>(length), field_size));
    return length + static_cast<int>(kSerFrameBytes);
}

int deserialize_config_value(const uint8_t* bytes, size_t size, config_record* record) {
    int length = item_length(bytes, size);
    const int id = bytes[0];
    if (id >= kConfigItems || (length >= 0 && config_item_table[id].datatype > CFG_HEX)) {
        if (length < 0) {
            printf("deserialize_config: Error en marca de final\n");
            return -1;
        }
        printf("Warning: unknown config data: %d %d:\n", id, length);
        return length + static_cast<int>(kSerFrameBytes);
    }
    const config_item& item = config_item_table[id];
    switch (item.datatype) {
        case CFG_INT: {
            int32_t value = 0;
            int n = deserialize_config_int(bytes, size, &value);
            if (n < 0) return -1;
            if (item.max >= 0 && value > item.max) {
                printf("Warning: config item %d out of range (%d), default kept\n", id, value);
            } else {
                field_of<int32_t>(record, item) = value;
            }
            return n;
        }
        case CFG_U32:
            return deserialize_config_u32(bytes, size, &field_of<uint32_t>(record, item));
        case CFG_STRING: {
            if (id != kSecretItem)
                return deserialize_config_string(bytes, size, &field_of<char>(record, item), item.size + 1u);
            char ignored[65];  // the password comes from provisioning only
            return deserialize_config_string(bytes, size, ignored, sizeof ignored);
        }
        default:
            return deserialize_config_hex_string(bytes, size, &field_of<uint8_t>(record, item), item.size);
    }
}

int deserialize_config(const uint8_t* bytes, size_t size, config_record* record) {
    if (size < kSerFrameBytes) {
        printf("deserialize_config: Error: registro truncado (%zu bytes)\n", size);
        return -1;
    }
    if (bytes[0] != SER_CONFIG_TYPE) {
        printf("Error en marca de tipo (%d!=%d)\n", bytes[0], SER_CONFIG_TYPE);
        return -1;
    }
    const int length = ser_frame_check(bytes, size);
    if (length < 0) {
        printf("deserialize_config: Error en marca de final\n");
        return -1;
    }
    config_record scratch = *record;
    const size_t end = 3 + static_cast<size_t>(length);
    size_t offset = 3;
    while (offset < end) {
        const uint8_t* item = bytes + offset;
        const size_t room = end - offset;
        if (item[0] == kConfigMagicItem) {
            uint32_t magic = 0;
            if (deserialize_config_u32(item, room, &magic) < 0) return -1;
            scratch.config_magic_code = magic;
            if (magic != kConfigMagic) {
                printf("deserialize_config: bad magic code found (0x%X!=0x%X)\n", magic, kConfigMagic);
                return -1;
            }
            *record = scratch;
            return length + static_cast<int>(kSerFrameBytes);
        }
        int n = deserialize_config_value(item, room, &scratch);
        if (n < 0) return -1;
        offset += static_cast<size_t>(n);
    }
    printf("deserialize_config: magic not found\n");
    return -1;
}
