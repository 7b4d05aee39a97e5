// channel_info: the Channel Info screen and the measurement painters.
#include "gui/screens/channel_info.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_frequency.h"
#include "core/utils.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "records/measure_format.h"
#include "records/quality_verdict.h"

namespace {

constexpr uint64_t kHeaderFlipMs = 1500;
constexpr int kUnitLineRise = 5;  // tuning by frequency, the second line sits higher
constexpr int kIsdbLayers = 3;

constexpr SDL_Color kWhite = GUI_WHITE;
constexpr SDL_Color kOrange = GUI_ORANGE;
constexpr uint32_t kFrameGrey = gui_rgba(160, 160, 160, 255);

uint32_t (*g_frequency_hz)(const channel_record&) = nullptr;

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}
TTF_Font* bold() {
    return font(FONT_15B_LABEL);
}

void draw_text(const std::string& text, int x, int y, int w, int h, int align, TTF_Font* face,
               SDL_Color colour) {
    if (!text.empty()) gui_draw_text_aligned(text.c_str(), x, y, w, h, align, face, colour);
}

// ---- header ---------------------------------------------------------------------------------------

// The first line's text in the largest of its fonts that holds it, else cut in the smallest: a
// channel name from a plan file may be wider than the screen's room.
void draw_first_line(const std::string& text, int y, int room, std::initializer_list<gui_font_id> faces) {
    gui_font_id face = *faces.begin();
    for (gui_font_id candidate : faces) {
        face = candidate;
        if (gui_text_width(text.c_str(), font(face)) <= room) break;
    }
    draw_text(gui_text_cut(text.c_str(), font(face), room), 10, y, 400, 32, GUI_ALIGN_LEFT, font(face),
              kWhite);
}

uint32_t tuning_frequency(const channel_record& channel) {
    if (g_frequency_hz) return g_frequency_hz(channel);
    return lnb_freq_to_if(&channel, channel.frequency);
}

enum frequency_form : int { FORM_TERRESTRIAL, FORM_SAT_IF, FORM_SAT_REAL };

// The frequency text, rebuilt only when the frequency (or the way it is shown) changed.
const std::string& frequency_text(uint32_t f, frequency_form form) {
    static std::string text;
    static uint32_t last_f = 0;
    static int last_form = -1;
    if (f == last_f && form == last_form) return text;
    last_f = f;
    last_form = form;
    char buffer[24];
    if (form == FORM_SAT_IF)
        snprintf(buffer, sizeof buffer, "%" PRIu32 ".%01" PRIu32, f / 1000000, f % 1000000 / 100000);
    else
        snprintf(buffer, sizeof buffer, "%" PRIu32 ".%03" PRIu32, f / 1000000, f % 1000000 / 1000);
    text = buffer;
    return text;
}

std::string orbital_text(int32_t position) {
    char buffer[24];
    if (position > 0)
        snprintf(buffer, sizeof buffer, " %.1f˚E", position / 10.0);
    else
        snprintf(buffer, sizeof buffer, " %.1f˚W", std::abs(static_cast<long>(position)) / 10.0);
    return buffer;
}

// The network name of a locked terrestrial channel; on a locked satellite channel the network name
// and the orbital position take turns every 1.5 s (the other one when the turn's is absent).
std::string extra_text(const channel_record& channel) {
    if (channel.lock != 1) return "";
    // The name comes from the air and another thread writes it: read within the field.
    const std::string network(channel.network_name,
                              strnlen(channel.network_name, sizeof channel.network_name));
    const std::string name = network.empty() ? "" : " " + network;
    if (!channel.satellite) return name;
    static bool show_orbital = false;
    static uint64_t flipped = 0;
    const uint64_t now = monotonic_ms();
    if (now - flipped > kHeaderFlipMs) {
        show_orbital = !show_orbital;
        flipped = now;
    }
    const std::string orbital =
        channel.orbital_position != kOrbitalUnknown ? orbital_text(channel.orbital_position) : "";
    if (show_orbital) return orbital.empty() ? name : orbital;
    return name.empty() ? orbital : name;
}

// ---- cells ----------------------------------------------------------------------------------------

constexpr const char* kVerdictIcons[] = {"/usr/share/icons/Verde.png", "/usr/share/icons/Naranja.png",
                                         "/usr/share/icons/Rojo.png"};

