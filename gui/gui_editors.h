// gui_editors: the value editors through which the user changes one number: the numeric entry, the
// time and date entries, the digit-by-digit pop-up POP_INPUT_NUM and the channel selector. Each
// edits a working copy and writes its target only when the user confirms; BACK leaves the target
// as it was.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "gui/gui.h"
#include "gui/gui_cell.h"

struct channel_record;
struct plan_record;

// ---- numeric entry (GUI_TYPE_NUMBER) ------------------------------------------------------------

struct gui_num_entry_record {
    int32_t working;  // shown while the entry is active
    int32_t* target;
    int32_t step;
    int32_t min, max;      // inclusive
    const char* min_text;  // shown instead of the number at min (for example "Off"), or none
    const char* unit;      // drawn after the number and a blank (for example "min."), or none
    // The same as interface texts, shown in the configured language (they take the place of the
    // plain ones).
    const gui_text* min_label = nullptr;
    const gui_text* unit_label = nullptr;
};

// A numeric entry over target, min..max in steps of step; named after the title's English text.
gui_object* gui_num_entry_create(const gui_text* title, int32_t* target, int32_t min, int32_t max,
                                 int32_t step);
void gui_num_entry_set_min_text(gui_object* object, const char* text);
void gui_num_entry_set_unit(gui_object* object, const char* text);
void gui_num_entry_set_min_text(gui_object* object, const gui_text* text);
void gui_num_entry_set_unit(gui_object* object, const gui_text* text);
// The text an entry shows for a value: the min text at min, else the number and the unit.
std::string gui_num_entry_text(const gui_object* object, int32_t value);
int gui_num_entry_key(gui_object* object, int key);
void gui_num_entry_draw(gui_object* object, SDL_Rect* position);

// ---- time and date entries (GUI_TYPE_CLOCK) -------------------------------------------------------

constexpr int32_t GUI_DATE_MONTH_FIRST = 50;  // format code of month/day/year

struct gui_clock_record {
    int32_t field;  // 0 none; time: 1 hours, 2 minutes; date: 1, 2, 3 in the shown order
    int32_t hour, minute;
    int32_t day;     // 1..31
    int32_t month;   // 0 (January) .. 11
    int32_t year;    // years since 1900
    int32_t format;  // date: GUI_DATE_MONTH_FIRST = month/day/year, other values day/month/year
};

// Time and date entries starting from a broken-down time. Their change callback (given by the
// screen assembly) sets the clock from the record when the user confirms.
gui_object* gui_time_entry_create(const gui_text* title, const struct tm* time);
gui_object* gui_date_entry_create(const gui_text* title, const struct tm* time);
void gui_date_entry_set_format(gui_object* object, int32_t format);
int gui_time_entry_key(gui_object* object, int key);
int gui_date_entry_key(gui_object* object, int key);
void gui_time_entry_draw(gui_object* object, SDL_Rect* position);
void gui_date_entry_draw(gui_object* object, SDL_Rect* position);
// The record of a time or date entry (none for other objects).
const gui_clock_record* gui_clock_of(const gui_object* object);

// ---- POP_INPUT_NUM (GUI_TYPE_NUMFIELD) ----------------------------------------------------------

struct gui_input_num_record {
    int32_t working;  // -1: closed (the next draw loads it from the target)
    int32_t* target;
    int32_t cursor;  // digit being edited, 0 = leftmost
    int32_t digits;  // shown with leading zeros
    int32_t min, max;
    int32_t low_digit, high_digit;  // the digits allowed at the cursor
    int32_t spare;
};

// The digit pop-up POP_INPUT_NUM at a rectangle over target, min..max, with digits digits. It
// opens when another widget gives it the focus and sets it active.
gui_object* gui_popup_input_num_create(const gui_text* title, int16_t x, int16_t y, uint16_t w, uint16_t h,
                                       int32_t* target, int32_t min, int32_t max, int32_t spare,
                                       int32_t digits);
int gui_popup_input_num_key(gui_object* object, int key);
void gui_popup_input_num_draw(gui_object* object, SDL_Rect* position);

// ---- channel selector (GUI_TYPE_CHANNEL) --------------------------------------------------------

struct gui_channel_select_record {
    int32_t working;  // channel under the highlight
    int32_t count;    // channels of the plan (refreshed on every draw)
    int32_t visible;  // 7
    int32_t first, last;
    int32_t* target;  // the selected channel index
    plan_record* const* plan;
    gui_int_view frequency_mode;  // satellite frequency display: 1 real frequency, else IF
};

// A selector of one channel of the plan *plan, stored as an index in target.
gui_object* gui_channel_select_create(const char* name, plan_record* const* plan, int32_t* target,
                                      gui_int_view frequency_mode);
int gui_channel_select_key(gui_object* object, int key);
// The text of channel index of the plan as the selector shows it; "No channel" outside the plan.
std::string gui_channel_select_text(const gui_object* object, int index);
void gui_channel_select_draw(gui_object* object, SDL_Rect* position);
// What the channel selector takes from other components: a channel's tuning frequency in Hz (the
// tuning code); none: the channel's stored frequency (kHz of a satellite channel shown as MHz).
struct gui_channel_select_hooks {
    uint32_t (*frequency_hz)(const channel_record& channel);
};
// Attaches the hooks (copied; {} detaches them). Start-up.
void gui_channel_select_set_hooks(const gui_channel_select_hooks& hooks);
