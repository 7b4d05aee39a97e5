// config: the configuration record (every user setting), its file image of framed items and its
// store /etc/QV7/config, with the defaults and the region presets.
//
// The record has no lock: the GUI thread and the remote handlers write single fields, every
// thread reads them in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/channel.h"
#include "core/languages.h"

constexpr const char* kConfigPath = "/etc/QV7/config";
constexpr size_t kConfigFileMax = 1480;        // largest file image
constexpr uint32_t kConfigMagic = 0x01234FEB;  // value of the closing magic item
constexpr uint8_t kConfigMagicItem = 0xF0;
constexpr int kConfigItems = 65;  // item identifiers 0..64

// ---- the values of the record's coded fields ------------------------------------------------------

// band: the input being measured; the channels' satellite field uses the same codes.
enum config_band_code : int32_t {
    BAND_TERRESTRIAL = CHANNEL_TERRESTRIAL,
    BAND_SATELLITE = CHANNEL_SATELLITE,
};
QV7_RECORD_CODE(config_band_code);

// mode: how the user tunes.
enum config_mode_code : int32_t {
    MODE_CHANNEL = 0,    // by the channels of the plan
    MODE_FREQUENCY = 1,  // by frequency
};
QV7_RECORD_CODE(config_mode_code);

// pol_filter: the polarisation class the satellite plans show (a channel_pol_code), or all.
inline constexpr channel_pol_code POL_FILTER_ALL = POL_ANY;

// admode: the signal kind the analysis takes; a fixed one is the channels' kind.
enum config_admode_code : int32_t {
    ADMODE_AUTO = 0,
    ADMODE_ANALOG = CHANNEL_KIND_ANALOG,
    ADMODE_DIGITAL = CHANNEL_KIND_DIGITAL,
};
QV7_RECORD_CODE(config_admode_code);

// The channel kind that a fixed admode takes: the same numbers.
constexpr channel_kind_code kind_of_admode(config_admode_code admode) {
    return static_cast<channel_kind_code>(admode);
}

// ter_network: what the terrestrial input is connected to.
enum config_network_code : int32_t {
    NETWORK_AERIAL = 0,
    NETWORK_CABLE = 1,
};
QV7_RECORD_CODE(config_network_code);

// standard and cable_standard: the cable standard.
enum config_cable_code : int32_t {
    CABLE_J83A = 0,
    CABLE_J83B = 1,
    CABLE_AUTO = 2,
};
QV7_RECORD_CODE(config_cable_code);

// lnb_type: the satellite LNB ("Sat. LNB").
enum config_lnb_type_code : int32_t {
    LNB_TYPE_UNIVERSAL = 0,
    LNB_TYPE_C_BAND = 1,
    LNB_TYPE_OTHER = 2,    // of the user's LO (user_lo)
    LNB_TYPE_TWIN_LO = 3,  // 9.75 and 10.6 GHz, Ku only up to 11.45 GHz
    LNB_TYPE_S_BAND = 4,
    LNB_TYPE_C_BAND_ALIAS = 5,  // read as C Band by the frequency limits
};
QV7_RECORD_CODE(config_lnb_type_code);

// lnb_ter and lnb_sat: the supply choice of "Powering" on each input.
enum config_supply_code : int32_t {
    SUPPLY_OFF = 0,
    SUPPLY_13V = 1,
    SUPPLY_18V = 2,
    SUPPLY_24V = 3,       // terrestrial
    SUPPLY_13V_TONE = 3,  // satellite: 13 V with the 22 kHz tone
    SUPPLY_18V_TONE = 4,  // satellite: 18 V with the 22 kHz tone
    SUPPLY_AUTO = 5,      // satellite: voltage and tone by the channel's class
};
QV7_RECORD_CODE(config_supply_code);

// units: the level unit; quality profiles carry the same codes.
enum config_units_code : int32_t {
    UNITS_DBUV = 0,
    UNITS_DBMV = 1,
    UNITS_DBM = 2,
};
QV7_RECORD_CODE(config_units_code);
// The index of a level unit's texts and offsets: the unit given when it is one, dBuV otherwise.
constexpr int units_index(int units) {
    return units >= code_value(UNITS_DBUV) && units <= code_value(UNITS_DBM) ? units : code_value(UNITS_DBUV);
}

// bw: the terrestrial channel bandwidth ("Auto" takes the plan's).
enum config_bandwidth_code : int32_t {
    BANDWIDTH_AUTO = 0,
    BANDWIDTH_6MHZ = 1,
    BANDWIDTH_8MHZ = 2,
};
QV7_RECORD_CODE(config_bandwidth_code);