const char* verdict_icon(int verdict) {
    return verdict >= VERDICT_GOOD && verdict <= VERDICT_BAD ? kVerdictIcons[verdict] : nullptr;
}

bool is_level_index(int index) {
    return index == MEASURE_POWER || index == MEASURE_VIDEO || index == MEASURE_AUDIO;
}

int isdbt_layers(const channel_record& channel) {
    int layers = 0;
    for (int i = 0; i < kIsdbLayers; ++i) layers += channel.isdbt_constellation[i] != -1 ? 1 : 0;
    return layers;
}

bool locked_isdbt(const channel_record& channel) {
    return channel.standard == STANDARD_ISDB_T && channel.lock == 1;
}

// The room of a cell: its label starts after the verdict mark; a cell narrower than kStackedBelow puts
// its label over its value. The values of a column end where the widest unit the column can show
// begins, the level unit of the display, kUnitGap before it: 50 pixels from the right edge in dBµV
// and dBmV, 10 fewer in dBm, which the six digits of a weak channel's level need.
constexpr int kCellLabelShift = 20;
constexpr int kStackedBelow = 131;
constexpr int kCellGap = 4;  // pixels between the advances of two texts of a cell
constexpr int kUnitGap = 9;
// The faces a value may take, largest first; the first one is the cell's own (21 points where an
// ISDB-T column packs three layers).
constexpr gui_font_id kValueFaces[] = {FONT_23, FONT_21, FONT_18, FONT_16, FONT_14};

// The labels that have a brief form, in every language, and the plain ones.
struct label_brief {
    const gui_text* full;
    const gui_text* brief;
};
constexpr label_brief kBriefTexts[] = {{&txt_power, &txt_pwr}, {&txt_level, &txt_lev}};
struct plain_brief {
    const char* full;
    const char* brief;
};
constexpr plain_brief kBriefPlain[] = {{"LDPCBER", "LBER"}, {"BCHBER", "BBER"}};

int text_width(const std::string& text, gui_font_id face) {
    return text.empty() ? 0 : gui_text_width(text.c_str(), font(face));
}

// The faces a cell's value may take from its own face on.
std::span<const gui_font_id> value_faces(gui_font_id base) {
    const auto* own = std::ranges::find(kValueFaces, base);
    return {own == std::end(kValueFaces) ? std::begin(kValueFaces) : own, std::end(kValueFaces)};
}

// The label's form that holds in the room: the label, then its brief form; the brief form's head at
// the last (empty when nothing is left).
std::string label_within(const std::string& label, int room, bool last) {
    if (text_width(label, FONT_15B_LABEL) <= room) return label;
    const std::string brief = measure_cell_brief_label(label.c_str());
    if (text_width(brief, FONT_15B_LABEL) <= room || last) return gui_text_cut(brief.c_str(), bold(), room);
    return "";
}

// One line: the unit at the right edge, the value right-aligned in its column before it, the label
// in what the value leaves; the value takes a smaller face only where not even the label's brief
// form would hold.
void lay_out_one_line(measure_cell_view& cell, gui_font_id base) {
    const int right = cell.box.x + cell.box.w;
    const char* widest_unit = level_unit_names[std::clamp(display_units, int{UNITS_DBUV}, int{UNITS_DBM})];
    const int column =
        std::max(gui_text_width(widest_unit, bold()) + kUnitGap, right - cell.unit_x + kCellGap);
    const int value_end = cell.unit.empty() ? right : right - column;
    const std::span<const gui_font_id> faces = value_faces(base);
    for (size_t i = 0; i < faces.size(); ++i) {
        cell.value_font = faces[i];
        cell.value_x = value_end - text_width(cell.value, faces[i]);
        const int room = cell.value_x - kCellGap - cell.label_x;
        cell.shown_label = label_within(cell.label, room, i + 1 == faces.size());
        if (!cell.shown_label.empty() || cell.label.empty()) return;
    }
}

