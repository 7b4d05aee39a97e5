// constellation_screen: the Constellation screen: the I/Q points that the constellation thread
// leaves in its point buffer for the tuned digital channel, the whole constellation or one quadrant
// magnified twice ("Zoom"), beside a column of measurement cells. It only draws; the thread sets the
// number of valid bytes and asks for a redraw.
//
// The GUI thread draws and keys the screen under the GUI mutex. The constellation thread writes the
// buffer and the count without a lock (single words; the screen reads the count first and draws
// what the buffer holds then), and a tuning step resets the count and the grid word.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/gui.h"
#include "gui/screens/channel_info.h"

struct channel_record;

// The plot: a 192 x 192 square (x 198..390, y 35..227) around (294, 131).
inline constexpr int kConstellationCentreX = 294, kConstellationCentreY = 131;
inline constexpr int kConstellationLeft = 198, kConstellationRight = 390;
inline constexpr int kConstellationTop = 35, kConstellationBottom = 227;

// The private record of the screen.
struct constellation_record {
    const int8_t* points = nullptr;  // pairs (I, Q) of signed bytes
    int32_t capacity = 0;            // bytes of the buffer
    int32_t count = 0;               // valid bytes (two a point); 0 clears the plot
    int32_t grid = -1;               // a zoom grid is drawn for another value, which nothing sets
    int32_t word3 = 0;               // reset with the grid word, read by nothing
    channel_record* channel = nullptr;
    channel_step_fn step_up = nullptr;
    channel_step_fn step_down = nullptr;
    int32_t row_flag = 0;  // the errored-packet row is drawn while set, which nothing does
    channel_ok_long_fn ok_long = nullptr;
    gui_object* setup = nullptr;  // the "Setup" menu, the screen's child
    // The last draw.
    channel_header_view header;
    std::vector<measure_cell_view> cells;
    std::vector<gui_point> dots;  // the centres of the points drawn
};

// The Constellation screen over a channel record and a point buffer of capacity bytes, with its
// "Setup" menu (the shared controls must exist). GUI thread, start-up.
gui_object* constellation_screen_create(const gui_text* title, channel_record* channel, const int8_t* points,
                                        int capacity);
// The record of the screen (none for another object).
constellation_record* constellation_screen_of(const gui_object* object);

void constellation_set_step_up(gui_object* screen, channel_step_fn handler);
void constellation_set_step_down(gui_object* screen, channel_step_fn handler);
void constellation_set_ok_long(gui_object* screen, channel_ok_long_fn handler);

// Stores the number of valid bytes (clamped to the buffer) and marks the screen dirty. The
// constellation thread and the GUI thread.
void constellation_set_count(gui_object* screen, int bytes);
// Store the grid word and the third word only. Any thread.
void constellation_set_grid(gui_object* screen, int value);
void constellation_set_word3(gui_object* screen, int value);

// Where a point (I, Q) lands for a zoom setting (0 off, 1..4 the quadrants) and a standard: the
// centre of its dot; false when it is not drawn.
bool constellation_point_place(int i, int q, int zoom, channel_standard_code standard, gui_point* centre);

void constellation_draw(gui_object* object, SDL_Rect* position);
int constellation_key(gui_object* object, int key);