// echo_units: the Echoes screen's axis.
enum config_echo_units_code : int32_t {
    ECHO_UNITS_US = 0,  // delay in microseconds
    ECHO_UNITS_KM = 1,  // distance in kilometres
};
QV7_RECORD_CODE(config_echo_units_code);

// analog_standard: the standards of the option list ("PAL B/G" .. "NTSC") from the first, then Other.
enum config_analog_standard_code : int32_t {
    ANALOG_STANDARD_FIRST = 0,  // "PAL B/G"
    ANALOG_STANDARD_OTHER = 8,
};
QV7_RECORD_CODE(config_analog_standard_code);

// sat_freq_display: how satellite frequencies are shown and tuned.
enum config_sat_display_code : int32_t {
    SAT_DISPLAY_IF = 0,
    SAT_DISPLAY_REAL = 1,  // the real frequency, through the LNB's LO
};
QV7_RECORD_CODE(config_sat_display_code);

// Text fields hold one byte more than their item so that a text filling the item stays terminated.
struct config_record {
    char version[65];                          // 0: program version that wrote the record
    int32_t start_screen;                      // 1: screen shown when last stopped (65535 read back for -1)
    int32_t ter_channel;                       // 2
    uint32_t ter_frequency;                    // 3: Hz
    config_mode_code mode;                     // 4
    language_code lang;                        // 5: GUI language
    config_units_code units;                   // 6
    int32_t spare7;                            // 7
    int32_t plan;                              // 8: terrestrial plan (file: id; running: list index)
    config_admode_code admode;                 // 9
    int32_t spare10;                           // 10
    int32_t qprofile;                          // 11: quality profile (file: id; running: list index)
    config_bandwidth_code bw;                  // 12
    int32_t sr;                                // 13: symbol rate choice 0..10
    int32_t sr_manual;                         // 14: kSym/s
    int32_t modulation;                        // 15
    config_cable_code standard;                // 16: cable standard
    int32_t dfe;                               // 17
    int32_t inversion;                         // 18
    int32_t audio_carrier;                     // 19
    int32_t tpo_offset;                        // 20: level offset in dB
    int32_t zoom_constellation;                // 21
    int32_t dbdiv;                             // 22
    int32_t span;                              // 23
    int32_t spect_reflev;                      // 24
    int32_t scan_span;                         // 25
    int32_t scan_digital;                      // 26
    int32_t channel_filter;                    // 27
    int32_t scan_reflev;                       // 28
    int32_t ip_mode;                           // 29: 0 manual, 1 DHCP
    char ip_address[21];                       // 30
    char gateway[21];                          // 31
    char dns[21];                              // 32
    int32_t autosuspend;                       // 33: minutes; 0 never
    int32_t autopoweroff;                      // 34: minutes; 0 never
    int32_t remote_logs;                       // 35
    char ftp_log_server[65];                   // 36
    char ftp_log_path[65];                     // 37
    char ftp_log_user[65];                     // 38
    char ftp_log_pass[65];                     // 39: never written into the image (see config_secret_path)
    int32_t update_request;                    // not saved
    char netmask[21];                          // 40
    config_band_code band;                     // 41
    int32_t sat_plan;                          // 42
    config_supply_code lnb_ter;                // 62: terrestrial LNB supply
    config_supply_code lnb_sat;                // 63: satellite LNB supply
    int32_t scr_standard;                      // 57
    int32_t scr_multiswitch;                   // 58 (file: id; running: list index)
    int32_t scr_on;                            // not saved
    int32_t diseqc;                            // not saved: 0 Off, 1..4 Sat A..D
    channel_pol_code pol_filter;               // 45: polarisation class shown, or POL_FILTER_ALL
    config_lnb_type_code lnb_type;             // 47
    int32_t user_lo;                           // 53: MHz
    int32_t volume;                            // 48
    int32_t sat_channel;                       // 43
    uint32_t sat_frequency;                    // 44: kHz
    config_sat_display_code sat_freq_display;  // 46
    int32_t scan_channels;                     // 49
    int32_t scan_channel_list[16];             // 50: one channel per slot
    config_network_code ter_network;           // 51
    config_echo_units_code echo_units;         // 52
    config_cable_code cable_standard;          // 54
    int32_t aim_antenna;                       // 55
    config_analog_standard_code analog_standard;  // 56: a standard of the list, or ANALOG_STANDARD_OTHER
    char ter_plan_name[17];                       // 59
    char sat_plan_name[17];                       // 60
    uint8_t reserved[16];
    int32_t restore_powering;    // 61
    int32_t spectrum_cn;         // 64
    uint32_t config_magic_code;  // item 0xF0
};

