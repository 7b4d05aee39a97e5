// factory: factory data in the two flash partitions and the service-mode switch.
#include "core/factory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/factory_text.h"
#include "core/rootfs_guard.h"
#include "core/threads.h"
#include "core/utils.h"
#include "platform/platform.h"

int factory_mode = 0;
int debug_mode[2] = {0, 0};

namespace {

constexpr int kSlotText = 16;
constexpr int kSlotNumber = 16;  // offset of the number byte within a slot
constexpr int kMacBytes = 6;
constexpr int kRefBytes = 16;

factory_password_fn g_password_hook = nullptr;

// Offset of the text slot of kind in /dev/mtdblock2, or -1.
long slot_offset(int kind) {
    switch (kind) {
        case 0:
            return 0;
        case 6:
            return 32;
        case 1:
            return 64;
        case 2:
            return 96;
        case 3:
            return 128;
        case 5:
            return 160;
        default:
            return -1;
    }
}

int read_at(const char* path, void* buffer, size_t length, long offset) {
    int n = file_read_at(path, buffer, length, offset);
    return n == static_cast<int>(length) ? n : -1;
}

// 1 when the whole buffer was written, 0 when nothing was, -1 when the device could not be opened.
int write_at(const char* path, const void* buffer, size_t length, long offset) {
    int n = file_write_at(path, buffer, length, offset);
    if (n < 0) return -1;
    return n == static_cast<int>(length) ? 1 : 0;
}

int read_byte(long offset) {
    uint8_t b = 0;
    return read_at(kFactoryDataPath, &b, 1, offset) < 0 ? -1 : b;
}

int write_byte(long offset, uint8_t value) {
    return write_at(kFactoryDataPath, &value, 1, offset);
}

bool slot_erased(int kind) {
    uint8_t first = 0;
    return read_at(kFactoryIdentityPath, &first, 1, slot_offset(kind)) == 1 && first == 0xFF;
}

// Creates or removes the marker file; true on success.
bool marker_set(bool on) {
    if (!on) return plat_unlink(kDebugMarkerPath) == 0 || errno == ENOENT;
    int fd = plat_open(kDebugMarkerPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    plat_close(fd);
    return true;
}

}  // namespace

int factory_text_read(uint8_t* buffer, int kind) {
    if (kind == kFactoryKindMac) return factory_mac_read(buffer);
    if (kind == kFactoryKindModel) return config_get_ref(buffer);
    long offset = slot_offset(kind);
    if (offset < 0) return -1;
    uint8_t text[kSlotText];
    if (read_at(kFactoryIdentityPath, text, kSlotText, offset) < 0) return -1;
    memcpy(buffer, text, kSlotText);
    return kSlotText;
}

int factory_text_write(const char* text, int kind) {
    if (kind != kFactoryKindMac && kind != kFactoryKindModel && slot_offset(kind) < 0) return -1;
    uint8_t name[kSlotText];
    uint8_t number = 0xFF;
    // The MAC and the model reference carry no number: only the slots check it.
    if (!factory_text_split(text, name, &number) && kind != kFactoryKindMac && kind != kFactoryKindModel)
        return -1;
    if (kind == kFactoryKindMac)
        return write_at(kFactoryDataPath, name, kMacBytes, kFactoryMacOffset) == 1 ? 1 : 0;
    if (kind == kFactoryKindModel) return config_set_ref(name) == 1 ? 1 : 0;
    long offset = slot_offset(kind);
    if (write_at(kFactoryIdentityPath, name, kSlotText, offset) != 1) return 0;
    return write_at(kFactoryIdentityPath, &number, 1, offset + kSlotNumber) == 1 ? 1 : 0;
}

int factory_serial_read(uint8_t* buffer) {
    uint8_t serial[kSlotText];
    if (factory_text_read(serial, 0) < 0) return -1;
    if (serial[0] == 0xFF && factory_text_read(serial, 6) < 0) return -1;
    memcpy(buffer, serial, kSlotText);
    return kSlotText;
}

int factory_serial_write_empty(const char* text) {
    uint8_t name[kSlotText] = {};
    memcpy(name, text, strnlen(text, kSlotText));
    int kind;
    if (slot_erased(6)) {
        printf("Grabo Premontado : %s\n", text);
        kind = 6;
    } else if (slot_erased(0)) {
        printf("Grabo Acabado : %s\n", text);
        kind = 0;
    } else {
        return 0;
    }
    return write_at(kFactoryIdentityPath, name, kSlotText, slot_offset(kind)) == 1 ? 1 : -1;
}

int factory_mac_read(uint8_t mac[6]) {
    return read_at(kFactoryDataPath, mac, kMacBytes, kFactoryMacOffset);
}

int factory_mac_write(const uint8_t mac[6]) {
    return write_at(kFactoryDataPath, mac, kMacBytes, kFactoryMacOffset) == 1 ? 1 : -1;
}

int config_get_ref(uint8_t ref[16]) {
    return read_at(kFactoryDataPath, ref, kRefBytes, kFactoryRefOffset);
}

int config_set_ref(const uint8_t ref[16]) {
    printf("config_set_ref %.16s\n", reinterpret_cast<const char*>(ref));
    return write_at(kFactoryDataPath, ref, kRefBytes, kFactoryRefOffset) == 1 ? 1 : -1;
}

int factory_zone_read() {
    int b = read_byte(kFactoryZoneOffset);
    return b < 0 ? -1 : static_cast<int8_t>(b);
}

int factory_zone_write(uint8_t zone) {
    return write_byte(kFactoryZoneOffset, zone) == 1 ? 1 : -1;
}

int factory_lang_read() {
    int b = read_byte(kFactoryLangOffset);
    return b < 0 ? -1 : static_cast<int8_t>(b);
}

int factory_lang_write(uint8_t lang) {
    return write_byte(kFactoryLangOffset, lang) == 1 ? 1 : -1;
}

int factory_mode_read() {
    return read_byte(kFactoryModeOffset) == 1 ? 1 : 0;
}

int factory_flag19_read() {
    int b = read_byte(kFactoryFlag19Offset);
    return b < 0 ? -1 : (b == 1 ? 1 : 0);
}

int factory_flag19_write(uint8_t value) {
    return write_byte(kFactoryFlag19Offset, value) == 1 ? 1 : -1;
}

int keypad_hwver_write(uint16_t version) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
    return write_at(kFactoryDataPath, bytes, 2, kFactoryHwverOffset) == 1 ? 1 : -1;
}