// Stacked: the label and the unit share the top row; the value, right-aligned on the row below,
// keeps clear of the verdict mark (value_left), in a smaller face where it would not.
void lay_out_stacked(measure_cell_view& cell, gui_font_id base, int value_left) {
    const int right = cell.box.x + cell.box.w;
    const int label_end = cell.unit.empty() ? right : cell.unit_x - kCellGap;
    cell.shown_label = label_within(cell.label, label_end - cell.label_x, true);
    for (gui_font_id face : value_faces(base)) {
        cell.value_font = face;
        cell.value_x = right - text_width(cell.value, face);
        if (cell.value_x >= value_left) return;
    }
}

// ---- the Channel Info draw ------------------------------------------------------------------------

// A cell of the column: its label (localised or plain) and measurement index.
struct cell_def {
    const gui_text* title;
    const char* plain;
    int index;
};

const char* label_of(const cell_def& cell) {
    return cell.title ? gui_text_get(*cell.title, gui_language_index()) : cell.plain;
}

constexpr cell_def kIsdbtCells[kIsdbLayers][2] = {
    {{nullptr, "CBER A", 9}, {nullptr, "VBER A", 13}},
    {{nullptr, "CBER B", 10}, {nullptr, "VBER B", 14}},
    {{nullptr, "CBER C", 11}, {nullptr, "VBER C", 15}},
};

// The error-ratio pair of each standard that has one; ISDB-T has a pair per layer and every other
// standard the single cable ratio.
struct standard_ber_cells {
    channel_standard_code standard;
    cell_def cells[2];
};
const standard_ber_cells kBerCells[] = {
    {STANDARD_DVB_T, {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}}},
    {STANDARD_DVB_S, {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}}},
    {STANDARD_DVB_T2, {{nullptr, "LDPCBER", MEASURE_LDPC_BER}, {nullptr, "BCHBER", MEASURE_BCH_BER}}},
    {STANDARD_DVB_S2, {{nullptr, "LDPCBER", MEASURE_LDPC_BER}, {nullptr, "BCHBER", MEASURE_BCH_BER}}},
    {STANDARD_J83B, {{nullptr, "PreBER", MEASURE_DVBC_BER}, {nullptr, "PstBER", MEASURE_J83B_BER2}}},
};

// The error-ratio cells of a digital standard (ISDB-T only while locked, for its present layers).
void ber_cells(const channel_record& channel, std::vector<cell_def>& cells) {
    if (channel.standard == STANDARD_ISDB_T) {
        if (channel.lock != 1) return;
        for (int layer = 0; layer < kIsdbLayers; ++layer) {
            if (channel.isdbt_constellation[layer] == -1) continue;
            cells.push_back(kIsdbtCells[layer][0]);
            cells.push_back(kIsdbtCells[layer][1]);
        }
        return;
    }
    for (const standard_ber_cells& entry : kBerCells) {
        if (entry.standard != channel.standard) continue;
        cells.insert(cells.end(), std::begin(entry.cells), std::end(entry.cells));
        return;
    }
    cells.push_back({&txt_cber, nullptr, MEASURE_DVBC_BER});
}

std::vector<cell_def> digital_cells(const channel_record& channel) {
    std::vector<cell_def> cells = {{&txt_power, nullptr, MEASURE_POWER}, {&txt_cn, nullptr, MEASURE_CN}};
    if (channel.standard == STANDARD_DVB_T2 || channel.standard == STANDARD_DVB_S2)
        cells.push_back({nullptr, "LKM", MEASURE_LKM});
    cells.push_back({&txt_mer, nullptr, MEASURE_MER});
    ber_cells(channel, cells);
    return cells;
}

// The row pitch of the column: ISDB-T packs the rows of two or three layers closer.
int row_pitch(const channel_record& channel) {
    if (!locked_isdbt(channel)) return 25;
    const int layers = isdbt_layers(channel);
    return layers == 3 ? 18 : layers == 2 ? 22 : 25;
}

constexpr int kCellX = 10, kCellWidth = 207, kCellHeight = 25;
constexpr int kBarX = 247, kBarY = 30, kBarWidth = 143, kBarHeight = 185;
constexpr int kBarLabelY = 215, kBarLabelHeight = 25;
constexpr int kHalfBarWidth = 69, kSecondBarX = 321;

void draw_cells(channel_info_record& record, const std::vector<cell_def>& cells, int y, int pitch) {
    for (const cell_def& cell : cells) {
        record.cells.push_back(
            measure_cell_draw(label_of(cell), *record.channel, cell.index,
                              SDL_Rect{kCellX, static_cast<Sint16>(y), kCellWidth, kCellHeight}));
        y += pitch;
    }
}

