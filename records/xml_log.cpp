// xml_log: the XML datalog document and its append.
#include "records/xml_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/plan_record.h"
#include "core/quality_profile.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"

namespace {

constexpr int kLineLimit = 512;
constexpr const char* kEndTag = "</qv7>";
constexpr int kBarsMin = 1;
constexpr int kBarsMax = 20;

// The level ranges (tenths of a dBuV) that the bars span: {low, high} of the terrestrial and the
// satellite path.
struct bar_range {
    int low;
    int high;
};
constexpr bar_range kBarRanges[2] = {{350, 850}, {400, 800}};

// The factory text slots of the hardware element, by kind.
struct hardware_slot {
    const char* element;
    int kind;
};
constexpr hardware_slot kHardwareSlots[] = {{"sn", 0}, {"mainboard", 1}, {"keyboard", 2}, {"supply", 3}};

// The measurements of the digital element after the MER, by standard.
struct ber_row {
    channel_standard_code standard;
    const char* element;
    int index;
};
constexpr ber_row kBerRows[] = {
    {STANDARD_DVB_T, "preber", MEASURE_CBER},      {STANDARD_DVB_T, "postber", MEASURE_VBER},
    {STANDARD_DVB_S, "preber", MEASURE_CBER},      {STANDARD_DVB_S, "postber", MEASURE_VBER},
    {STANDARD_DVB_T2, "preber", MEASURE_LDPC_BER}, {STANDARD_DVB_T2, "postber", MEASURE_BCH_BER},
    {STANDARD_DVB_S2, "preber", MEASURE_LDPC_BER}, {STANDARD_DVB_S2, "postber", MEASURE_BCH_BER},
    {STANDARD_DVB_C, "cber", MEASURE_DVBC_BER},    {STANDARD_J83B, "preber", MEASURE_J83B_BER1},
    {STANDARD_J83B, "postber", MEASURE_J83B_BER2}, {STANDARD_ISDB_T, "preber", MEASURE_CBER_A},
    {STANDARD_ISDB_T, "postber", MEASURE_VBER_A},
};

std::string factory_slot_text(int kind) {
    uint8_t bytes[16] = {};
    int n = factory_text_read(bytes, kind);
    std::string text;
    for (int i = 0; i < n && bytes[i] != 0 && bytes[i] != 0xFF; ++i) text += static_cast<char>(bytes[i]);
    return text.empty() ? "No Serial" : text;
}

std::string mac_text() {
    uint8_t mac[6] = {};
    if (factory_mac_read(mac) <= 0) return "No MAC";
    bool erased = std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0xFF; });
    bool empty = std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
    if (erased || empty) return "No MAC";
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    return text;
}

std::string profile_name() {
    auto profile = profile_active_acquire();
    return profile ? profile->names[0] : "";
}

uint64_t frequency_hz(const channel_record& channel) {
    return channel.satellite ? static_cast<uint64_t>(channel.frequency) * 1000 : channel.frequency;
}

// One measurement: its value text, unit and verdict, with bars for the levels.
void measure_element(xml_writer* writer, const char* name, const channel_record& channel, int index,
                     bool with_bars) {
    char value[VALUE_TEXT_SIZE] = {};
    char unit[MEASURE_UNIT_SIZE] = {};
    int number = measure_value(channel, index);
    format_measure(value, unit, number, index, channel);
    std::string bars = std::to_string(xml_bars(number, index, channel.satellite != CHANNEL_TERRESTRIAL));
    // A null name ends the list: without bars the list stops before them.
    const xml_attribute with[] = {{"units", unit},
                                  {"check", xml_verdict_text(measure_verdict(channel, index))},
                                  {with_bars ? "bars" : nullptr, bars.c_str()},
                                  {nullptr, nullptr}};
    xml_text_element(writer, name, with, value);
}

void bandwidth_element(xml_writer* writer, const channel_record& channel) {
    static const xml_attribute hz[] = {{"units", "Hz"}, {nullptr, nullptr}};
    xml_text_element(writer, "bw", hz, std::to_string(channel.bandwidth).c_str());
}

// The start tag of an analog or digital block: the active profile's name and the date.
void open_measure_block(xml_writer* writer, const char* name, const std::string& date) {
    std::string profile = profile_name();
    const xml_attribute attributes[] = {
        {"profile", profile.c_str()}, {"date", date.c_str()}, {nullptr, nullptr}};
    xml_open_element(writer, name, attributes);
}

