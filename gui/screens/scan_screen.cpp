// scan_screen: the System Scan, Learning Plan and Satellite Test screens.
#include "gui/screens/scan_screen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/graph_keys.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/row_list.h"
#include "gui/screens/screen_keys.h"
#include "measure/trace_math.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"

namespace {

constexpr int kIsdbLayers = 3;

constexpr int kAutoTopMin = 600;  // tenths of a dBuV
constexpr int kChartRange = 500;  // 50 dB from the bottom to the top
constexpr int kBarAbove = 103;    // the height of a bar above the chart
constexpr int kMinPerPage = 10;
constexpr int kDetailsX = 181;  // the current channel's cells
// The Satellite Test's message (the satellite found, or the searching word) has its own line over
// the details' column, between the title bar and the first row; the rows follow it closer together
// so that the third one still ends where the chart begins.
constexpr int kSatMessageY = 22, kSatMessageH = 18, kDetailsW = 210;
constexpr int kSatDetailsY = kSatMessageY + kSatMessageH, kSatDetailsPitch = 21;
// Learning Plan's box and the room of its title inside the frame.
constexpr int kBoxLeft = 80, kBoxTop = 50, kBoxRight = 320, kBoxBottom = 190;
constexpr int kBoxTitleX = kBoxLeft + 4, kBoxTitleW = kBoxRight - kBoxLeft - 8, kBoxTitleH = 46;
constexpr int kChartTop = kChartBase - kChartHeight;

constexpr uint32_t kGridGrey = gui_rgba(55, 55, 55, 255);
constexpr uint32_t kBarGreen = gui_rgba(0, 128, 0, 255);
constexpr uint32_t kBarYellow = gui_rgba(255, 255, 0, 255);
constexpr uint32_t kBarRed = gui_rgba(255, 0, 0, 255);
constexpr uint32_t kAudioWhite = gui_rgba(255, 255, 255, 255);
constexpr uint32_t kMeasuredBlue = gui_rgba(0, 0, 255, 96);
constexpr uint32_t kSelectedWhite = gui_rgba(255, 255, 255, 80);
constexpr uint32_t kProgressTrough = gui_rgba(30, 30, 30, 255);
constexpr uint32_t kProgressGreen = gui_rgba(0, 192, 0, 255);
constexpr SDL_Color kWhite = GUI_WHITE;
constexpr SDL_Color kOrange = GUI_ORANGE;
constexpr SDL_Color kDoneGreen = {0, 200, 0, 0};

constexpr const char* kIconLeft = "/usr/share/icons/Izquierda.png";
constexpr const char* kIconRight = "/usr/share/icons/Derecha.png";

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

const char* localised(const gui_text& text) {
    return gui_text_get(text, gui_language_index());
}

bool learning(const scan_record& record) {
    return record.mode == kScanModeLearning;
}

// The record of a row: the row-th channel that passes the polarisation filter.
channel_record* channel_of_row(const scan_record& record, int row) {
    return record.channels ? plan_channel_at(record.channels, row, record.channel_count) : nullptr;
}

// Keeps the selection inside the list and the visible window around it.
void fit_window(scan_record& record) {
    const int per_page = std::max(record.per_page, 1);
    if (record.rows <= 0) {
        record.selected = record.first = 0;
        record.last = -1;
        return;
    }
    record.selected = std::clamp(record.selected, 0, record.rows - 1);
    gui_window_fit(&record.first, &record.last, record.selected, per_page, record.rows);
    record.current = channel_of_row(record, record.selected);
}

// ---- verdicts ---------------------------------------------------------------------------------------

int worst_of(const channel_record& channel, std::initializer_list<int> indices) {
    int worst = VERDICT_NONE;
    for (int index : indices) worst = std::max(worst, measure_verdict(channel, index));
    return worst;
}

int analog_verdict(const channel_record& channel) {
    return worst_of(channel, {MEASURE_VIDEO, MEASURE_AUDIO, MEASURE_VA, MEASURE_CN});
}

// The standard's error ratios: before and after correction, for ISDB-T those of every present layer.
int ber_verdict(const channel_record& channel) {
    switch (channel.standard) {
        case STANDARD_DVB_T:
        case STANDARD_DVB_S:
            return worst_of(channel, {MEASURE_CBER, MEASURE_VBER});
        case STANDARD_DVB_T2:
        case STANDARD_DVB_S2:
            return worst_of(channel, {MEASURE_LDPC_BER, MEASURE_BCH_BER});
        case STANDARD_ISDB_T: {
            int worst = VERDICT_NONE;
            for (int layer = 0; layer < kIsdbLayers; ++layer)
                if (channel.isdbt_constellation[layer] != -1)
                    worst =
                        std::max(worst, worst_of(channel, {MEASURE_CBER_A + layer, MEASURE_VBER_A + layer}));
            return worst;
        }
        default:
            return measure_verdict(channel, MEASURE_DVBC_BER);
    }
}

// The colour's verdict of a bar: with the demodulator's results (System Scan and Satellite Test
// with digital tuning) the worst of every value, otherwise the level's.
int bar_verdict(const scan_record& record, const channel_record& channel) {
    const bool demodulated = !learning(record) && config.scan_digital;
    if (demodulated) {
        if (channel.kind != CHANNEL_KIND_DIGITAL) return analog_verdict(channel);
        return std::max(worst_of(channel, {MEASURE_POWER, MEASURE_CN, MEASURE_MER}), ber_verdict(channel));
    }
    if (channel.kind == CHANNEL_KIND_ANALOG) return analog_verdict(channel);
    if (channel.kind == CHANNEL_KIND_OTHER) return measure_verdict(channel, MEASURE_VIDEO_RAW);
    return measure_verdict(channel, MEASURE_POWER);
}

uint32_t bar_colour(int verdict) {
    return verdict == VERDICT_MARGINAL ? kBarYellow : verdict == VERDICT_BAD ? kBarRed : kBarGreen;
}

// ---- the chart ----------------------------------------------------------------------------------------

// The level a bar stands for (tenths of a dBuV): the Satellite Test always its level field.
int bar_level(const scan_record& record, const channel_record& channel) {
    if (record.satellite_test || channel.kind == CHANNEL_KIND_DIGITAL) return channel.level;
    return channel.analog_level;
}

int bar_height(int level, int bottom, int top) {
    if (level < bottom) return 0;
    if (level > top) return kBarAbove;
    return kChartHeight * (level - bottom) / (top - bottom);
}

// The pitch of the bars and their gap and edge.
struct bar_geometry {
    int pitch, gap, edge;
};
bar_geometry geometry_of(int per_page) {
    const int pitch = kChartWidth / std::max(per_page, 1);
    if (pitch < 4) return {pitch, 0, 0};
    if (pitch <= 19) return {pitch, 1, 1};
    return {pitch, pitch < 30 ? 2 : 3, 1};
}

void draw_bars(scan_record& record, int bottom, int top) {
    record.bars.clear();
    const bar_geometry bars = geometry_of(record.per_page);
    const int audio_inset = bars.pitch <= 5 ? 0 : bars.pitch <= 10 ? 1 : 2;
    for (int row = record.first; row <= record.last; ++row) {
        const int i = row - record.first;
        const int x1 = kChartX + bars.gap + bars.pitch * i;
        const int x2 = kChartX + bars.gap + bars.pitch * (i + 1) - 2 * bars.gap - 1;
        const channel_record* channel = channel_of_row(record, row);
        if (channel && channel->skip == 0) {
            scan_bar bar{row,
                         x1,
                         x2,
                         bar_height(bar_level(record, *channel), bottom, top),
                         bar_verdict(record, *channel),
                         -1};
            if (bar.height > 0) gui_box(x1, kChartBase - bar.height, x2, kChartBase, bar_colour(bar.verdict));
            if (channel->kind == CHANNEL_KIND_ANALOG) {
                bar.audio_height = bar_height(channel->audio_level, bottom, top);
                if (bar.audio_height > 0)
                    gui_box(x1 + audio_inset, kChartBase - bar.audio_height, x2 - audio_inset, kChartBase,
                            kAudioWhite);
            }
            record.bars.push_back(bar);
        }
        if (row == record.progress)
            gui_box(x1 - bars.edge, kChartTop, x2 + bars.edge, kChartBase, kMeasuredBlue);
        if (row == record.selected)
            gui_box(x1 - bars.edge, kChartTop, x2 + bars.edge, kChartBase, kSelectedWhite);
    }
}

// The reference text under the chart and the level scale at its right in the display unit.
void draw_scale(const scan_record& record, int bottom, int top) {
    char value[VALUE_TEXT_SIZE] = "", unit[MEASURE_UNIT_SIZE] = "";
    channel_record any{};
    format_measure(value, unit, top, MEASURE_VIDEO, any);
    char text[64];
    snprintf(text, sizeof text, "%s %s %s", localised(txt_ref), value, unit);
    gui_draw_text_aligned(text, kChartX, kChartBase, kChartWidth, 25, GUI_ALIGN_CENTRE, font(FONT_14),
                          kWhite);
    const int offset = level_unit_offsets.working[std::clamp(display_units, int{UNITS_DBUV}, int{UNITS_DBM})];
    gui_draw_scale_left_all((bottom * 10 - offset) / 100, (top * 10 - offset) / 100, 5, 402, kChartBase,
                            kChartHeight, font(FONT_12), kWhite);
    (void)record;
}

void draw_counter(const scan_record& record) {
    char text[32];
    if (record.rows > 0)
        snprintf(text, sizeof text, "%d/%d", record.selected + 1, record.rows);
    else
        snprintf(text, sizeof text, "%s", localised(txt_no_channels));
    gui_draw_text_aligned(text, kChartX, kChartBase, 124, 25, GUI_ALIGN_LEFT, font(FONT_15B_LABEL), kWhite);
    if (record.first > 0)
        gui_draw_icon_aligned(kIconLeft, kChartX, kChartTop, kChartWidth, kChartHeight, GUI_ALIGN_LEFT);
    if (record.last < record.rows - 1)
        gui_draw_icon_aligned(kIconRight, kChartX, kChartTop, kChartWidth, kChartHeight, GUI_ALIGN_RIGHT);
}

// The chart with its frame, bars, scale and counter; the scale's top goes into the record.
void draw_chart(scan_record& record, bool with_scale) {
    const int top = scan_chart_top(record);
    const int bottom = top - kChartRange;
    record.scale_top = top / 10;
    record.chart_top = top;
    record.chart_bottom = bottom;
    gui_draw_grid(kChartX, kChartTop, kChartWidth, kChartHeight, 1, 5, kGridGrey);
    draw_bars(record, bottom, top);
    if (with_scale) draw_scale(record, bottom, top);
    draw_counter(record);
}

// ---- the details --------------------------------------------------------------------------------------

struct cell_def {
    const gui_text* title;
    const char* plain;
    int index;
};

struct cell_column {
    std::vector<cell_def> cells;
    int y, pitch;
};

bool is_level(int index) {
    return index == MEASURE_POWER || index == MEASURE_VIDEO || index == MEASURE_AUDIO ||
           index == MEASURE_VIDEO_RAW;
}

int isdbt_layers(const channel_record& channel) {
    int layers = 0;
    for (int layer = 0; layer < kIsdbLayers; ++layer)
        layers += channel.isdbt_constellation[layer] != -1 ? 1 : 0;
    return layers;
}

// The error-ratio rows of the details of a digital channel.
void ber_rows(const channel_record& channel, std::vector<cell_def>& cells) {
    static constexpr cell_def kIsdbt[kIsdbLayers] = {{nullptr, "CBER A", MEASURE_CBER_A},
                                                     {nullptr, "CBER B", MEASURE_CBER_A + 1},
                                                     {nullptr, "CBER C", MEASURE_CBER_A + 2}};
    switch (channel.standard) {
        case STANDARD_ISDB_T:
            for (int layer = 0; layer < kIsdbLayers; ++layer)
                if (channel.isdbt_constellation[layer] != -1) cells.push_back(kIsdbt[layer]);
            break;
        case STANDARD_J83B:
            cells.insert(cells.end(),
                         {{nullptr, "PreBER", MEASURE_DVBC_BER}, {nullptr, "PstBER", MEASURE_J83B_BER2}});
            break;
        case STANDARD_DVB_T:
        case STANDARD_DVB_S:
            cells.insert(cells.end(), {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}});
            break;
        case STANDARD_DVB_T2:
        case STANDARD_DVB_S2:
            cells.insert(cells.end(),
                         {{nullptr, "LDPCBER", MEASURE_LDPC_BER}, {nullptr, "BCHBER", MEASURE_BCH_BER}});
            break;
        default:
            cells.push_back({&txt_cber, nullptr, MEASURE_DVBC_BER});
            break;
    }
}

