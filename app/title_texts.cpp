// title_texts: the first title-bar text of each screen kind, in one shared buffer.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/screen_assembly.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/value_format.h"
#include "gui/gui.h"
#include "gui/gui_widgets.h"
#include "measure/demod_cycle.h"
#include "records/plan_store.h"

namespace {

constexpr int32_t kBandSatellite = 1;
constexpr int32_t kFilterAll = 4;
constexpr int32_t kModeFrequency = 1;
constexpr int32_t kStandardIsdbt = 7;
// The shared buffer: 29 characters, 30 for the Constellation and Echoes titles.
constexpr size_t kTitleChars = 29, kWideTitleChars = 30;
char g_title[kWideTitleChars + 1];

// Puts a text into the shared buffer, cut at a character boundary to the kind's length.
const char* keep(const std::string& text, size_t chars = kTitleChars) {
    gui_utf8_copy(g_title, chars + 1, text.c_str(), chars);
    return g_title;
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[160];
    va_list args;
    va_start(args, pattern);
    vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Channel Info and the scan screens: the plan, and on satellite the polarisation filter shown when
// the plan has more than one class.
const char* plan_title() {
    const plan_record* plan = plan_store.current;
    if (!plan) return nullptr;
    const int filter = config.pol_filter;
    if (config.band != kBandSatellite || filter == kFilterAll || plan->class_count <= 1)
        return keep(plan->name);
    static const char* const kKu[] = {"VL", "HL", "VH", "HH", "ALL"};
    static const char* const kLinear[] = {"V", "H", "ALL"};
    static const char* const kCircular[] = {"R", "L", "ALL"};
    const char* name = nullptr;
    if (plan->band == PLAN_BAND_KU && filter >= 0 && filter <= 4)
        name = kKu[filter];
    else if (plan->band != PLAN_BAND_KU && filter >= 0 && filter < 3)
        name = (plan->circular ? kCircular : kLinear)[filter];
    if (!name) return keep(plan->name);
    return keep(format("%s-%s", plan->name, name));
}

const char* span_title() {
    static const char* const kSpanNames[] = {"5MHz",   "10MHz",  "20MHz", "50MHz", "100MHz",
                                             "200MHz", "500MHz", "Full",  "Auto"};
    const int span = config.span;
    return keep(format("Span:%s", span >= 0 && span <= 8 ? kSpanNames[span] : ""));
}

// The tuning as the Mpeg title shows it: the channel's name, or its frequency (GHz of a satellite
// channel in the real display, MHz of its IF otherwise, MHz of a terrestrial channel).
std::string tuning_text(const channel_record& channel) {
    if (config.mode != kModeFrequency) return channel.name;
    const uint32_t f = channel.frequency;
    if (config.band == kBandSatellite) {
        if (config.sat_freq_display == 1) return format("%u.%03u GHz", f / 1000000, f / 1000 % 1000);
        const uint32_t hz = tuning_frequency(channel);
        return format("%u.%01u MHz", hz / 1000000, hz / 100000 % 10);
    }
    return format("%u.%02u MHz", f / 1000000, f / 10000 % 100);
}

// The tuning, and once locked the network the stream names (with the satellite's orbital
// position), else "UNLOCK". The network name comes from the air: the text is cut to the buffer.
const char* mpeg_title() {
    const channel_record& c = current_channel;
    const std::string tuning = tuning_text(c);
    if (!c.lock) return keep(tuning + " UNLOCK");
    // Never read beyond the field, terminated or not.
    const std::string name(c.network_name, strnlen(c.network_name, sizeof c.network_name));
    const char* network = name.c_str();
    if (c.orbital_position != kOrbitalUnknown)
        return keep(format("%s (%.11s %.1f˚)", tuning.c_str(), network, c.orbital_position / 10.0));
    if (network[0]) return keep(format("%s (%s)", tuning.c_str(), network));
    return keep(tuning);
}

// The name of a code, "" for a code without one.
const char* name_or_empty(const char* name) {
    return name ? name : "";
}

// The constellation: its modulation and symbol rate once locked; without either the buffer keeps
// what it showed.
const char* constellation_title() {
    const channel_record& c = current_channel;
    if (!c.lock) return keep("UNLOCK", kWideTitleChars);
    const char* modulation = modulation_name(c.constellation);
    if (!modulation || c.symbol_rate < 1) return g_title;
    if (c.symbol_rate == 1) return keep(modulation, kWideTitleChars);
    return keep(format("%s %d", modulation, static_cast<int>(c.symbol_rate)), kWideTitleChars);
}

// The echoes: the FFT mode and guard interval, with the cell of a DVB-T/T2 transmitter.
const char* echoes_title() {
    const channel_record& c = current_channel;
    if (!c.lock) return keep("UNLOCK", kWideTitleChars);
    const char* fft = name_or_empty(fft_mode_name(c.fft_mode));
    const char* guard = name_or_empty(guard_interval_name(c.guard_interval));
    if (c.standard == kStandardIsdbt) return keep(format("%s,%s", fft, guard), kWideTitleChars);
    return keep(format("%s,%s,cID %d", fft, guard, static_cast<int>(c.cell_id)), kWideTitleChars);
}

}  // namespace

const char* title_text(gui_object* object) {
    switch (screen_kind(object)) {
        case LAUNCHER_CHANNEL_INFO:
        case LAUNCHER_SYSTEM_SCAN:
        case LAUNCHER_SATELLITE_TEST:
        case LAUNCHER_LEARNING_PLAN:
            return plan_title();
        case LAUNCHER_SPECTRUM:
            return span_title();
        case LAUNCHER_MPEG:
            return mpeg_title();
        case LAUNCHER_CONSTELLATION:
            return constellation_title();
        case LAUNCHER_ECHOES:
            return echoes_title();
        case SCREEN_KIND_HOME:
            // The hourly update check that names a found update never runs on this system.
            return nullptr;
        default:
            return nullptr;
    }
}
