// web_export: the state files of the device's web pages.
#include "remote/web_export.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/languages.h"
#include "core/lnb_frequency.h"
#include "core/threads.h"
#include "core/value_format.h"
#include "measure/analyser_view.h"
#include "platform/platform.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"

namespace {

// Every file is composed in a buffer of this size; a longer text is cut at its end.
constexpr size_t kBufferSize = 16384;
constexpr size_t kAppendLineMax = 511;
constexpr int kCentre = WEB_TRACE_POINTS / 2;

web_export_hooks g_sources{};

// Export state: what was written last, so unchanged lists are not rewritten.
struct export_state {
    time_t plans_time = 0;
    time_t profiles_time = 0;
    const plan_record* channels_plan = nullptr;
};
export_state g_state;

// printf-style append; the text never grows past the buffer size.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    if (out.size() >= kBufferSize) return;
    char chunk[kBufferSize];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(chunk, sizeof chunk, format, args);
    va_end(args);
    if (n <= 0) return;
    size_t length = std::min<size_t>(static_cast<size_t>(n), sizeof chunk - 1);
    out.append(chunk, std::min(length, kBufferSize - out.size()));
}

// A name from a plan or the broadcast: the record separators and line ends would shift the fields
// the web page splits on, so they become '_'.
std::string field(const char* text, size_t max_length) {
    std::string clean(text, strnlen(text, max_length));
    for (char& c : clean)
        if (c == '|' || c == ';' || c == '\n' || c == '\r') c = '_';
    return clean;
}

// The name of a state file's temporary is the file's name with this after it.
constexpr const char* kTemporarySuffix = ".tmp";

// Replaces the file as a whole: a fresh file beside it (never following a planted link), then a
// rename, so the web page never reads half a file. Readable by the web server.
int write_file(const char* path, const void* data, size_t length) {
    const std::string fresh = std::string(path) + kTemporarySuffix;
    plat_unlink(fresh);
    int fd = plat_open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = plat_write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = plat_close(fd) == 0 && done == length;
    if (!ok || plat_rename(fresh, path) != 0) {
        plat_unlink(fresh);
        return -1;
    }
    return static_cast<int>(length);
}

// Only what the export buffer holds is written.
int write_text(const char* path, const std::string& text) {
    return write_file(path, text.data(), std::min(text.size(), kBufferSize));
}

bool is_analog(const channel_record& channel) {
    return channel.kind == CHANNEL_KIND_ANALOG;
}

uint32_t frequency_of(const channel_record& channel) {
    if (g_sources.channel_frequency) return g_sources.channel_frequency(channel);
    return lnb_freq_to_if(&channel, 0);
}

// The frequency shown in the header: the record's own field in frequency mode.
uint32_t header_frequency(const channel_record& channel) {
    return config.mode == MODE_FREQUENCY ? channel.frequency : frequency_of(channel);
}

std::string current_plan_name() {
    const plan_record* plan = plan_store.current;
    return plan ? field(plan->name, sizeof plan->name) : std::string();
}

std::string active_profile_name() {
    auto profile = profile_active_acquire();
    return profile ? field(profile->names[0], sizeof profile->names[0]) : std::string();
}

int selected_plan_index() {
    return config.band == BAND_SATELLITE ? config.sat_plan : config.plan;
}

void selection_values(std::string& out, const channel_record& channel) {
    appendf(out, "%d;%d;%d|", selected_plan_index(), static_cast<int>(channel.id), config.qprofile);
}

// Item names by measurement index ("" where the export has no item).
constexpr const char* kItemNames[MEASURE_PKT_ERR + 1] = {
    "Power", "Video", "Audio", "V/A", "C/N", "MER", "LKM", "CBER",  "",      "",       "",
    "",      "",      "",      "",    "",    "",    "",    "PrBER", "PtBER", "PktErrs"};

// One item: the name, then the value text, unit text and verdict of the measurement index.
void named_measure_item(std::string& out, const char* name, const channel_record& channel, int index) {
    char value[VALUE_TEXT_SIZE] = {}, unit[MEASURE_UNIT_SIZE] = {};
    format_measure(value, unit, measure_value(channel, index), index, channel);
    appendf(out, "%s;%s;%s;%d|", name, value, unit, measure_verdict(channel, index));
}