// The ISDB-T rows of two or three layers are packed closer, as on Channel Info.
int isdbt_pitch(const channel_record& channel) {
    const int layers = channel.lock == 1 ? isdbt_layers(channel) : 0;
    return layers == 3 ? 18 : layers == 2 ? 22 : 25;
}

cell_column scan_details(const channel_record& channel, bool detail) {
    if (channel.kind == CHANNEL_KIND_OTHER) return {{{&txt_level, nullptr, MEASURE_VIDEO_RAW}}, 40, 25};
    if (channel.kind == CHANNEL_KIND_ANALOG) {
        if (detail) return {{{&txt_va, nullptr, MEASURE_VA}, {&txt_cn, nullptr, MEASURE_CN}}, 28, 25};
        return {{{&txt_video, nullptr, MEASURE_VIDEO}, {&txt_audio, nullptr, MEASURE_AUDIO}}, 28, 25};
    }
    if (!detail || !config.scan_digital)
        return {{{&txt_power, nullptr, MEASURE_POWER}, {&txt_cn, nullptr, MEASURE_CN}}, 24, 25};
    cell_column column{{{&txt_mer, nullptr, MEASURE_MER}}, 24, 25};
    ber_rows(channel, column.cells);
    if (channel.standard == STANDARD_DVB_T || channel.standard == STANDARD_DVB_T2) column.y = 18;
    if (channel.standard == STANDARD_ISDB_T) {
        column.pitch = isdbt_pitch(channel);
        column.y = column.pitch - 1;
    }
    return column;
}

