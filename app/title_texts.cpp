// title_texts: the first title-bar text of each screen kind, in one shared buffer.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/media_screens.h"
#include "app/screen_assembly.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/value_format.h"
#include "gui/gui.h"
#include "gui/gui_widgets.h"
#include "measure/analyser_view.h"
#include "measure/demod_cycle.h"
#include "records/plan_store.h"

namespace {

// The shared buffer: 29 characters, 30 for the Constellation and Echoes titles, of up to four bytes
// each (a network name from the air may be Greek or Cyrillic).
constexpr size_t kTitleChars = kTitleTextChars, kWideTitleChars = kTitleTextChars + 1;
char g_title[4 * kWideTitleChars + 1];

// Puts a text into the shared buffer, cut at a character boundary to the kind's length.
const char* keep(const std::string& text, size_t chars = kTitleChars) {
    gui_utf8_copy(g_title, sizeof g_title, text.c_str(), chars);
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
    const channel_pol_code filter = config.pol_filter;
    if (config.band != BAND_SATELLITE || filter == POL_FILTER_ALL || plan->class_count <= 1)
        return keep(plan->name);
    static const char* const kKu[] = {"VL", "HL", "VH", "HH", "ALL"};
    static const char* const kLinear[] = {"V", "H", "ALL"};
    static const char* const kCircular[] = {"R", "L", "ALL"};
    const char* name = nullptr;
    const uint32_t index = code_value(filter);
    if (plan->band == PLAN_BAND_KU && index < std::size(kKu))
        name = kKu[index];
    else if (plan->band != PLAN_BAND_KU && index < std::size(kLinear))
        name = (plan->circular ? kCircular : kLinear)[index];
    if (!name) return keep(plan->name);
    return keep(format("%s-%s", plan->name, name));
}

const char* span_title() {
    return keep(format("Span:%s", span_name(config.span)));
}

// The name of a code, "" for a code without one.
const char* name_or_empty(const char* name) {
    return name ? name : "";
}

// The constellation: its modulation and symbol rate once locked. A standard that reports neither
// (ISDB-T, whose layers each have their own) shows none, rather than the figures the buffer last
// showed, another channel's.
const char* constellation_title() {
    const channel_record& c = current_channel;
    if (!c.lock) return keep("UNLOCK", kWideTitleChars);
    const char* modulation = modulation_name(c.constellation);
    if (!modulation || c.symbol_rate < 1) return keep("", kWideTitleChars);
    if (c.symbol_rate == 1) return keep(modulation, kWideTitleChars);
    return keep(format("%s %d", modulation, static_cast<int>(c.symbol_rate)), kWideTitleChars);
}

// The echoes: the FFT mode and guard interval, with the cell of a DVB-T/T2 transmitter.
const char* echoes_title() {
    const channel_record& c = current_channel;
    if (!c.lock) return keep("UNLOCK", kWideTitleChars);
    const char* fft = name_or_empty(fft_mode_name(c.fft_mode));
    const char* guard = name_or_empty(guard_interval_name(c.guard_interval));
    if (c.standard == STANDARD_ISDB_T) return keep(format("%s,%s", fft, guard), kWideTitleChars);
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
            return keep(mpeg_title_text(object));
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