// The error ratios before and after correction of a standard, as its screens show them: the
// items "PrBER" and "PtBER" carry these (J.83-B's own pair, and the cable ratio with no ratio
// after it for DVB-C).
struct ber_pair {
    int standard, before, after;
};
constexpr ber_pair kBerPairs[] = {
    {STANDARD_DVB_T, MEASURE_CBER, MEASURE_VBER},
    {STANDARD_DVB_S, MEASURE_CBER, MEASURE_VBER},
    {STANDARD_DVB_T2, MEASURE_LDPC_BER, MEASURE_BCH_BER},
    {STANDARD_DVB_S2, MEASURE_LDPC_BER, MEASURE_BCH_BER},
    {STANDARD_ISDB_T, MEASURE_CBER_A, MEASURE_VBER_A},
    {STANDARD_DVB_C, MEASURE_DVBC_BER, MEASURE_J83B_BER2},
};
ber_pair ber_pair_of(int standard) {
    for (const ber_pair& pair : kBerPairs)
        if (pair.standard == standard) return pair;
    return {standard, MEASURE_J83B_BER1, MEASURE_J83B_BER2};
}

void measure_items(std::string& out, const channel_record& channel, std::initializer_list<int> indices) {
    for (int index : indices) web_measure_item(out, channel, index);
}

// The analog channel's carrier items, and the digital channel's power, C/N, MER and error ratios
// (before and after correction by the standard field).
void analog_items(std::string& out, const channel_record& channel) {
    measure_items(out, channel, {MEASURE_VIDEO, MEASURE_AUDIO, MEASURE_VA, MEASURE_CN});
}
void digital_items(std::string& out, const channel_record& channel) {
    measure_items(out, channel, {MEASURE_POWER, MEASURE_CN, MEASURE_MER});
    if (channel.standard == STANDARD_ANALOG) {
        web_measure_item(out, channel, MEASURE_DVBC_BER);
        return;
    }
    const ber_pair pair = ber_pair_of(channel.standard);
    named_measure_item(out, kItemNames[MEASURE_J83B_BER1], channel, pair.before);
    named_measure_item(out, kItemNames[MEASURE_J83B_BER2], channel, pair.after);
}

// The items of a channel's measurement list.
void measure_list(std::string& out, const channel_record& channel) {
    if (is_analog(channel)) {
        analog_items(out, channel);
        out += ";;;|";
        return;
    }
    digital_items(out, channel);
    if (channel.standard == STANDARD_ANALOG) out += ";;;|";
}

// The level bar of the web page: 1..20 over 0..120 dBuV.
int level_bar(int level) {
    int bar = level * 20 / 1200;
    return bar < 1 ? 1 : bar > 20 ? 20 : bar;
}

void level_bars(std::string& out, const channel_record& channel) {
    if (is_analog(channel)) {
        appendf(out, "V;%d;%d|", level_bar(channel.analog_level), measure_verdict(channel, MEASURE_VIDEO));
        appendf(out, "A;%d;%d|", level_bar(channel.audio_level), measure_verdict(channel, MEASURE_AUDIO));
        return;
    }
    appendf(out, "Power;%d;%d|", level_bar(channel.level), measure_verdict(channel, MEASURE_POWER));
    out += ";;|";
}

// Channel markers of /tmp/graph around the centre point. A span without a width (terrestrial Auto)
// gives no marker positions.
void graph_markers(std::string& out, const channel_record& channel, int span) {
    const uint64_t width = span_width_hz(channel.satellite ? 1 : 0, span);
    if (!is_analog(channel) && channel.kind != CHANNEL_KIND_UNCLASSIFIED) {
        appendf(out, ";1;%d", kCentre);
        if (width > 0 && channel.bandwidth < width) {
            auto x = static_cast<int>((uint64_t{channel.bandwidth} / 2 * WEB_TRACE_POINTS) / width);
            appendf(out, ";%d;%d", kCentre - x, kCentre + x);
        } else {
            out += ";-1;-1";
        }
        return;
    }
    appendf(out, ";0;%d", kCentre);
    if (width == 0) {
        out += ";-1";
        return;
    }
    int64_t x = int64_t{channel.audio_offset} * 264000 / static_cast<int64_t>(width);
    if (kCentre + x < WEB_TRACE_POINTS)
        appendf(out, ";%d", static_cast<int>(kCentre + x));
    else
        out += ";-1";
}

void mpeg_bit_rate(std::string& out, int kbps) {
    if (kbps == 0)
        out += "CBRT;---|";
    else if (kbps < 1000)
        appendf(out, "CBRT;%dkbps|", kbps);
    else
        appendf(out, "CBRT;%d.%02dMbps|", kbps / 1000, (kbps % 1000) / 10);
}