cell_column sat_test_details(const channel_record& channel, bool detail) {
    if (!detail || !config.scan_digital)
        return {{{&txt_power, nullptr, MEASURE_POWER}, {&txt_cn, nullptr, MEASURE_CN}},
                kSatDetailsY,
                kSatDetailsPitch};
    cell_column column{{{&txt_mer, nullptr, MEASURE_MER}}, kSatDetailsY, kSatDetailsPitch};
    if (channel.standard == STANDARD_DVB_S)
        column.cells.insert(column.cells.end(),
                            {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}});
    if (channel.standard == STANDARD_DVB_S2)
        column.cells.insert(column.cells.end(),
                            {{nullptr, "LDPCBER", MEASURE_LDPC_BER}, {nullptr, "BCHBER", MEASURE_BCH_BER}});
    return column;
}

void draw_details(scan_record& record) {
    record.cells.clear();
    channel_record* channel = record.current;
    if (record.rows <= 0 || !channel || channel->skip != 0) return;
    const cell_column column = record.satellite_test ? sat_test_details(*channel, record.detail != 0)
                                                     : scan_details(*channel, record.detail != 0);
    int y = column.y;
    for (const cell_def& cell : column.cells) {
        if (is_level(cell.index)) channel->level_offset = config.tpo_offset;
        const char* label = cell.title ? localised(*cell.title) : cell.plain;
        record.cells.push_back(measure_cell_draw(label, *channel, cell.index,
                                                 SDL_Rect{kDetailsX, static_cast<Sint16>(y), kDetailsW, 25}));
        y += column.pitch;
    }
}

