// config: the file image of the configuration record (items framed like records).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/config_settings.h"
#include "core/serial.h"

namespace {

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
// aligned for T. An int item's field is reached through int_field_get and int_field_set instead: it
// may be a code of an enum type, never accessed as an int32_t.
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

int32_t int_field_get(const config_record* record, const config_item& item) {
    return config_int_field(*record, item.offset);
}
void int_field_set(config_record* record, const config_item& item, int32_t value) {
    config_set_int_field(*record, item.offset, value);
}

}  // namespace

namespace {

// The file's items are the first rows of the settings table, one per identifier in order.
constexpr bool items_in_order() {
    for (int id = 0; id < kConfigItems; ++id)
        if (kConfigSettings[id].item != id) return false;
    for (size_t row = kConfigItems; row < kConfigSettingCount; ++row)
        if (kConfigSettings[row].item != kNotSaved) return false;
    return true;
}
static_assert(items_in_order(), "the settings table starts with the items 0..64 in order");

constexpr std::array<config_item, kConfigItems + 1> item_table() {
    std::array<config_item, kConfigItems + 1> table{};
    for (int id = 0; id < kConfigItems; ++id) {
        const config_setting& row = kConfigSettings[id];
        table[static_cast<size_t>(id)] = {row.datatype, row.size, row.offset, row.last};
    }
    table[kConfigItems] = {0, 0, 0, -1};
    return table;
}

}  // namespace

const std::array<config_item, kConfigItems + 1> config_item_table = item_table();

int serialize_config_value(int id, const config_record* record, uint8_t* buffer) {
    if (id < 0 || id >= kConfigItems) return 0;
    const config_item& item = config_item_table[id];
    uint8_t* value = buffer + 3;
    switch (item.datatype) {
        case CFG_INT:
            ser_put_u16(value, static_cast<uint16_t>(int_field_get(record, item)));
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
            if (!config_setting_legal(kConfigSettings[id], value)) {
                printf("Warning: config item %d out of range (%d), default kept\n", id, value);
            } else {
                int_field_set(record, item, value);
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