// The bar's colour code: green (good or no verdict), yellow (marginal), red (bad).
int bar_colour(int verdict) {
    return verdict == VERDICT_MARGINAL ? 1 : verdict == VERDICT_BAD ? 2 : 0;
}

void draw_bar(gui_object* bar, const int32_t* value, int verdict, int x, int w, const char* label) {
    gui_bar_set_value(bar, value);
    gui_bar_set_range(bar, 0, 1200);
    gui_bar_set_colour(bar, bar_colour(verdict));
    SDL_Rect place = {static_cast<Sint16>(x), kBarY, static_cast<Uint16>(w), kBarHeight};
    gui_bar_draw(bar, &place);
    draw_text(label, x, kBarLabelY, w, kBarLabelHeight, GUI_ALIGN_CENTRE, bold(), kWhite);
}

gui_object* meter_bar() {
    static gui_object* bar = nullptr;
    if (!bar) {
        static const int32_t zero = 0;
        bar = gui_bar_create("Meter", &zero, 0, 100);
        gui_bar_set_segments(bar, 20);
        gui_bar_set_style(bar, 2);
        bar->orientation = 1;
    }
    return bar;
}

void draw_digital(channel_info_record& record) {
    const channel_record& channel = *record.channel;
    const bool isdbt = channel.standard == STANDARD_ISDB_T;
    draw_cells(record, digital_cells(channel), isdbt ? 72 : 75, row_pitch(channel));
    const int icon_y = config.mode == MODE_CHANNEL ? 27 : 25;
    standard_icon_draw(channel, SDL_Rect{kCellX, static_cast<Sint16>(icon_y), kCellWidth, 32},
                       GUI_ALIGN_RIGHT, false);
    gui_frame(kBarX, kBarY, kBarX + kBarWidth, kBarY + kBarHeight, kFrameGrey);
    draw_bar(meter_bar(), &channel.level, measure_verdict(channel, MEASURE_POWER), kBarX, kBarWidth,
             gui_text_get(txt_power, gui_language_index()));
}

void draw_analog_terrestrial(channel_info_record& record) {
    const channel_record& channel = *record.channel;
    gui_frame(kBarX, kBarY, kBarX + kBarWidth, kBarY + kBarHeight, kFrameGrey);
    draw_bar(meter_bar(), &channel.analog_level, measure_verdict(channel, MEASURE_VIDEO), kBarX,
             kHalfBarWidth, "V");
    draw_bar(meter_bar(), &channel.audio_level, measure_verdict(channel, MEASURE_AUDIO), kSecondBarX,
             kHalfBarWidth, "A");
    const std::vector<cell_def> cells = {{&txt_video, nullptr, MEASURE_VIDEO},
                                         {&txt_audio, nullptr, MEASURE_AUDIO},
                                         {&txt_va, nullptr, MEASURE_VA},
                                         {&txt_cn, nullptr, MEASURE_CN}};
    draw_cells(record, cells, 75, 25);
}

void draw_analog_satellite(channel_info_record& record) {
    const channel_record& channel = *record.channel;
    const char* level = gui_text_get(txt_level, gui_language_index());
    gui_frame(kBarX, kBarY, kBarX + kBarWidth, kBarY + kBarHeight, kFrameGrey);
    draw_bar(meter_bar(), &channel.analog_level, measure_verdict(channel, MEASURE_VIDEO), kBarX, kBarWidth,
             level);
    draw_cells(record, {{&txt_level, nullptr, MEASURE_VIDEO}}, 100, 25);
}

// The header keeps off the level bar's frame, and its first line off the standard's icon.
channel_header_room header_room(const channel_record* channel) {
    constexpr int kGap = 6;
    channel_header_room room;
    room.second = kBarX - kCellX - kGap;
    const int icon_w = channel ? standard_icon_width(*channel, false) : 0;
    room.first = icon_w ? kCellWidth - icon_w - kGap : room.second;
    return room;
}

// ---- keys -----------------------------------------------------------------------------------------

int go_home(gui_object* object, channel_info_record&, int) {
    object->dirty = 1;
    gui_set_focus(object->parent);
    return 0;
}