// ---- the learning box -----------------------------------------------------------------------------------

// The included channels found so far: digital ones and the others.
void learned_counts(const scan_record& record, int* digital, int* other) {
    *digital = *other = 0;
    for (int row = 0; row < record.rows; ++row) {
        const channel_record* channel = channel_of_row(record, row);
        if (!channel || channel->skip != 0) continue;
        ++(channel->kind == CHANNEL_KIND_DIGITAL ? *digital : *other);
    }
}

// Draws a text centred in a box: in the first of the faces that holds it, else cut to it in the last.
void draw_centred(const char* text, int x, int y, int w, int h, std::initializer_list<gui_font_id> faces,
                  SDL_Color colour) {
    TTF_Font* face = font(gui_face_within(text, w, faces));
    gui_draw_text_aligned(gui_text_cut(text, face, w).c_str(), x, y, w, h, GUI_ALIGN_CENTRE, face, colour);
}

void draw_learning_box(scan_record& record) {
    gui_box(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, GUI_PANEL_RGBA);
    gui_frame(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, GUI_FRAME_RGBA);
    char text[96];
    snprintf(text, sizeof text, "%s (%d/%d)", localised(txt_scanning), record.progress, record.total);
    // Three-digit counts take the longer words past the frame in the box's own face.
    draw_centred(text, kBoxTitleX, kBoxTop, kBoxTitleW, kBoxTitleH, {FONT_18, FONT_16, FONT_14}, kOrange);
    int digital = 0, other = 0;
    learned_counts(record, &digital, &other);
    record.learned_digital = digital;
    record.learned_other = other;
    // Spanish widens the columns by the second byte of its accented letter.
    const bool spanish = gui_language_index() == code_value(LANG_SPANISH);
    snprintf(text, sizeof text, spanish ? "%-9s: %3d" : "%-7s: %3d", localised(txt_digital), digital);
    gui_draw_text_aligned(text, 85, 96, 235, 24, GUI_ALIGN_CENTRE, font(FONT_15B_LABEL), kWhite);
    snprintf(text, sizeof text, spanish ? "%-10s: %3d" : "%-7s: %3d", localised(txt_analogue), other);
    gui_draw_text_aligned(text, 85, 120, 235, 24, GUI_ALIGN_CENTRE, font(FONT_15B_LABEL), kWhite);
    gui_box(88, 151, 312, 180, kProgressTrough);
    if (record.total > 0)
        gui_box(90, 153, 90 + std::clamp(record.progress, 0, record.total) * 220 / record.total, 178,
                kProgressGreen);
    gui_draw_text_aligned(localised(txt_press_back_to_cancel), kChartX, kChartBase, kChartWidth, 25,
                          GUI_ALIGN_RIGHT, font(FONT_15B_LABEL), kOrange);
}

