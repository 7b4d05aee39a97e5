// constellation_screen: the Constellation screen.
#include "gui/screens/constellation_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/graph_keys.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/screen_keys.h"
#include "records/quality_verdict.h"

namespace {

constexpr int kIsdbLayers = 3;

constexpr int kPlotHalf = 95;       // zoom off: points within +-95 pixels of the centre
constexpr int kQuadrantSide = 191;  // zoomed: magnitudes 1..191 inside the quadrant
constexpr int kDotSize = 3;         // a zoomed point is a 3 x 3 dot
constexpr SDL_Color kPointYellow = {255, 255, 0, 0};

constexpr int kCellX = 10, kCellY = 75, kCellWidth = 180, kCellHeight = 25, kCellPitch = 25;
constexpr int kIconY = 27, kIconYByFrequency = 25, kIconHeight = 32;

// One quadrant of the zoom: the signs of I and Q it takes and the corner of the plot it puts the
// constellation's centre on.
struct quadrant {
    int i_sign, q_sign;
    int origin_x, origin_y;
};
constexpr quadrant kQuadrants[4] = {
    {-1, 1, kConstellationRight, kConstellationBottom},
    {1, 1, kConstellationLeft, kConstellationBottom},
    {-1, -1, kConstellationRight, kConstellationTop},
    {1, -1, kConstellationLeft, kConstellationTop},
};

bool has_sign(int value, int sign) {
    return sign > 0 ? value > 0 : value < 0;
}

// ---- cells ----------------------------------------------------------------------------------------

struct cell_def {
    const gui_text* title;
    const char* plain;
    int index;
};

struct standard_cells {
    channel_standard_code standard;
    cell_def cells[2];
};
const standard_cells kBerCells[] = {
    {STANDARD_DVB_T, {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}}},
    {STANDARD_DVB_S, {{&txt_cber, nullptr, MEASURE_CBER}, {nullptr, "VBER", MEASURE_VBER}}},
    {STANDARD_DVB_T2, {{nullptr, "LBER", MEASURE_LDPC_BER}, {nullptr, "BBER", MEASURE_BCH_BER}}},
    {STANDARD_DVB_S2, {{nullptr, "LBER", MEASURE_LDPC_BER}, {nullptr, "BBER", MEASURE_BCH_BER}}},
    {STANDARD_J83B, {{nullptr, "PreBER", MEASURE_DVBC_BER}, {nullptr, "PstBER", MEASURE_J83B_BER2}}},
};
constexpr cell_def kIsdbtCells[kIsdbLayers] = {
    {nullptr, "CBER A", MEASURE_CBER_A},
    {nullptr, "CBER B", MEASURE_CBER_A + 1},
    {nullptr, "CBER C", MEASURE_CBER_A + 2},
};

std::vector<cell_def> cells_of(const channel_record& channel) {
    std::vector<cell_def> cells = {
        {&txt_pwr, nullptr, MEASURE_POWER}, {&txt_cn, nullptr, MEASURE_CN}, {&txt_mer, nullptr, MEASURE_MER}};
    if (channel.standard == STANDARD_ISDB_T) {
        if (channel.lock == 1)
            for (int layer = 0; layer < kIsdbLayers; ++layer)
                if (channel.isdbt_constellation[layer] != -1) cells.push_back(kIsdbtCells[layer]);
        return cells;
    }
    for (const standard_cells& entry : kBerCells) {
        if (entry.standard != channel.standard) continue;
        cells.insert(cells.end(), std::begin(entry.cells), std::end(entry.cells));
        return cells;
    }
    cells.push_back({&txt_cber, nullptr, MEASURE_DVBC_BER});
    return cells;
}

void draw_cells(constellation_record& record, const channel_record& channel) {
    int y = kCellY;
    for (const cell_def& cell : cells_of(channel)) {
        const char* label = cell.title ? gui_text_get(*cell.title, gui_language_index()) : cell.plain;
        record.cells.push_back(measure_cell_draw(
            label, channel, cell.index, SDL_Rect{kCellX, static_cast<Sint16>(y), kCellWidth, kCellHeight}));
        y += kCellPitch;
    }
}

// The points of a locked channel: the count is read once, the buffer as it is then.
void draw_points(constellation_record& record, const channel_record& channel) {
    if (channel.lock != 1 || !record.points) return;
    const int bytes = std::min(record.count, record.capacity);
    if (bytes <= 1) return;
    const int zoom = config.zoom_constellation;
    record.dots.reserve(static_cast<size_t>(bytes / 2));
    for (int k = 0; k + 1 < bytes; k += 2) {
        gui_point centre{};
        if (constellation_point_place(record.points[k], record.points[k + 1], zoom, channel.standard,
                                      &centre))
            record.dots.push_back(centre);
    }
    gui_draw_dots(record.dots.data(), static_cast<int>(record.dots.size()),
                  zoom >= 1 && zoom <= 4 ? kDotSize : 1, kPointYellow);
}

// ---- keys -----------------------------------------------------------------------------------------

using key_action = int (*)(gui_object* object, constellation_record& record);

int focus_parent(gui_object* object, constellation_record&) {
    gui_set_focus(object->parent);
    return 0;
}