std::string channel_number_text(const mpeg_service& service) {
    char text[32];
    if (service.channel_number >= 0)
        snprintf(text, sizeof text, "%d", service.channel_number);
    else if (service.minor_channel_number > 0)
        snprintf(text, sizeof text, "%d.%d", service.major_channel_number, service.minor_channel_number);
    else
        snprintf(text, sizeof text, "-1");
    return text;
}

const char* name_or_empty(const char* (*lookup)(int), int code) {
    const char* name = lookup ? lookup(code) : nullptr;
    return name ? name : "";
}

void mpeg_service_line(std::string& out, const mpeg_service& service) {
    appendf(out, "Service;%s;%d;%d;%d;%s;%d|", field(service.name, sizeof service.name).c_str(),
            service.service_class, service.scrambled, service.service_id,
            channel_number_text(service).c_str(), service.reserved);
    if (service.video)
        appendf(out, "Video;%d;%s;%d|", service.video->pid,
                field(name_or_empty(g_sources.video_codec_name, service.video->stream_type), 32).c_str(),
                service.video->reserved);
    for (const auto& audio : service.audios)
        appendf(out, "Audio;%d;%s;%s;%d|", audio.pid,
                field(name_or_empty(g_sources.audio_codec_name, audio.codec), 32).c_str(),
                field(audio.language, sizeof audio.language).c_str(), audio.reserved);
    out += "\n";
}

// The frequency as "%d.%0Nd MHz" with N digits of the remainder (3 or 4).
void frequency_text(std::string& out, uint32_t hz, int digits) {
    uint32_t fraction = hz % 1000000 / (digits == 4 ? 100 : 1000);
    appendf(out, "Frequency;%u.%0*u MHz;", hz / 1000000, digits, fraction);
}

int focus_kind() {
    return g_sources.focus_kind ? g_sources.focus_kind() : 0;
}

}  // namespace

void web_export_set_hooks(const web_export_hooks& hooks) {
    g_sources = hooks;
}

int web_export_sweep() {
    int removed = 0;
    for (const char* file : web_state_files::all)
        if (plat_unlink(std::string(file) + kTemporarySuffix) == 0) ++removed;
    return removed;
}

void web_export_reset() {
    g_state = {};
}

// ---- items --------------------------------------------------------------------------------------

void web_channel_header(std::string& out, const channel_record& channel) {
    frequency_text(out, header_frequency(channel), 3);
    appendf(out, "%s;%s;%s|", current_plan_name().c_str(),
            field(measured_channel_name(channel), sizeof channel.name).c_str(),
            active_profile_name().c_str());
}

void web_date_time(std::string& out) {
    timeval now{};
    plat_wall_time(&now);
    time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    char date[15] = {}, clock[15] = {};
    strftime(date, sizeof date, "%D", &local);
    strftime(clock, sizeof clock, "%T", &local);
    appendf(out, "Date;%s|Time;%s|", date, clock);
}

void web_measure_item(std::string& out, const channel_record& channel, int index) {
    if (index < 0 || index > MEASURE_PKT_ERR) {
        printf("Error: type unkown\n");
        return;
    }
    named_measure_item(out, kItemNames[index], channel, index);
}

void web_modulation_item(std::string& out, const channel_record& channel) {
    if (!channel.lock) {
        out += "Modulation;;SR;0|";
        return;
    }
    int c = channel.constellation;
    const char* name = modulation_name(c) ? modulation_name(c) : "";
    appendf(out, "Modulation;%s;SR;%d|", name, channel.symbol_rate);
}

// ---- files --------------------------------------------------------------------------------------

int web_export_spans() {
    std::string out;
    for (int i = 0; i < kSpanSettings; ++i) appendf(out, "%s%d|%s|", i ? "\n" : "", i, span_name(i));
    return write_text(web_state_files::spans, out);
}

int web_export_plans() {
    auto lists = plan_store_snapshot();
    std::string out;
    int position = 0;
    if (lists) {
        for (const auto* list : {&lists->ter, &lists->sat}) {
            for (const auto& entry : *list) {
                const plan_record& plan = *entry.plan;
                appendf(out, "%s%d|%s|%s|%d|", position ? "\n" : "", position,
                        field(plan.name, sizeof plan.name).c_str(),
                        plan.id < USER_PLAN_FIRST_ID ? "fixed" : "user", plan.id);
                ++position;
            }
        }
    }
    return write_text(web_state_files::plans, out);
}