void analog_element(xml_writer* writer, const channel_record& channel, const std::string& date) {
    open_measure_block(writer, "analog", date);
    measure_element(writer, "level", channel, MEASURE_VIDEO, true);
    bandwidth_element(writer, channel);
    measure_element(writer, "audio", channel, MEASURE_AUDIO, true);
    measure_element(writer, "va", channel, MEASURE_VA, false);
    measure_element(writer, "cn", channel, MEASURE_CN, false);
    xml_close_element(writer, "analog");
}

void digital_element(xml_writer* writer, const channel_record& channel, const std::string& date) {
    open_measure_block(writer, "digital", date);
    measure_element(writer, "power", channel, MEASURE_POWER, true);
    measure_element(writer, "cn", channel, MEASURE_CN, false);
    bandwidth_element(writer, channel);
    xml_text_element(writer, "status", nullptr, channel.lock ? "LOCK" : "UNLOCK");
    if (channel.lock) {
        xml_int(writer, "modulation", nullptr, channel.constellation);
        xml_int(writer, "sr", nullptr, channel.symbol_rate);
        measure_element(writer, "mer", channel, MEASURE_MER, false);
        for (const ber_row& row : kBerRows)
            if (row.standard == channel.standard)
                measure_element(writer, row.element, channel, row.index, false);
    }
    xml_close_element(writer, "digital");
}

void spectrum_element(xml_writer* writer, const xml_log_spectrum& spectrum) {
    int units = units_index(display_units);
    std::string size = std::to_string(spectrum.count);
    const xml_attribute attributes[] = {{"size", size.c_str()},
                                        {"units", level_unit_names[units]},
                                        {spectrum.span ? "span" : nullptr, spectrum.span},
                                        {nullptr, nullptr}};
    std::vector<float> levels;
    for (int i = 0; i < spectrum.count; ++i)
        levels.push_back(static_cast<float>(xml_spectrum_level(spectrum.points[i], units)));
    xml_floats(writer, "spectrum", attributes, levels.data(), static_cast<int>(levels.size()));
}

void channel_element(xml_writer* writer, const plan_record* plan, const channel_record& channel,
                     const xml_log_spectrum* spectrum) {
    int units = units_index(display_units);
    char mhz[24];
    snprintf(mhz, sizeof mhz, "%.3f", static_cast<double>(frequency_hz(channel)) / 1e6);
    const xml_attribute attributes[] = {
        {"units", level_unit_names[units]}, {"freq", mhz}, {nullptr, nullptr}};
    xml_open_element(writer, "channel", attributes);
    xml_text_element(writer, "plan", nullptr, plan ? plan->name : channel.plan_name);
    xml_int(writer, "id", nullptr, channel.id);
    xml_text_element(writer, "name", nullptr, channel.name);
    xml_text_element(writer, "freq", nullptr, std::to_string(frequency_hz(channel)).c_str());
    xml_int(writer, "offset", nullptr, channel.level_offset);
    xml_tenths(writer, "temp", nullptr, channel.temperature);
    xml_int(writer, "type", nullptr, channel.standard);
    std::string date = wall_time_text("%D %H:%M");
    if (channel.kind == CHANNEL_KIND_ANALOG)
        analog_element(writer, channel, date);
    else
        digital_element(writer, channel, date);
    if (spectrum) spectrum_element(writer, *spectrum);
    xml_close_element(writer, "channel");
}

// A new document holding the datalog.
int create_document(int type, const char* path, const xml_log_source& source) {
    xml_writer writer;
    if (xml_create(&writer, path) != 0) return 255;
    std::string type_text = std::to_string(type);
    std::string date = wall_time_text("%D %H:%M");
    const char* name = source.plan ? source.plan->name : "";
    const xml_attribute attributes[] = {
        {"type", type_text.c_str()}, {"name", name}, {"date", date.c_str()}, {nullptr, nullptr}};
    xml_open_element(&writer, "log", nullptr);
    xml_open_element(&writer, "qv7", attributes);
    xml_write_identity(&writer);
    xml_write_log_elements(&writer, type, source);
    xml_close_element(&writer, "qv7");
    xml_close_element(&writer, "log");
    return xml_close(&writer) == 0 ? 1 : 255;
}

// The offset of the line holding the closing tag of qv7, or -1.
long end_tag_offset(FILE* file) {
    char line[kLineLimit + 1];
    long line_start = 0;
    bool at_line_start = true;
    long found = -1;
    for (;;) {
        long here = ftell(file);
        if (!fgets(line, sizeof line, file)) break;
        if (at_line_start) line_start = here;
        if (strstr(line, kEndTag)) found = line_start;  // the last one counts
        at_line_start = strchr(line, '\n') != nullptr;
    }
    return found;
}

}  // namespace