int open_setup(gui_object* object, constellation_record&) {
    return screen_open_setup(object);
}

int ok_long(gui_object* object, constellation_record& record) {
    return screen_long_ok(object, record.ok_long, true);
}

struct key_entry {
    int key;
    key_action action;
};
constexpr key_entry kKeys[] = {
    {GUI_KEY_BACK, focus_parent},
    {GUI_KEY_HOME, focus_parent},
    {GUI_KEY_END, open_setup},
    {GUI_KEY_OK_LONG, ok_long},
};

}  // namespace

// ---- public ---------------------------------------------------------------------------------------

bool constellation_point_place(int i, int q, int zoom, channel_standard_code standard, gui_point* centre) {
    const int divisor = standard == STANDARD_DVB_C || standard == STANDARD_J83B ? 196 : 256;
    if (zoom < 1 || zoom > 4) {
        const int x = i * 192 / divisor, y = q * 192 / divisor;
        if (std::abs(x) > kPlotHalf || std::abs(y) > kPlotHalf) return false;
        *centre = {static_cast<int16_t>(kConstellationCentreX + x),
                   static_cast<int16_t>(kConstellationCentreY - y)};
        return true;
    }
    const quadrant& quarter = kQuadrants[zoom - 1];
    if (!has_sign(i, quarter.i_sign) || !has_sign(q, quarter.q_sign)) return false;
    const int x = i * 384 / divisor, y = q * 384 / divisor;
    const int ax = std::abs(x), ay = std::abs(y);
    if (ax < 1 || ax > kQuadrantSide || ay < 1 || ay > kQuadrantSide) return false;
    *centre = {static_cast<int16_t>(quarter.origin_x + x), static_cast<int16_t>(quarter.origin_y - y)};
    return true;
}

constellation_record* constellation_screen_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->draw != constellation_draw) return nullptr;
    return static_cast<constellation_record*>(object->data);
}

gui_object* constellation_screen_create(const gui_text* title, channel_record* channel, const int8_t* points,
                                        int capacity) {
    auto* record = new constellation_record{};
    record->points = points;
    record->capacity = std::max(capacity, 0);
    record->count = record->capacity;
    record->channel = channel;
    gui_object* screen = gui_kind_create("Constellation", title, GUI_TYPE_SCREEN, record, constellation_draw,
                                         constellation_key);
    gui_object_set_size(screen, 400, 240);
    record->setup = param_menu_create(PARAM_MENU_CONSTELLATION);
    gui_object_set_child(screen, record->setup);
    return screen;
}

void constellation_set_step_up(gui_object* screen, channel_step_fn handler) {
    if (constellation_record* record = constellation_screen_of(screen)) record->step_up = handler;
}
void constellation_set_step_down(gui_object* screen, channel_step_fn handler) {
    if (constellation_record* record = constellation_screen_of(screen)) record->step_down = handler;
}
void constellation_set_ok_long(gui_object* screen, channel_ok_long_fn handler) {
    if (constellation_record* record = constellation_screen_of(screen)) record->ok_long = handler;
}

void constellation_set_count(gui_object* screen, int bytes) {
    constellation_record* record = constellation_screen_of(screen);
    if (!record) return;
    record->count = std::clamp(bytes, 0, record->capacity);
    screen->dirty = 1;
}

void constellation_set_grid(gui_object* screen, int value) {
    if (constellation_record* record = constellation_screen_of(screen)) record->grid = value;
}

void constellation_set_word3(gui_object* screen, int value) {
    if (constellation_record* record = constellation_screen_of(screen)) record->word3 = value;
}

void constellation_draw(gui_object* object, SDL_Rect*) {
    constellation_record* record = constellation_screen_of(object);
    if (!record) return;
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    record->cells.clear();
    record->dots.clear();
    // The header keeps off the plot, its first line off the standard's icon.
    constexpr int kPlotLeft = 197, kGap = 6;
    channel_header_room room{kPlotLeft - kCellX - 4, kPlotLeft - kCellX - 4};
    if (const int icon_w = record->channel ? standard_icon_width(*record->channel, false) : 0)
        room.first = kCellWidth - icon_w - kGap;
    record->header = channel_header_draw(record->channel, room);
    if (!record->channel) return;
    const channel_record& channel = *record->channel;
    const int icon_y = config.mode == MODE_CHANNEL ? kIconY : kIconYByFrequency;
    standard_icon_draw(channel, SDL_Rect{kCellX, static_cast<Sint16>(icon_y), kCellWidth, kIconHeight},
                       GUI_ALIGN_RIGHT, false);
    draw_points(*record, channel);
    draw_cells(*record, channel);
}

int constellation_key(gui_object* object, int key) {
    constellation_record* record = constellation_screen_of(object);
    if (!record) return -1;
    // The keys leave the dirty flag alone: the thread's next redraw shows the new channel.
    if (const tuning_key* step = tuning_key_of(key)) {
        channel_step_fn handler = step->direction > 0 ? record->step_up : record->step_down;
        if (!handler) return -1;
        if (channel_record* shown = handler(screen_step_count(step->speed))) record->channel = shown;
        return 0;
    }
    for (const key_entry& entry : kKeys)
        if (entry.key == key) return entry.action(object, *record);
    return -1;
}