int open_setup(gui_object* object, channel_info_record&, int) {
    gui_object* menu = object->child;
    if (!menu) return -1;
    menu->active = 1;
    menu->dirty = 1;
    menu->parent = object;
    gui_set_focus(menu);
    return 0;
}

// The step of a speed: channels in channel mode, frequency steps in frequency mode.
constexpr int kChannelSteps[4] = {1, 2, 3, 5};
constexpr int kFrequencySteps[4] = {1, 10, 50, 100};

int step(gui_object* object, channel_step_fn handler, int speed, channel_info_record& record) {
    if (!handler) return -1;
    const int n = (config.mode == MODE_CHANNEL ? kChannelSteps : kFrequencySteps)[speed];
    if (channel_record* shown = handler(n)) record.channel = shown;
    object->dirty = 1;
    return 0;
}

int step_up(gui_object* object, channel_info_record& record, int speed) {
    return step(object, record.step_up, speed, record);
}
int step_down(gui_object* object, channel_info_record& record, int speed) {
    return step(object, record.step_down, speed, record);
}

int ok_long(gui_object* object, channel_info_record& record, int) {
    puts("OK long");
    object->dirty = 1;
    gui_object* window = record.ok_long ? record.ok_long(object) : nullptr;
    if (window) {
        window->parent = object;
        gui_set_focus(window);
    }
    return 0;
}

struct channel_info_key_entry {
    int key;
    int (*action)(gui_object*, channel_info_record&, int speed);
    int speed;
};
const channel_info_key_entry kKeys[] = {
    {GUI_KEY_BACK, go_home, 0},        {GUI_KEY_HOME, go_home, 0},
    {GUI_KEY_END, open_setup, 0},      {GUI_KEY_RIGHT, step_up, 0},
    {GUI_KEY_STEP_NEXT, step_up, 0},   {GUI_KEY_RIGHT_10, step_up, 1},
    {GUI_KEY_RIGHT_100, step_up, 2},   {GUI_KEY_RIGHT_1000, step_up, 3},
    {GUI_KEY_LEFT, step_down, 0},      {GUI_KEY_STEP_PREVIOUS, step_down, 0},
    {GUI_KEY_LEFT_10, step_down, 1},   {GUI_KEY_LEFT_100, step_down, 2},
    {GUI_KEY_LEFT_1000, step_down, 3}, {GUI_KEY_OK_LONG, ok_long, 0},
};

}  // namespace

// ---- painters ------------------------------------------------------------------------------------

void screens_set_frequency_source(uint32_t (*frequency_hz)(const channel_record& channel)) {
    g_frequency_hz = frequency_hz;
}

std::string channel_header_name(const channel_record& channel) {
    std::string name(channel.name, strnlen(channel.name, sizeof channel.name));
    // "CH" then a number (or a blank): the plan's own prefix, which the header writes itself.
    if (name.size() > 2 && name.starts_with("CH") &&
        (std::isdigit(static_cast<unsigned char>(name[2])) || name[2] == ' '))
        name.erase(0, name.find_first_not_of(' ', 2));
    return name;
}

channel_header_view channel_header_draw(const channel_record* channel, channel_header_room room) {
    if (!channel) return {};
    const bool satellite = channel->satellite != CHANNEL_TERRESTRIAL;
    const bool real = satellite && config.sat_freq_display == SAT_DISPLAY_REAL;
    const frequency_form form = real ? FORM_SAT_REAL : satellite ? FORM_SAT_IF : FORM_TERRESTRIAL;
    const std::string frequency =
        frequency_text(real ? channel->frequency : tuning_frequency(*channel), form);
    const char* unit = real ? "GHz" : "MHz";
    const std::string extra = extra_text(*channel);
    const int second_y = channel->standard == STANDARD_ISDB_T ? 54 : 59;
    channel_header_view view;
    if (config.mode == MODE_CHANNEL) {
        view.first = "CH " + channel_header_name(*channel);
        view.second = gui_text_cut((frequency + " " + unit + extra).c_str(), bold(), room.second);
        draw_first_line(view.first, 27, room.first, {FONT_28, FONT_24, FONT_22, FONT_21, FONT_18});
        draw_text(view.second, 10, second_y, 400, 24, GUI_ALIGN_LEFT, bold(), kOrange);
    } else {
        // The unit and the network name follow on the second line in the bold face of the channel
        // tuning's second line, a little higher under the smaller frequency: the unit in its larger
        // face, centred under the frequency, sat on the first measurement row.
        const int unit_y = second_y - kUnitLineRise;
        const int unit_w = gui_text_width(unit, bold());
        const std::string shown_extra = gui_text_cut(extra.c_str(), bold(), room.second - unit_w);
        view.first = frequency;
        view.second = std::string(unit) + shown_extra;
        draw_first_line(frequency, 27, room.first, {FONT_24, FONT_22, FONT_21, FONT_18});
        draw_text(unit, 10, unit_y, 400, 24, GUI_ALIGN_LEFT, bold(), kWhite);
        draw_text(shown_extra, 10 + unit_w, unit_y, 400, 24, GUI_ALIGN_LEFT, bold(), kOrange);
    }
    return view;
}