// The running configuration. The GUI mutex guards it: a thread writes it, or reads it outside its
// own copy, only while it holds the mutex.
extern config_record config;

// The configuration as the calling thread may read it without the GUI mutex: a measurement
// thread's own copy, taken at the start of its pass; on a thread that took none, the running
// record (read under the GUI mutex). Any thread.
const config_record& config_seen();
// Takes (or renews) the calling thread's copy of the running record; the caller holds the GUI
// mutex. Measurement threads.
void config_take_copy();
// The calling thread's own copy, for a change that only its own measurements see; null on a
// thread that took none. Measurement threads.
config_record* config_own_copy();

// ---- the file image (shared with the tools) ----

// Item datatypes of the image.
enum config_datatype : uint8_t { CFG_INT = 0, CFG_U32 = 1, CFG_STRING = 2, CFG_HEX = 3 };

struct config_item {
    uint8_t datatype;
    uint16_t size;  // bytes of the item's value (0 closes the table)
    size_t offset;  // of the field in config_record
    int32_t max;    // largest valid value of an int item; -1 any
};
// One row per item identifier 0..64, then a row of size 0: the items of the settings table
// (core/config_settings.h).
extern const std::array<config_item, kConfigItems + 1> config_item_table;

// Builds the file image into buffer (at least kConfigFileMax bytes); its length. Any thread.
int serialize_config(const config_record* record, uint8_t* buffer);
// Reads an image of size bytes. The record changes only when the whole image parsed (items, end
// mark, magic); an unknown item is skipped with a warning. L + 5, or -1. Any thread.
int deserialize_config(const uint8_t* bytes, size_t size, config_record* record);
// One item by the table into buffer; the bytes written (0 for an unknown id or datatype).
int serialize_config_value(int id, const config_record* record, uint8_t* buffer);
// One item at bytes (size bytes available) into the record: the bytes consumed (an unknown or
// out-of-range item is skipped with a warning), or -1 for a damaged item.
int deserialize_config_value(const uint8_t* bytes, size_t size, config_record* record);
// The item readers: one item of that datatype (its frame at bytes, size bytes available) into
// the field of field_size bytes; the bytes consumed or -1.
int deserialize_config_int(const uint8_t* bytes, size_t size, int32_t* field);
int deserialize_config_u32(const uint8_t* bytes, size_t size, uint32_t* field);
int deserialize_config_string(const uint8_t* bytes, size_t size, char* field, size_t field_size);
int deserialize_config_hex_string(const uint8_t* bytes, size_t size, uint8_t* field, size_t field_size);

// ---- the store (the main program) ----

// Lookups that the plan store and the SCR store provide for the region presets. A null member
// means that store is not attached.
struct config_store_hooks {
    int (*plan_count)(int band);                            // plans in the list of band 0 or 1
    int (*plan_index_by_name)(int band, const char* name);  // list index, -1 when none
    int (*scr_index_by_id)(int id);                         // SCR definition list index, -1 when none
};
// Attaches the lookups (copied; {} detaches them). Start-up, before the first config_defaults.
void config_set_hooks(const config_store_hooks& hooks);

// Zero-fills the record, copies the default image and applies the region presets. Any thread
// that owns the record.
void config_defaults(config_record* record);
// The same with the presets of a given zone (a zone change, before its zone byte is written).
void config_defaults_for_zone(config_record* record, int zone);
// The region presets by the zone and language bytes of the factory data.
void config_region_defaults(config_record* record);
// The region presets of a given zone (negative: zone 0) and the factory language byte.
void config_zone_defaults(config_record* record, int zone);
// Sets the terrestrial and satellite plan indices to the plans named by the record's plan names,
// for each list that is loaded and holds a plan of that name. Any thread that owns the record.
void config_select_plans_by_name(config_record* record);
// Defaults, then /etc/QV7/config over them; the band slots take the remembered channels. 1 when
// the file was read and parsed whole, -1 otherwise (the record then holds the defaults). GUI thread.
int config_load(config_record* record);
// Writes the record to /etc/QV7/config atomically (a new file renamed over the old one). 1, or
// -1 when it could not be written (the old file stays). GUI thread or remote handlers.
int config_save(config_record* record);
// The file image that config_save writes (the record takes the program version and the magic):
// its length in buffer (at least kConfigFileMax bytes).
int config_file_image(config_record* record, uint8_t* buffer);
// The provisioning file of the datalog upload password (mode 0600), kept out of the image.
constexpr const char* kConfigSecretPath = "/etc/QV7/ftp_log_pass";