const char* xml_verdict_text(int verdict) {
    static const char* const kTexts[] = {"pass", "warning", "fail"};
    return verdict >= 0 && verdict <= 2 ? kTexts[verdict] : "none";
}

int xml_bars(int value, int index, bool satellite) {
    if (index < 0 || index > 2) return kBarsMin;
    const bar_range& range = kBarRanges[satellite ? 1 : 0];
    // In 64 bits: a stored value may lie anywhere in the 32-bit range.
    const int64_t bars = kBarsMin + (static_cast<int64_t>(value) - range.low) * (kBarsMax - kBarsMin) /
                                        (range.high - range.low);
    return static_cast<int>(std::clamp<int64_t>(bars, kBarsMin, kBarsMax));
}

double xml_spectrum_level(int16_t point, int units) {
    units = units_index(units);
    // The unit offsets are in hundredths of a dB; the points in 1/32 dB.
    return (point - level_unit_offsets.working[units] * 32.0 / 100.0) / 32.0;
}

void xml_write_identity(xml_writer* writer) {
    xml_open_element(writer, "hardware", nullptr);
    xml_text_element(writer, "model", nullptr, "QV7");
    for (const hardware_slot& slot : kHardwareSlots)
        xml_text_element(writer, slot.element, nullptr, factory_slot_text(slot.kind).c_str());
    xml_text_element(writer, "mac", nullptr, mac_text().c_str());
    xml_close_element(writer, "hardware");
    xml_open_element(writer, "versions", nullptr);
    xml_text_element(writer, "app", nullptr, kProgramVersion);
    xml_close_element(writer, "versions");
}

void xml_write_log_elements(xml_writer* writer, int type, const xml_log_source& source) {
    if (type == 1) {
        if (!source.plan || !source.plan->channels) return;
        for (int i = 0; i < source.plan->channel_count; ++i)
            channel_element(writer, source.plan, source.plan->channels[i], nullptr);
        return;
    }
    if (!source.channel) return;
    channel_element(writer, source.plan, *source.channel, type == 2 ? source.spectrum : nullptr);
}

void xml_write_plans(xml_writer* writer, const plan_record* plans, int count) {
    std::string size = std::to_string(count);
    const xml_attribute list[] = {{"size", size.c_str()}, {nullptr, nullptr}};
    xml_open_element(writer, "plans", list);
    for (int p = 0; p < count; ++p) {
        const plan_record& plan = plans[p];
        std::string id = std::to_string(plan.id);
        std::string channels = std::to_string(plan.channel_count);
        const xml_attribute attributes[] = {
            {"id", id.c_str()}, {"name", plan.name}, {"size", channels.c_str()}, {nullptr, nullptr}};
        xml_open_element(writer, "plan", attributes);
        for (int c = 0; plan.channels && c < plan.channel_count; ++c) {
            const channel_record& channel = plan.channels[c];
            xml_open_element(writer, "channel", nullptr);
            xml_text_element(writer, "name", nullptr, channel.name);
            xml_text_element(writer, "freq", nullptr, std::to_string(frequency_hz(channel)).c_str());
            bandwidth_element(writer, channel);
            xml_int(writer, "offset_video", nullptr, static_cast<int>(channel.video_offset));
            xml_close_element(writer, "channel");
        }
        xml_close_element(writer, "plan");
    }
    xml_close_element(writer, "plans");
}

int log_xml_append(int type, const char* path, const xml_log_source& source) {
    if (!file_exist(path)) return create_document(type, path, source);
    FILE* file = plat_fopen(path, "r+");
    if (!file) {
        printf("Error to create log file: %s\n", path);
        return 255;
    }
    long position = end_tag_offset(file);
    if (position < 0) {
        puts("Error: end tag not found");
        fclose(file);
        return 255;
    }
    // The new elements go where the closing tags stood, whatever their indentation or line ends;
    // what the old tail held beyond the new end is cut away.
    fseek(file, position, SEEK_SET);
    xml_writer writer{file, 2};
    xml_write_log_elements(&writer, type, source);
    xml_close_element(&writer, "qv7");
    xml_close_element(&writer, "log");
    fflush(file);
    if (ftruncate(fileno(file), ftell(file)) != 0) perror(path);
    return xml_close(&writer) == 0 ? 1 : 255;
}
