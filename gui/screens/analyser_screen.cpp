// spectrum_screen: the Spectrum and Echoes screens.
#include "gui/screens/analyser_screen.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "core/channel.h"
#include "core/config.h"
#include "frontend/scr.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/graph_keys.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/screen_keys.h"
#include "measure/analyser_view.h"
#include "measure/echo.h"
#include "measure/trace_math.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"

namespace {

constexpr int32_t kOtherLoBelowRf = 6000;  // MHz: an Other LNB below it converts like a C-band one

constexpr int kDivisions = 5;
constexpr int kDb32 = 32;  // 1/32 dB
constexpr int kReferenceAtCreation = 70;
constexpr int kReferenceLow = 50;
constexpr int kReferenceHighTerrestrial = 120, kReferenceHighSatellite = 110;
constexpr int kAudioMarkerSpans = 6;  // the audio carrier marker is drawn below this span setting
constexpr int kMarkerRadius = 4;
constexpr int kPeakHalfWidth = 2;  // a marker stands on the highest of five points
constexpr int kEchoTop = 0, kEchoBottom = -25;
constexpr int16_t kEchoFlat = -800;  // -25 dB in 1/32 dB
constexpr int kMainPathX = kPlotX + 44;

constexpr uint32_t kGridGrey = gui_rgba(55, 55, 55, 255);
constexpr uint32_t kTraceWhite = gui_rgba(255, 255, 255, 255);
constexpr uint32_t kTraceBlue = gui_rgba(0, 0, 255, 255);
constexpr uint32_t kEchoGreen = gui_rgba(0, 255, 0, 255);
constexpr uint32_t kMarkerYellow = gui_rgba(255, 255, 0, 255);
constexpr uint32_t kMarkerGreen = gui_rgba(0, 255, 0, 255);
constexpr uint32_t kBandLine = gui_rgba(255, 255, 0, 128);
constexpr SDL_Color kScaleWhite = {255, 255, 255, 0};
constexpr SDL_Color kScaleRed = {255, 0, 0, 0};
constexpr SDL_Color kScaleLightYellow = {215, 215, 121, 0};

// The measurement cells: a column of 116 x 45 boxes at x 10, 45 pixels apart.
constexpr int kCellX = 10, kCellWidth = 116, kCellHeight = 45, kCellPitch = 45;
constexpr int kSpectrumCellsY = 96, kEchoCellsY = 91;

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

// ---- the window and the display trace ---------------------------------------------------------

// Scales count source values between low and high (whole dB) into the display's pixel heights.
void scale_into_display(spectrum_record& record, const int16_t* source, int low, int high) {
    std::array<int, kPlotPoints> pixels{};
    const int count = std::clamp<int>(record.points, 0, kPlotPoints);
    if (source) trace_to_pixels(source, pixels.data(), count, low * kDb32, high * kDb32, kPlotHeight);
    std::copy_n(pixels.begin(), count, record.display);
}

// The Spectrum screen's window from the reference level and dB/div, and its display trace.
void apply_reference(spectrum_record& record) {
    spectrum_window(spectrum_get_ref_level(), config.dbdiv, &record.top, &record.bottom);
    scale_into_display(record, record.source, record.bottom, record.top);
}

// ---- drawing ------------------------------------------------------------------------------------

// The highest display point of the five around a point; -1 when they leave the trace.
int peak_around(const spectrum_record& record, int point) {
    if (point - kPeakHalfWidth < 0 || point + kPeakHalfWidth >= record.points) return -1;
    return *std::max_element(record.display + point - kPeakHalfWidth,
                             record.display + point + kPeakHalfWidth + 1);
}

// The span width (Hz) of the span setting on the channel's band; 0 for "Auto" on terrestrial.
uint32_t current_span_width(const channel_record& channel) {
    return span_width_hz(channel.satellite ? 1 : 0, config.span);
}

void draw_plot_frame(gui_object* object, spectrum_record& record) {
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    // The header keeps off the plot.
    constexpr int kHeaderRoom = kPlotX - 10 - 4;
    if (record.channel) {
        const channel_record shown = channel_as_drawn(*record.channel);
        record.header = channel_header_draw(&shown, {kHeaderRoom, kHeaderRoom});
    } else {
        record.header = channel_header_draw(nullptr, {kHeaderRoom, kHeaderRoom});
    }
    record.cells.clear();
    record.marks = plot_marks{};
    gui_draw_grid(kPlotX, kPlotY, kPlotWidth, kPlotHeight, 6, kDivisions, kGridGrey);
}

void draw_trace(const spectrum_record& record, uint32_t colour) {
    gui_draw_polyline(record.display, record.points * record.x_step, record.x_step, kPlotX, kPlotBase,
                      colour);
}

void draw_centre_marker(spectrum_record& record) {
    const int middle = record.points / 2;
    const int height = peak_around(record, middle);
    if (height < 0) return;
    record.marks.centre_x = kPlotX + middle;
    record.marks.centre_y = kPlotBase - height;
    gui_filled_circle(record.marks.centre_x, record.marks.centre_y, kMarkerRadius, kMarkerYellow);
}

// A digital channel narrower than the span: its bandwidth as two lines around the centre.
void draw_bandwidth_lines(spectrum_record& record, const channel_record& channel) {
    const uint64_t span = current_span_width(channel);
    if (span == 0 || channel.bandwidth >= span) return;
    const int middle = kPlotX + record.points / 2;
    const auto w = static_cast<int>((uint64_t{channel.bandwidth} / 2000 * kPlotPoints) / (span / 1000));
    record.marks.band_left = middle - w;
    record.marks.band_right = middle + w;
    for (int x : {record.marks.band_left, record.marks.band_right})
        gui_line(x, kPlotY + 1, x, kPlotBase, kBandLine);
}

// Another channel's audio carrier, on the terrestrial band and the narrower spans, where it lies
// on the plot.
void draw_audio_marker(spectrum_record& record, const channel_record& channel) {
    const uint64_t span = current_span_width(channel);
    if (channel.satellite || config.span < 0 || config.span >= kAudioMarkerSpans || span == 0) return;
    const int64_t d = int64_t{channel.audio_offset} * kPlotPoints * 1000 / static_cast<int64_t>(span);
    const int64_t point = record.points / 2 + d;
    if (point < 0 || point >= record.points) return;
    const int height = peak_around(record, static_cast<int>(point));
    if (height < 0) return;
    record.marks.audio_x = kPlotX + static_cast<int>(point);
    record.marks.audio_y = kPlotBase - height;
    gui_filled_circle(record.marks.audio_x, record.marks.audio_y, kMarkerRadius, kMarkerGreen);
}

// The level scale at the plot's right edge, the window converted into the display unit.
void draw_level_scale(spectrum_record& record, SDL_Color colour) {
    const int offset = level_unit_offsets.working[std::clamp(display_units, int{UNITS_DBUV}, int{UNITS_DBM})];
    const int low = (record.bottom * 100 - offset) / 100;
    const int high = (record.top * 100 - offset) / 100;
    record.marks.scale_bottom = low;
    record.marks.scale_top = high;
    record.marks.scale_auto = config.spect_reflev == 0;
    const int right = kPlotX + kPlotWidth;
    if (record.marks.scale_auto)
        gui_draw_scale_left_unit(low, high, kDivisions, right, kPlotBase, kPlotHeight, font(FONT_15B_LABEL),
                                 colour);
    else
        gui_draw_scale_left(low, high, kDivisions, right, kPlotBase, kPlotHeight, font(FONT_15B_LABEL),
                            colour);
}

struct cell_def {
    const gui_text* label;
    int index;
};

void draw_cells(spectrum_record& record, const channel_record& judged, const std::vector<cell_def>& cells,
                int y) {
    for (const cell_def& cell : cells) {
        const SDL_Rect box = {kCellX, static_cast<Sint16>(y), kCellWidth, kCellHeight};
        record.cells.push_back(
            measure_cell_draw(gui_text_get(*cell.label, gui_language_index()), judged, cell.index, box));
        y += kCellPitch;
    }
}

// A digital channel's cells are judged as the band's plain standard: DVB-S, 64QAM DVB-C on a cable
// network, else DVB-T (the spectrum does not know the channel's own).
channel_record judged_as_band(const channel_record& channel) {
    channel_record copy = channel;
    if (channel.satellite) {
        copy.standard = STANDARD_DVB_S;
    } else if (config.ter_network == NETWORK_CABLE) {
        copy.standard = STANDARD_DVB_C;
        copy.constellation = CONSTELLATION_64QAM;
    } else {
        copy.standard = STANDARD_DVB_T;
    }
    return copy;
}

void draw_spectrum_cells(spectrum_record& record, const channel_record& channel) {
    if (channel.kind == CHANNEL_KIND_DIGITAL) {
        std::vector<cell_def> cells = {{&txt_pwr, MEASURE_POWER}};
        if (config.spectrum_cn) cells.push_back({&txt_cn, MEASURE_CN});
        draw_cells(record, judged_as_band(channel), cells, kSpectrumCellsY);
    } else if (channel.kind == CHANNEL_KIND_ANALOG) {
        std::vector<cell_def> cells = {{&txt_lev, MEASURE_VIDEO}};
        if (!channel.satellite) cells.insert(cells.end(), {{&txt_va, MEASURE_VA}, {&txt_cn, MEASURE_CN}});
        draw_cells(record, channel, cells, kSpectrumCellsY);
    }
}

// The echo axis: the guard interval (at most 156 us), or the distance light travels in it (km).
void draw_time_axis(spectrum_record& record, const channel_record& channel) {
    const bool km = config.echo_units == ECHO_UNITS_KM;
    const int axis = echo_axis_for(channel.guard_duration, km).end;
    const char* unit = km ? "km" : "µs";
    record.marks.time_axis = axis;
    record.marks.time_unit = unit;
    gui_draw_scale_bottom(0, axis, kDivisions, 149, 215, 220, font(FONT_15B_LABEL), kScaleWhite);
    gui_draw_label_at(unit, 372, 215, font(FONT_15B_LABEL), kScaleWhite);
}

// ---- keys ---------------------------------------------------------------------------------------

using key_action = int (*)(gui_object* object, spectrum_record& record);

int focus_parent(gui_object* object, spectrum_record&) {
    gui_set_focus(object->parent);
    return 0;
}

int open_setup(gui_object* object, spectrum_record&) {
    return screen_open_setup(object);
}

int span_wider(gui_object*, spectrum_record&) {
    config.span = std::min(config.span + 1, kSpanFull);
    return 0;
}

int span_narrower(gui_object*, spectrum_record&) {
    config.span = std::max(config.span - 1, 0);
    return 0;
}

int reference_high() {
    return config.band == BAND_SATELLITE ? kReferenceHighSatellite : kReferenceHighTerrestrial;
}

// The fixed reference setting of a level: 1 for 50 dBuV, up to the band's highest entry.
int32_t reference_setting_of(int reference) {
    return std::clamp((reference - kReferenceLow) / 10 + 1, 1, (reference_high() - kReferenceLow) / 10 + 1);
}

// Moves the reference level one division of 10 dB: the automatic reference becomes the fixed
// setting of its new level; a fixed one moves within the band's entries ("Auto" below 50 dBuV).
int reference_step(gui_object* object, int direction) {
    if (config.spect_reflev == 0) {
        int reference = spectrum_get_ref_level();
        if (direction > 0 && reference < reference_high()) reference += 10;
        if (direction < 0 && reference > kReferenceLow) reference -= 10;
        spectrum_set_ref_level(reference);
        config.spect_reflev = reference_setting_of(reference);
        spectrum_set_reference(object);
    } else if (direction > 0 && config.spect_reflev <= (reference_high() - kReferenceLow) / 10) {
        ++config.spect_reflev;
    } else if (direction < 0 && config.spect_reflev >= 1) {
        --config.spect_reflev;
    }
    return 0;
}

int reference_up(gui_object* object, spectrum_record&) {
    return reference_step(object, 1);
}
int reference_down(gui_object* object, spectrum_record&) {
    return reference_step(object, -1);
}
int nothing(gui_object*, spectrum_record&) {
    return 0;
}

int ok_long(gui_object* object, spectrum_record& record) {
    return screen_long_ok(object, record.ok_long, false);
}

// In the satellite band, with the IF shown and tuning by frequency, an LNB whose oscillator lies
// below the RF (C band, S band, Other below 6000 MHz) turns the IF against the RF: the keys step the
// other way.
bool if_runs_against_rf() {
    if (config.band != BAND_SATELLITE || config.sat_freq_display != SAT_DISPLAY_IF ||
        config.mode == MODE_CHANNEL)
        return false;
    return config.lnb_type == LNB_TYPE_C_BAND || config.lnb_type == LNB_TYPE_S_BAND ||
           (config.lnb_type == LNB_TYPE_OTHER && config.user_lo < kOtherLoBelowRf);
}

int tuning_step(spectrum_record& record, const tuning_key& key, bool spectrum) {
    const int n = config.mode == MODE_CHANNEL ? screen_step_count(key.speed)
                                              : spectrum_frequency_steps(key.speed, config.span);
    const bool up = (key.direction > 0) != (spectrum && if_runs_against_rf());
    channel_step_fn handler = up ? record.step_up : record.step_down;
    if (!handler) return -1;
    if (channel_record* shown = handler(n)) record.channel = shown;
    return 0;
}

struct key_entry {
    int key;
    key_action action;
};

constexpr key_entry kSpectrumKeys[] = {
    {GUI_KEY_OK, span_wider},       {GUI_KEY_BACK, span_narrower}, {GUI_KEY_UP, reference_up},
    {GUI_KEY_DOWN, reference_down}, {GUI_KEY_HOME, focus_parent},  {GUI_KEY_END, open_setup},
    {GUI_KEY_OK_LONG, ok_long},
};

constexpr key_entry kEchoesKeys[] = {
    {GUI_KEY_UP, nothing},        {GUI_KEY_DOWN, nothing},   {GUI_KEY_BACK, focus_parent},
    {GUI_KEY_HOME, focus_parent}, {GUI_KEY_END, open_setup},
};

template <size_t N>
int dispatch(gui_object* object, int key, const key_entry (&table)[N], bool spectrum) {
    spectrum_record* record = spectrum_screen_of(object);
    if (!record) return -1;
    object->dirty = 1;
    int result = -1;
    if (const tuning_key* step = tuning_key_of(key)) {
        result = tuning_step(*record, *step, spectrum);
    } else {
        for (const key_entry& entry : table)
            if (entry.key == key) result = entry.action(object, *record);
    }
    if (result != 0) object->dirty = 0;
    return result;
}

gui_object* make_screen(const char* name, const gui_text* title, int16_t* trace, int points,
                        channel_record* channel, bool echoes) {
    auto* record = new spectrum_record{};
    record->source = trace;
    record->points = std::clamp(points, 0, kPlotPoints);
    record->channel = channel;
    record->echoes = echoes;
    gui_object* screen =
        gui_kind_create(name, title, GUI_TYPE_SCREEN, record, echoes ? echoes_draw : spectrum_draw,
                        echoes ? echoes_key : spectrum_key);
    gui_object_set_size(screen, 400, 240);
    record->setup = param_menu_create(echoes ? PARAM_MENU_ECHOES : PARAM_MENU_SPECTRUM);
    gui_object_set_child(screen, record->setup);
    return screen;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------------

void spectrum_window(int reference, int db_div, int32_t* top, int32_t* bottom) {
    const int step = db_div == 1 ? 10 : 5;
    int high = reference + step - 1;
    high -= ((high % step) + step) % step;
    *top = high;
    *bottom = high - kDivisions * step;
}

int spectrum_frequency_steps(int speed, int span) {
    static constexpr int kPlain[] = {1, 1, 4, 10, 20, 40, 100, 200};
    static constexpr int kFast[] = {1, 4, 10, 20, 40, 100, 200, 400};
    const int index = std::max(span, 0);
    if (speed <= 0) return index <= kSpanFull ? kPlain[index] : 400;
    return index <= kSpanFull ? kFast[index] : 1000;
}

spectrum_record* spectrum_screen_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN) return nullptr;
    if (object->draw != spectrum_draw && object->draw != echoes_draw) return nullptr;
    return static_cast<spectrum_record*>(object->data);
}

