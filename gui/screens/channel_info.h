// channel_info: the Channel Info screen (the measurements of the tuned channel: a header with the
// channel and its frequency, a column of measurement cells chosen by the transmission standard
// with their verdict marks, a vertical level bar and the standard's icon), and the header, cell and
// icon painters that the other measurement screens share.
//
// Every function here runs on the GUI thread while it holds the GUI mutex. The measurement threads
// store single values into the channel record without a lock and then ask for a redraw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/channel.h"
#include "gui/gui.h"

struct channel_record;

// A step handler of the measurement screens: moves the tuning by n steps and returns the channel
// record to show.
using channel_step_fn = channel_record* (*)(int n);
// The long-OK handler: the window to open over the screen, or none.
using channel_ok_long_fn = gui_object* (*)(gui_object* screen);

// One measurement cell as it was last drawn: what a test or a tool reads off the screen.
struct measure_cell_view {
    std::string label;  // as given: the name a tool finds the cell by
    std::string value;  // with the "*" of a level offset
    std::string unit;
    int index = 0;     // measurement index
    int verdict = -1;  // -1 none, 0 good, 1 marginal, 2 bad
    SDL_Rect box{};
    // As drawn: the label's form (the label, its brief form, or its head where even that finds no
    // room), the value's face, and the left end of each text's advance. A stacked cell (narrower
    // than 131 pixels) has its label and unit on a top row and its value on the row below.
    std::string shown_label;
    gui_font_id value_font = FONT_23;
    int label_x = 0, value_x = 0, unit_x = 0;
    bool stacked = false;
};

// The private record of the Channel Info screen.
struct channel_info_record {
    channel_record* channel;  // the record shown: the shared one, then what the step handlers return
    channel_step_fn step_up;
    channel_step_fn step_down;
    int32_t bar_mode;  // 0: the bar shows the power
    int32_t detail;
    channel_ok_long_fn ok_long;
    gui_object* setup;  // the "Setup" menu, the screen's child
    // The last draw: the header lines and the cells, top to bottom.
    std::string header[2];
    std::vector<measure_cell_view> cells;
};

// The Channel Info screen over a channel record (400 x 240, localised title) with its "Setup" menu
// (Band, plan, Powering, DiSEqC, SCR, Tuning, A/D, Save datalog) as its child. The shared controls
// must exist.
gui_object* channel_info_screen_create(const gui_text* title, channel_record* channel);
// Attach the step handlers and the long-OK handler (none: those keys are not handled). Start-up.
void channel_info_set_step_up(gui_object* screen, channel_step_fn handler);
void channel_info_set_step_down(gui_object* screen, channel_step_fn handler);
void channel_info_set_ok_long(gui_object* screen, channel_ok_long_fn handler);
// The screen's record (none for another object).
channel_info_record* channel_info_of(const gui_object* object);

// Draws the screen: title bar, header, the cells of the channel's standard, the standard's icon
// and the level bar; keeps what it drew in the record.
void meter_draw(gui_object* object, SDL_Rect* position);
// The screen's keys: BACK and HOME to the home screen, END to the "Setup" menu, RIGHT and LEFT
// (and their accelerated codes) step the tuning, long OK opens the handler's window; 0 or -1.
int channel_info_key(gui_object* object, int key);

// ---- painters shared by the measurement screens --------------------------------------------------

// The two header lines (channel or frequency, then frequency or unit with the network name or the
// orbital position) as drawn.
struct channel_header_view {
    std::string first, second;
};
// The room of the header's two lines, in pixels from x 10, where the screen's plot, bar or icon
// begins.
struct channel_header_room {
    int first = 390, second = 390;
};
// Draws the header of a channel (nothing for none) within its room: a channel name too wide for
// the first line is drawn smaller, then cut; the network name is cut.
channel_header_view channel_header_draw(const channel_record* channel, channel_header_room room = {});
// The name the header shows after "CH": the channel's name without the "CH" that plan names such
// as "CH21" carry already ("21"); other names as they are ("H11362").
std::string channel_header_name(const channel_record& channel);
// The record as the measurement screens draw it: of its own kind once its channel is measured, or
// when the analog/digital setting forces the kind (every pass sets it so); before the first
// measurement of a channel tuned, of no kind (the header only, at the channel's own frequency), as
// the kind it holds until then is the channel's before.
channel_record channel_as_drawn(const channel_record& channel);
// Draws one measurement cell of an index into a box; what it drew. The value takes its room from
// the right, before its unit; the label gives way: its brief form ("Pwr" for "Power") where the
// whole one would reach the value, and a smaller face for the value where even that would.
measure_cell_view measure_cell_draw(const char* label, const channel_record& channel, int index,
                                    SDL_Rect box);
// The brief form of a cell's label ("Pwr" for "Power" in every language); the label itself when it
// has none.
const char* measure_cell_brief_label(const char* label);
// Draws the standard's icon of a locked digital channel into a box (small: the "_mini" icons).
void standard_icon_draw(const channel_record& channel, SDL_Rect box, int alignment, bool small);
// The width of the icon standard_icon_draw draws for a channel; 0 when it draws none.
int standard_icon_width(const channel_record& channel, bool small);
// The icon path of a standard ("/usr/share/icons/dvbt.png"), or none for a standard without one.
const char* standard_icon_path(channel_standard_code standard, bool small);

// Where the header takes a channel's tuning frequency in Hz from (a satellite channel: its IF);
// none: the LNB conversion of the configuration. Start-up.
void screens_set_frequency_source(uint32_t (*frequency_hz)(const channel_record& channel));