SDL_Color colour_of(uint32_t rgb) {
    return {static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 0};
}

// The title bar, the header of the current channel, the message, the small standard icon.
void draw_top(gui_object* object, scan_record& record) {
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    record.cells.clear();
    record.bars.clear();
    record.header = {};
    record.learned_digital = record.learned_other = -1;
    fit_window(record);
    if (record.rows <= 0) return;
    // The header keeps off the details' cells.
    constexpr int kHeaderRoom = kDetailsX - 10 - 4;
    record.header = channel_header_draw(record.current, {kHeaderRoom, kHeaderRoom});
    if (record.satellite_test)
        draw_centred(record.message, kDetailsX, kSatMessageY, kDetailsW, kSatMessageH,
                     {FONT_15B_LABEL, FONT_14}, colour_of(record.message_colour));
    else
        gui_draw_text_aligned(record.message, 70, 37, 156, 20, GUI_ALIGN_LEFT, font(FONT_18),
                              colour_of(record.message_colour));
    if (record.current)
        standard_icon_draw(*record.current, SDL_Rect{12, 83, 60, 20}, GUI_ALIGN_TOP_LEFT, true);
}

// ---- keys -------------------------------------------------------------------------------------------------

using key_action = int (*)(gui_object* object, scan_record& record, int rows);

// OK: on Learning Plan once the job finished, the "Channel" list of the current channel over the
// dimmed screen; on the other screens the details toggle.
int ok_key(gui_object* object, scan_record& record, int) {
    if (!learning(record)) {
        record.detail = record.detail ? 0 : 1;
        return 0;
    }
    gui_object* list = record.channel_list;
    if (record.state != kScanDone || !list || !record.current) return -1;
    record.channel_list_held = record.channels_held;
    gui_option_list_set_value(list, &record.current->skip);
    gui_option_list_of(list)->working = record.current->skip;
    gui_save_background();
    list->parent = object;
    list->active = 1;
    list->dirty = 1;
    gui_set_focus(list);
    return 0;
}

