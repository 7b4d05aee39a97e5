// factory: the identity and region data written at the factory into the two flash partitions,
// and the service-mode switch (the flash byte and the marker file /etc/default/debug together).
//
// Any thread may read or write single fields; each write is flushed to the device.
#pragma once

#include <cstdint>

constexpr const char* kFactoryIdentityPath = "/dev/mtdblock2";  // six 32-byte text slots
constexpr const char* kFactoryDataPath = "/dev/mtdblock3";      // MAC, versions, mode, region
constexpr const char* kDebugMarkerPath = "/etc/default/debug";

// Byte offsets of /dev/mtdblock3.
constexpr long kFactoryMacOffset = 0;      // 6 bytes
constexpr long kFactoryHwverOffset = 6;    // key pad hardware version, 16-bit LE
constexpr long kFactoryModeOffset = 16;    // 1 service mode, 0 normal
constexpr long kFactoryZoneOffset = 17;    // signed zone byte
constexpr long kFactoryFlag19Offset = 19;  // cleared by the factory reset
constexpr long kFactoryLangOffset = 20;    // 0xFF unset
// The model reference lives apart from the MAC and the key pad version it would overlap at 0.
constexpr long kFactoryRefOffset = 32;  // 16 bytes

// Service mode: set at start-up from the flash byte and by set_debug_mode.
extern int factory_mode;
// The two display flags (presence of the marker file at start-up; set by set_debug_mode).
extern int debug_mode[2];

// Text kinds 0, 1, 2, 3, 5, 6: the 16 text bytes of that slot of /dev/mtdblock2; 4: the 6 MAC
// bytes; 8: the 16-byte model reference. The bytes read, -1 for another kind or a failed read.
int factory_text_read(uint8_t* buffer, int kind);
// "NAME-NUMBER": the name (at most 16 bytes, zero-padded) and the decimal number 0..255 (0xFF
// when absent) into the slot of kind (4: the first 6 bytes of the name as MAC; 8: the model
// reference). 1 when written, 0 when a write transferred nothing, -1 for an unknown kind or a
// number that is not 0..255.
int factory_text_write(const char* text, int kind);
// The finished-meter serial, or the pre-assembly serial when the first is erased; 16 bytes or -1.
int factory_serial_read(uint8_t* buffer);
// Writes the text into the erased pre-assembly slot, else into the erased finished-meter slot;
// never overwrites a used slot. 1 written, 0 both used, -1 on a failed access.
int factory_serial_write_empty(const char* text);
int factory_mac_read(uint8_t mac[6]);
int factory_mac_write(const uint8_t mac[6]);
// The 16-byte model reference.
int config_get_ref(uint8_t ref[16]);
int config_set_ref(const uint8_t ref[16]);
// The zone byte as a signed value; -1 when it cannot be read.
int factory_zone_read();
int factory_zone_write(uint8_t zone);
// The language byte as a signed value (0xFF unset reads -1); -1 when it cannot be read.
int factory_lang_read();
int factory_lang_write(uint8_t lang);
// 1 when the factory-mode byte is 1, else 0 (an erased byte is not service mode).
int factory_mode_read();
// Byte 19: 1 when it holds 1, 0 otherwise, -1 when it cannot be read.
int factory_flag19_read();
int factory_flag19_write(uint8_t value);
// The key pad hardware version (bytes 6-7). Key pad thread.
int keypad_hwver_write(uint16_t version);

// True when the marker file exists.
bool is_debug_mode();

// Switches service mode on or off: the marker file, the root password (through the provisioning
// hook), the plan names and the flash byte, all or nothing. 1, or -1 when a step failed (the
// marker file and the flash byte are then as before). Who may ask for it is the caller's to judge
// (the remote side only from the meter itself or its USB link). GUI thread or remote handlers.
int set_debug_mode(int on);

// Changes the root password to the service (1) or normal (0) one; 0 on success. Provisioning
// attaches it: the passwords are settings of the device, never texts of the program.
using factory_password_fn = int (*)(int service);
void factory_set_password_hook(factory_password_fn fn);