int web_export_profiles() {
    auto lists = profile_store_snapshot();
    int lang = language_or_english(config.lang);
    std::string out;
    int position = 0;
    if (lists) {
        for (const auto& profile : lists->entries) {
            appendf(out, "%s%d|%s|%s|%s|%d|", position ? "\n" : "", position,
                    field(profile->names[lang], sizeof profile->names[lang]).c_str(),
                    field(profile->icons[lang], sizeof profile->icons[lang]).c_str(),
                    profile->id < USER_PROFILE_FIRST_ID ? "fixed" : "user", profile->id);
            ++position;
        }
    }
    return write_text(web_state_files::profiles, out);
}

int web_export_channels() {
    const plan_record* plan = plan_store.current;
    if (!plan || plan->channel_count == 0 || !plan->channels) return 0;
    std::string out;
    for (int i = 0; i < plan->channel_count; ++i)
        appendf(out, "%s%s", i ? ";" : "",
                field(plan->channels[i].name, sizeof plan->channels[i].name).c_str());
    return write_text(web_state_files::channels, out);
}

int web_export_data(const channel_record& channel) {
    std::string out;
    web_channel_header(out, channel);
    web_date_time(out);
    measure_list(out, channel);
    out += ";;;|";
    level_bars(out, channel);
    selection_values(out, channel);
    out += "\n";
    return write_text(web_state_files::data, out);
}

int web_export_measures(const channel_record& channel) {
    std::string out;
    web_channel_header(out, channel);
    web_date_time(out);
    out += "\n";
    if (is_analog(channel)) {
        out += "ANALOG|";
        analog_items(out, channel);
        return write_text(web_state_files::measures, out);
    }
    out += "DIGITAL|";
    out += channel.standard == STANDARD_ANALOG ? "ANNEXA|" : "ANNEXB|";
    web_modulation_item(out, channel);
    digital_items(out, channel);
    if (channel.lock)
        appendf(out, "Packets;%d;%d;%d|", channel.packets_a, channel.packets_b, channel.errored_packets);
    return write_text(web_state_files::measures, out);
}

int web_export_graph(const channel_record& channel) {
    web_spectrum_view view{};
    if (!g_sources.spectrum_view || g_sources.spectrum_view(&view) != 1) return -1;
    std::string out;
    web_channel_header(out, channel);
    web_date_time(out);
    if (!is_analog(channel) && channel.kind != CHANNEL_KIND_UNCLASSIFIED) {
        measure_items(out, channel, {MEASURE_POWER, MEASURE_CN});
        out += ";;;|";
    } else {
        measure_items(out, channel, {MEASURE_VIDEO, MEASURE_VA, MEASURE_CN});
    }
    for (int i = 0; i < WEB_TRACE_POINTS; ++i) appendf(out, i ? ";%d" : "%d", view.display[i]);
    graph_markers(out, channel, config.span);
    appendf(out, "|Span:%s|", span_name(config.span));
    int units = units_index(display_units);
    int reference = (view.reference_dbuv * 100 - level_unit_offsets.working[units]) / 100;
    int step = (config.dbdiv + 1) * 10;
    appendf(out, "%d;%d;%d|", reference, reference - step, reference - 2 * step);
    selection_values(out, channel);
    return write_text(web_state_files::graph, out);
}

int web_export_spectrum_bin() {
    web_spectrum_view view{};
    if (!g_sources.spectrum_view || g_sources.spectrum_view(&view) != 1) return -1;
    return write_file(web_state_files::spectrum_bin, view.source, sizeof view.source);
}

int web_export_mpeg(const channel_record& channel) {
    web_mpeg_view view;
    if (!g_sources.mpeg_view || g_sources.mpeg_view(&view) != 1) return -1;
    std::string out;
    web_channel_header(out, channel);
    web_date_time(out);
    web_modulation_item(out, channel);
    mpeg_bit_rate(out, view.bit_rate_kbps);
    if (view.network_id < 0)
        out += "NIT;;|";
    else
        appendf(out, "NIT;%d;%s|", view.network_id,
                field(view.network_name.c_str(), view.network_name.size()).c_str());
    appendf(out, "ONID;%d|PAT;%d|", view.original_network_id, view.pat_services);
    if (view.transport_stream_id < 0)
        out += "TSID;|";
    else
        appendf(out, "TSID;%d|", view.transport_stream_id);
    out += "\n";
    for (const auto& service : view.services) mpeg_service_line(out, service);
    return write_text(web_state_files::mpeg, out);
}