gui_object* spectrum_screen_create(const gui_text* title, int16_t* trace, int points,
                                   channel_record* channel) {
    gui_object* screen = make_screen("Spectrum", title, trace, points, channel, false);
    spectrum_set_ref_level(kReferenceAtCreation);
    spectrum_set_reference(screen);
    return screen;
}

gui_object* echoes_screen_create(const gui_text* title, int16_t* trace, int points, channel_record* channel) {
    gui_object* screen = make_screen("Echoes", title, trace, points, channel, true);
    spectrum_record* record = spectrum_screen_of(screen);
    record->top = kEchoTop;
    record->bottom = kEchoBottom;
    echoes_set_trace(screen, 0);
    return screen;
}

void spectrum_set_step_up(gui_object* screen, channel_step_fn handler) {
    if (spectrum_record* record = spectrum_screen_of(screen)) record->step_up = handler;
}
void spectrum_set_step_down(gui_object* screen, channel_step_fn handler) {
    if (spectrum_record* record = spectrum_screen_of(screen)) record->step_down = handler;
}
void spectrum_set_ok_long(gui_object* screen, channel_ok_long_fn handler) {
    if (spectrum_record* record = spectrum_screen_of(screen)) record->ok_long = handler;
}

void spectrum_set_reference(gui_object* screen) {
    spectrum_record* record = spectrum_screen_of(screen);
    if (!record || record->echoes) return;
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    apply_reference(*record);
    screen->dirty = 1;
}