// BACK and HOME: a running learning job stops; otherwise back to the parent.
int back_key(gui_object* object, scan_record& record, int) {
    if (learning(record) && (record.state == kScanRunning || record.state == kScanLearningOther)) {
        record.state = kScanDone;
        return 0;
    }
    gui_set_focus(object->parent);
    return 0;
}

int end_key(gui_object* object, scan_record&, int) {
    return screen_open_setup(object);
}

int move_key(gui_object* object, scan_record&, int rows) {
    scan_list_move(object, rows);
    return 0;
}

int ok_long_key(gui_object* object, scan_record& record, int) {
    return screen_long_ok(object, record.ok_long, true);
}

struct key_entry {
    int key;
    key_action action;
    int rows;
};
constexpr key_entry kKeys[] = {
    {GUI_KEY_OK, ok_key, 0},
    {GUI_KEY_BACK, back_key, 0},
    {GUI_KEY_HOME, back_key, 0},
    {GUI_KEY_END, end_key, 0},
    {GUI_KEY_RIGHT, move_key, 1},
    {GUI_KEY_STEP_NEXT, move_key, 1},
    {GUI_KEY_RIGHT_10, move_key, 2},
    {GUI_KEY_RIGHT_100, move_key, 3},
    {GUI_KEY_RIGHT_1000, move_key, 4},
    {GUI_KEY_LEFT, move_key, -1},
    {GUI_KEY_STEP_PREVIOUS, move_key, -1},
    {GUI_KEY_LEFT_10, move_key, -2},
    {GUI_KEY_LEFT_100, move_key, -3},
    {GUI_KEY_LEFT_1000, move_key, -4},
    {GUI_KEY_OK_LONG, ok_long_key, 0},
};

// ---- the "# Channels" list ----------------------------------------------------------------------------

constexpr int kSatTestChannels = 4;

struct sat_channel_list_record {
    std::array<gui_object*, 1 + kSatTestChannels> rows{};
    row_list_state state;
    ~sat_channel_list_record() {
        for (gui_object* row : rows) gui_object_destroy(row);
    }
};

// The rows shown: the count entry and as many selectors as it says.
int sat_channel_rows() {
    return 1 + std::clamp(config.scan_channels, 0, kSatTestChannels);
}

int sat_channel_list_key(gui_object* object, int key) {
    auto* list = gui_record_of<sat_channel_list_record>(object, GUI_TYPE_SELECT);
    if (!list) return -1;
    return row_list_key(object, list->state, list->rows.data(), sat_channel_rows(), key);
}

void sat_channel_list_draw(gui_object* object, SDL_Rect* position) {
    auto* list = gui_record_of<sat_channel_list_record>(object, GUI_TYPE_SELECT);
    if (list) row_list_draw(object, position, list->state, list->rows.data(), sat_channel_rows());
}

// ---- making the screens -------------------------------------------------------------------------------