int web_export_scan() {
    const plan_record* plan = plan_store.current;
    std::string out;
    int count = plan ? plan->channel_count : 0;
    appendf(out, "%s;%d;%s|", current_plan_name().c_str(), count, active_profile_name().c_str());
    web_date_time(out);
    out += "\n";
    for (int i = 0; plan && plan->channels && i < count; ++i) {
        const channel_record channel = channel_as_scanned(plan->channels[i]);
        uint32_t hz = frequency_of(channel);
        std::string name = field(channel.name, sizeof channel.name);
        frequency_text(out, hz, 4);
        appendf(out, "%s;%d|", name.c_str(), i);
        frequency_text(out, hz, 3);
        appendf(out, "%s;%d|", name.c_str(), i);
        measure_list(out, channel);
        out += "\n";
    }
    return write_text(web_state_files::scan, out);
}

int web_export_lplan() {
    web_lplan_view view;
    if (!g_sources.lplan_view || g_sources.lplan_view(&view) != 1) return -1;
    const plan_record* plan = plan_store.current;
    std::string out;
    appendf(out, "%s;%d;%d;%d;%s|", current_plan_name().c_str(), plan ? plan->channel_count : 0,
            view.progress, static_cast<int>(view.learned.size()), active_profile_name().c_str());
    web_date_time(out);
    out += "\n";
    for (size_t i = 0; i < view.learned.size(); ++i) {
        const channel_record& channel = view.learned[i];
        frequency_text(out, frequency_of(channel), 3);
        appendf(out, "%s;%d|", field(channel.name, sizeof channel.name).c_str(), static_cast<int>(i));
        web_measure_item(out, channel, is_analog(channel) ? MEASURE_VIDEO : MEASURE_POWER);
        out += "\n";
    }
    return write_text(web_state_files::lplan, out);
}

int web_export_constellation_bin() {
    std::vector<uint16_t> points;
    if (!g_sources.constellation_points || g_sources.constellation_points(&points) != 1) return -1;
    return write_file(web_state_files::constellation_bin, points.data(), points.size() * sizeof(uint16_t));
}

int web_export_battery() {
    const int level = std::clamp(flag_get(battery_state.level), 0, 100);
    const char* state = flag_get(battery_state.charging)           ? "CHARGING"
                        : flag_get(battery_state.charge_code) == 4 ? "FULLCHARGE"
                        : flag_get(battery_state.external_supply)  ? "EXT"
                                                                   : "VBAT";
    std::string out;
    appendf(out, "Battery;%d;%s|", level, state);
    return write_text(web_state_files::battery, out);
}

void web_export(channel_record* channel) {
    if (!channel) return;
    web_export_battery();
    bool first = g_state.plans_time == 0;
    if (first) web_export_spans();
    if (plan_store.current != g_state.channels_plan) {
        g_state.channels_plan = plan_store.current;
        web_export_channels();
    }
    timeval now{};
    plat_wall_time(&now);
    // A list changed within the second of the last export is caught as well: the export repeats
    // for the rest of that second.
    if (first || plan_store.changed >= g_state.plans_time) {
        g_state.plans_time = now.tv_sec;
        web_export_plans();
    }
    if (g_state.profiles_time == 0 || g_state.profiles_time <= profile_store.changed) {
        g_state.profiles_time = now.tv_sec;
        web_export_profiles();
    }
    web_export_data(*channel);
    web_export_measures(*channel);
    switch (focus_kind()) {
        case WEB_SCREEN_SPECTRUM:
            web_export_graph(*channel);
            web_export_spectrum_bin();
            break;
        case WEB_SCREEN_MPEG:
            web_export_mpeg(*channel);
            break;
        case WEB_SCREEN_SCAN:
            web_export_scan();
            break;
        case WEB_SCREEN_LPLAN:
            web_export_lplan();
            break;
        case WEB_SCREEN_CONSTELLATION:
            web_export_constellation_bin();
            break;
        default:
            break;
    }
}

int web_append_line(const char* path, const channel_record& channel) {
    std::string line;
    web_date_time(line);
    web_channel_header(line, channel);
    if (is_analog(channel)) {
        analog_items(line, channel);
    } else {
        digital_items(line, channel);
        web_measure_item(line, channel, MEASURE_PKT_ERR);
    }
    if (line.size() > kAppendLineMax) line.resize(kAppendLineMax);
    line += "\n";
    int fd = plat_open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ssize_t n = plat_write(fd, line.data(), line.size());
    plat_close(fd);
    return n == static_cast<ssize_t>(line.size()) ? static_cast<int>(n) : -1;
}