void spectrum_set_warning(gui_object* screen, int flag) {
    spectrum_record* record = spectrum_screen_of(screen);
    if (!record || record->warning == flag) return;
    record->warning = flag;
    screen->dirty = 1;
}

int16_t* spectrum_get_trace(const gui_object* screen) {
    const spectrum_record* record = spectrum_screen_of(screen);
    return record ? record->source : nullptr;
}

const int16_t* spectrum_get_display_trace(const gui_object* screen) {
    const spectrum_record* record = spectrum_screen_of(screen);
    return record ? record->display : nullptr;
}

void echoes_set_trace(gui_object* screen, int present) {
    spectrum_record* record = spectrum_screen_of(screen);
    if (!record || !record->echoes) return;
    static const auto kFlat = [] {
        std::array<int16_t, kPlotPoints> flat{};
        flat.fill(kEchoFlat);
        return flat;
    }();
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    scale_into_display(*record, present ? record->source : kFlat.data(), record->bottom, record->top);
    screen->dirty = 1;
}

void spectrum_draw(gui_object* object, SDL_Rect*) {
    spectrum_record* record = spectrum_screen_of(object);
    if (!record) return;
    // The thread hands over a new trace every sweep but a new window only with a new reference:
    // the trace is scaled again for every draw, so that it follows the sweeps and the dB/div setting.
    apply_reference(*record);
    draw_plot_frame(object, *record);
    const bool scr_band = scr_active_get() && scr_user_band_get() >= 0;
    draw_trace(*record, scr_band ? kTraceBlue : kTraceWhite);
    draw_centre_marker(*record);
    if (record->channel) {
        const channel_record& channel = *record->channel;
        if (channel.kind == CHANNEL_KIND_DIGITAL)
            draw_bandwidth_lines(*record, channel);
        else
            draw_audio_marker(*record, channel);
    }
    record->marks.warning = record->warning != 0;
    draw_level_scale(*record, record->warning ? kScaleRed : kScaleWhite);
    if (record->channel) draw_spectrum_cells(*record, channel_as_drawn(*record->channel));
}

void echoes_draw(gui_object* object, SDL_Rect*) {
    spectrum_record* record = spectrum_screen_of(object);
    if (!record) return;
    draw_plot_frame(object, *record);
    draw_trace(*record, kEchoGreen);
    if (record->channel) {
        const uint64_t span = current_span_width(*record->channel);
        if (span != 0 && record->channel->bandwidth < span) {
            record->marks.main_path_x = kMainPathX;
            gui_line(kMainPathX, kPlotY + 1, kMainPathX, kPlotBase, kBandLine);
        }
    }
    draw_level_scale(*record, kScaleLightYellow);
    if (!record->channel) return;
    draw_time_axis(*record, *record->channel);
    draw_cells(*record, *record->channel,
               {{&txt_pwr, MEASURE_POWER}, {&txt_mer, MEASURE_MER}, {&txt_num_echoes, MEASURE_ECHOES}},
               kEchoCellsY);
}

int spectrum_key(gui_object* object, int key) {
    return dispatch(object, key, kSpectrumKeys, true);
}

int echoes_key(gui_object* object, int key) {
    return dispatch(object, key, kEchoesKeys, false);
}