bool is_debug_mode() {
    return file_exist(kDebugMarkerPath);
}

void factory_set_password_hook(factory_password_fn fn) {
    g_password_hook = fn;
}

int set_debug_mode(int on) {
    const bool service = on != 0;
    const bool had_marker = is_debug_mode();
    {
        rootfs_writable root;
        if (!marker_set(service)) {
            printf("set_debug_mode: no se pudo %s %s\n", service ? "crear" : "borrar", kDebugMarkerPath);
            return -1;
        }
        if (write_byte(kFactoryModeOffset, service ? 1 : 0) != 1) {
            printf("set_debug_mode: error escribiendo el modo en %s\n", kFactoryDataPath);
            marker_set(had_marker);  // marker and flash byte stay as they were
            return -1;
        }
    }
    if (!g_password_hook)
        printf("set_debug_mode: root password not changed (no provisioning attached)\n");
    else if (g_password_hook(service ? 1 : 0) != 0)
        printf("set_debug_mode: root password change failed\n");
    if (service) {
        snprintf(config.ter_plan_name, sizeof config.ter_plan_name, "%s", "CCIR");
        snprintf(config.sat_plan_name, sizeof config.sat_plan_name, "%s", "Astra19");
        config_select_plans_by_name(&config);
    }
    debug_mode[0] = debug_mode[1] = service ? 1 : 0;
    flag_set(factory_mode, service ? 1 : 0);
    return 1;
}