gui_object* make_list_screen(const char* name, const gui_text* title, channel_record* channels, int rows,
                             int channel_count, int per_page, bool satellite_test) {
    auto* record = new scan_record{};
    record->satellite_test = satellite_test;
    record->channels = channels;
    record->rows = std::max(rows, 0);
    record->channel_count = std::max(channel_count, 0);
    record->per_page = std::max(per_page, 1);
    fit_window(*record);
    gui_object* screen =
        gui_kind_create(name, title, GUI_TYPE_SCREEN, record,
                        satellite_test ? sat_test_screen_draw : scan_screen_draw, scan_list_key);
    gui_object_set_size(screen, 400, 240);
    printf("Init scan with %d channels\n", record->rows);
    return screen;
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------------------

scan_record::~scan_record() {
    gui_object_destroy(channel_list);
    gui_object_destroy(channels_row);
}

gui_object* gui_scan_screen_create(const gui_text* title, channel_record* channels, int rows,
                                   int channel_count, int per_page) {
    gui_object* screen =
        make_list_screen("System Scan", title, channels, rows, channel_count, per_page, false);
    scan_record* record = scan_screen_of(screen);
    record->setup = param_menu_create(PARAM_MENU_SYSTEM_SCAN);
    gui_object_set_child(screen, record->setup);
    record->channel_list = gui_option_list_create(&txt_channel, gui_tables.include_reject.entries.data(),
                                                  gui_tables.include_reject.lines, nullptr);
    gui_option_list_set_selector(record->channel_list, gui_configured_language());
    gui_object_set_position(record->channel_list, 15, 207);
    gui_object_set_size(record->channel_list, 396, 78);
    return screen;
}

gui_object* sat_test_screen_create(const gui_text* title, channel_record* channels, int rows,
                                   int channel_count, int per_page) {
    gui_object* screen =
        make_list_screen("Satellite Test", title, channels, rows, channel_count, per_page, true);
    scan_record* record = scan_screen_of(screen);
    record->setup = param_menu_create(PARAM_MENU_SATELLITE_TEST);
    if (gui_menu_record* menu = gui_menu_of(record->setup)) {
        record->channels_row = sat_channel_list_create();
        record->channels_row->parent = record->setup;
        gui_object_set_size(record->channels_row, 316, 28);
        menu->rows.push_back(record->channels_row);
        menu->count = static_cast<int32_t>(menu->rows.size());
    }
    gui_object_set_child(screen, record->setup);
    return screen;
}

gui_object* sat_channel_list_create() {
    auto* record = new sat_channel_list_record{};
    gui_object* list = gui_kind_create("# Channels", &txt_channel_count, GUI_TYPE_SELECT, record,
                                       sat_channel_list_draw, sat_channel_list_key);
    gui_object_set_position(list, 42, 40);
    gui_object_set_size(list, 316, 900);
    record->rows[0] = gui_num_entry_create(&txt_channel_count, &config.scan_channels, 1, kSatTestChannels, 1);
    for (int i = 0; i < kSatTestChannels; ++i) {
        char name[8];
        snprintf(name, sizeof name, "CH%02d", i + 1);
        record->rows[static_cast<size_t>(i + 1)] = gui_channel_select_create(
            name, &plan_store.current, &config.scan_channel_list[i], &config.sat_freq_display);
    }
    for (gui_object* row : record->rows) {
        gui_object_set_size(row, 316, 28);
        row->parent = list;
    }
    return list;
}

gui_object* sat_channel_list_row(const gui_object* list, int i) {
    const auto* record = gui_record_of<sat_channel_list_record>(list, GUI_TYPE_SELECT);
    if (!record || i < 0 || i >= static_cast<int>(record->rows.size())) return nullptr;
    return record->rows[static_cast<size_t>(i)];
}

scan_record* scan_screen_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->key != scan_list_key) return nullptr;
    return static_cast<scan_record*>(object->data);
}

void scan_screen_set_ok_long(gui_object* screen, channel_ok_long_fn handler) {
    if (scan_record* record = scan_screen_of(screen)) record->ok_long = handler;
}

void scan_screen_set_mode(gui_object* screen, int mode) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    record->mode = mode;
    gui_object_set_child(screen, mode == kScanModeLearning ? nullptr : record->setup);
}

void scan_screen_set_plan(gui_object* screen, std::shared_ptr<channel_record> channels, int rows,
                          int channel_count) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    {
        std::lock_guard<std::recursive_mutex> hold(screen->lock);
        record->channels_held = std::move(channels);
        record->channels = record->channels_held.get();
        channel_record* shown = record->channels;
        record->rows = shown ? std::max(rows, 0) : 0;
        record->channel_count = shown ? std::max(channel_count, 0) : 0;
        record->selected = record->progress = record->first = record->state = 0;
        // A page of the whole list; an empty one keeps a row, which the chart divides by.
        record->per_page = std::max(record->rows, 1);
        record->last = record->rows - 1;
        record->current = shown ? plan_channel_at(shown, 0, record->channel_count) : nullptr;
    }
    screen->dirty = 1;
}