channel_record channel_as_drawn(const channel_record& channel) {
    channel_record shown = channel;
    if (!channel_measured(channel) && config.admode == ADMODE_AUTO) shown.kind = CHANNEL_KIND_UNCLASSIFIED;
    return shown;
}

measure_cell_view measure_cell_draw(const char* label, const channel_record& channel, int index,
                                    SDL_Rect box) {
    measure_cell_view cell;
    cell.label = label ? label : "";
    cell.index = index;
    cell.verdict = measure_verdict(channel, index);
    cell.box = box;
    char value[VALUE_TEXT_SIZE] = "", unit[MEASURE_UNIT_SIZE] = "";
    format_measure(value, unit, measure_value(channel, index), index, channel);
    cell.value = value;
    if (is_level_index(index) && channel.level_offset > 0) cell.value.insert(0, 1, '*');
    cell.unit = unit;

    const int x = box.x, y = box.y, w = box.w, h = box.h;
    const char* mark = verdict_icon(cell.verdict);
    const int mark_w = w > 220 ? 20 : 15;
    const gui_font_id base_face =
        locked_isdbt(channel) && isdbt_layers(channel) == kIsdbLayers ? FONT_21 : FONT_23;
    if (mark) gui_draw_icon_aligned(mark, x, y, mark_w, h, GUI_ALIGN_LEFT);
    cell.label_x = x + (mark ? kCellLabelShift : 0);
    cell.unit_x = x + w - gui_text_width(cell.unit.c_str(), bold());
    cell.stacked = w < kStackedBelow;
    if (cell.stacked)
        lay_out_stacked(cell, base_face, mark ? x + mark_w + kCellGap : x);
    else
        lay_out_one_line(cell, base_face);

    const int label_h = cell.stacked ? h * 45 / 100 : h;
    draw_text(cell.shown_label, cell.label_x, y, x + w - cell.label_x, label_h, GUI_ALIGN_LEFT, bold(),
              kWhite);
    draw_text(cell.unit, cell.unit_x, y, x + w - cell.unit_x, label_h, GUI_ALIGN_LEFT, bold(), kWhite);
    const int value_y = cell.stacked ? y + label_h : y;
    draw_text(cell.value, cell.value_x, value_y, x + w - cell.value_x, h - (value_y - y), GUI_ALIGN_LEFT,
              font(cell.value_font), kOrange);
    return cell;
}

const char* measure_cell_brief_label(const char* label) {
    if (!label) return "";
    // The configured language first: two labels may share a word in another ("Pegel").
    const int configured = gui_language_index();
    for (const label_brief& pair : kBriefTexts)
        if (strcmp(label, (*pair.full)[configured]) == 0) return (*pair.brief)[configured];
    for (const label_brief& pair : kBriefTexts)
        for (int lang = 0; lang < kLanguageCount; ++lang)
            if (strcmp(label, (*pair.full)[lang]) == 0) return (*pair.brief)[lang];
    for (const plain_brief& pair : kBriefPlain)
        if (strcmp(label, pair.full) == 0) return pair.brief;
    return label;
}