void scan_screen_set_count(gui_object* screen, int rows) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    record->rows = std::max(rows, 0);
    record->per_page = std::max(record->rows, kMinPerPage);
    fit_window(*record);
    screen->dirty = 1;
}

void scan_screen_set_total(gui_object* screen, int total) {
    if (scan_record* record = scan_screen_of(screen)) record->total = total, screen->dirty = 1;
}
void scan_screen_set_progress(gui_object* screen, int row) {
    if (scan_record* record = scan_screen_of(screen)) record->progress = row, screen->dirty = 1;
}
void scan_screen_set_state(gui_object* screen, int state) {
    if (scan_record* record = scan_screen_of(screen)) record->state = state, screen->dirty = 1;
}
void scan_screen_set_detail(gui_object* screen, int detail) {
    if (scan_record* record = scan_screen_of(screen)) record->detail = detail, screen->dirty = 1;
}

void scan_screen_set_message(gui_object* screen, const char* text, uint32_t colour) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    gui_utf8_copy(record->message, sizeof record->message, text ? text : "", kScanMessageChars);
    record->message_colour = colour;
    screen->dirty = 1;
}

int scan_screen_get_state(const gui_object* screen) {
    const scan_record* record = scan_screen_of(screen);
    return record ? record->state : kScanRunning;
}

channel_record* scan_screen_get_channel(const gui_object* screen) {
    const scan_record* record = scan_screen_of(screen);
    return record ? record->current : nullptr;
}

int scan_screen_get_rows(const gui_object* screen) {
    const scan_record* record = scan_screen_of(screen);
    return record ? record->scale_top : 0;
}

void scan_list_select(gui_object* screen, int row) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    record->selected = row;
    fit_window(*record);
    screen->dirty = 1;
}

void scan_list_move(gui_object* screen, int n) {
    if (const scan_record* record = scan_screen_of(screen)) scan_list_select(screen, record->selected + n);
}

void scan_list_set_page(gui_object* screen, int per_page) {
    scan_record* record = scan_screen_of(screen);
    if (!record) return;
    std::lock_guard<std::recursive_mutex> hold(screen->lock);
    record->per_page = std::max(per_page, 1);
    fit_window(*record);
    screen->dirty = 1;
}

int scan_chart_top(const scan_record& record) {
    if (config.scan_reflev != 0) return config.scan_reflev * 100 + kChartRange - 10 * config.tpo_offset;
    int highest = INT_MIN;
    for (int row = record.first; row <= record.last; ++row) {
        const channel_record* channel = channel_of_row(record, row);
        if (channel && channel->skip == 0) highest = std::max(highest, bar_level(record, *channel));
    }
    if (highest == INT_MIN) return kAutoTopMin;
    // Up to the next whole 10 dB.
    const int top = highest >= 0 ? (highest + 99) / 100 * 100 : -(-highest / 100 * 100);
    return std::max(top, kAutoTopMin);
}

void scan_screen_draw(gui_object* object, SDL_Rect*) {
    scan_record* record = scan_screen_of(object);
    if (!record) return;
    draw_top(object, *record);
    const bool learning_runs = learning(*record) && record->state == kScanRunning;
    draw_chart(*record, !learning_runs);
    draw_details(*record);
    if (learning_runs) draw_learning_box(*record);
    if (learning(*record) && record->state == kScanDone)
        gui_draw_text_aligned(localised(txt_done), kChartX, kChartBase, kChartWidth, 25, GUI_ALIGN_RIGHT,
                              font(FONT_15B_LABEL), kDoneGreen);
}

void sat_test_screen_draw(gui_object* object, SDL_Rect*) {
    scan_record* record = scan_screen_of(object);
    if (!record) return;
    draw_top(object, *record);
    draw_chart(*record, true);
    draw_details(*record);
}

int scan_list_key(gui_object* object, int key) {
    scan_record* record = scan_screen_of(object);
    if (!record) return -1;
    for (const key_entry& entry : kKeys) {
        if (entry.key != key) continue;
        const int result = entry.action(object, *record, entry.rows);
        if (result == 0) object->dirty = 1;
        return result;
    }
    return -1;
}