const char* standard_icon_path(channel_standard_code standard, bool small) {
    struct icon {
        channel_standard_code standard;
        const char* path;
        const char* mini;
    };
    static constexpr icon kIcons[] = {
        {STANDARD_DVB_T, "/usr/share/icons/dvbt.png", "/usr/share/icons/dvbt_mini.png"},
        {STANDARD_DVB_T2, "/usr/share/icons/dvbt2.png", "/usr/share/icons/dvbt2_mini.png"},
        {STANDARD_DVB_C, "/usr/share/icons/dvbc.png", "/usr/share/icons/dvbc_mini.png"},
        {STANDARD_DVB_S, "/usr/share/icons/dvbs.png", "/usr/share/icons/dvbs_mini.png"},
        {STANDARD_DVB_S2, "/usr/share/icons/dvbs2.png", "/usr/share/icons/dvbs2_mini.png"},
        {STANDARD_ISDB_T, "/usr/share/icons/isdbt.png", "/usr/share/icons/isdbt_mini.png"},
        {STANDARD_J83B, "/usr/share/icons/qamb.png", "/usr/share/icons/qamb_mini.png"},
    };
    for (const icon& entry : kIcons)
        if (entry.standard == standard) return small ? entry.mini : entry.path;
    return nullptr;
}

// The icon's path of a channel that shows one: digital and locked.
const char* shown_icon_path(const channel_record& channel, bool small) {
    if (channel.kind != CHANNEL_KIND_DIGITAL || channel.lock != 1) return nullptr;
    return standard_icon_path(channel.standard, small);
}

void standard_icon_draw(const channel_record& channel, SDL_Rect box, int alignment, bool small) {
    if (const char* path = shown_icon_path(channel, small))
        gui_draw_icon_aligned(path, box.x, box.y, box.w, box.h, alignment);
}

int standard_icon_width(const channel_record& channel, bool small) {
    const char* path = shown_icon_path(channel, small);
    SDL_Surface* icon = path ? gui_get_icon(path) : nullptr;
    return icon ? icon->w : 0;
}

// ---- the screen ----------------------------------------------------------------------------------

channel_info_record* channel_info_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->draw != meter_draw) return nullptr;
    return static_cast<channel_info_record*>(object->data);
}

gui_object* channel_info_screen_create(const gui_text* title, channel_record* channel) {
    auto* record = new channel_info_record{};
    record->channel = channel;
    gui_object* screen =
        gui_kind_create("Channel Info", title, GUI_TYPE_SCREEN, record, meter_draw, channel_info_key);
    gui_object_set_size(screen, 400, 240);
    record->setup = param_menu_create(PARAM_MENU_CHANNEL_INFO);
    gui_object_set_child(screen, record->setup);
    return screen;
}

void channel_info_set_step_up(gui_object* screen, channel_step_fn handler) {
    if (channel_info_record* record = channel_info_of(screen)) record->step_up = handler;
}
void channel_info_set_step_down(gui_object* screen, channel_step_fn handler) {
    if (channel_info_record* record = channel_info_of(screen)) record->step_down = handler;
}
void channel_info_set_ok_long(gui_object* screen, channel_ok_long_fn handler) {
    if (channel_info_record* record = channel_info_of(screen)) record->ok_long = handler;
}

void meter_draw(gui_object* object, SDL_Rect*) {
    channel_info_record* record = channel_info_of(object);
    if (!record) return;
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    meter_bar();
    record->cells.clear();
    if (!record->channel) {
        record->header[0] = record->header[1] = "";
        return;
    }
    // Its kind as drawn is the record's own or none: the cells below read the record itself.
    const channel_record shown = channel_as_drawn(*record->channel);
    const channel_header_view header = channel_header_draw(&shown, header_room(&shown));
    record->header[0] = header.first;
    record->header[1] = header.second;
    if (shown.kind == CHANNEL_KIND_DIGITAL)
        draw_digital(*record);
    else if (shown.kind == CHANNEL_KIND_ANALOG && !shown.satellite)
        draw_analog_terrestrial(*record);
    else if (shown.kind == CHANNEL_KIND_ANALOG)
        draw_analog_satellite(*record);
}

int channel_info_key(gui_object* object, int key) {
    channel_info_record* record = channel_info_of(object);
    if (!record) return -1;
    // Dirty whatever the key: the screen is redrawn at once when the focus comes back to it.
    object->dirty = 1;
    for (const channel_info_key_entry& entry : kKeys)
        if (entry.key == key) return entry.action(object, *record, entry.speed);
    return -1;
}
