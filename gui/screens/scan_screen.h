// scan_screen: the three list screens that show a channel plan as a bar chart of channel levels in
// verdict colours, the details of the selected channel and the progress of the running job: System
// Scan (every channel of the current plan measured), Learning Plan (every channel tuned, included or
// rejected by the user, a plan built from the result) and Satellite Test (up to four chosen
// satellite channels, and the satellite they find). They share one record, one key function and one
// bar chart; Satellite Test has its own draw and its own "Setup" menu with the "# Channels" list.
//
// The GUI thread draws and keys the screens under the GUI mutex. The spectrum thread runs the jobs
// and feeds the screens through the setters: scan_screen_set_plan replaces the channel array under
// the screen object's lock; the other setters store single words and mark the screen dirty. A
// screen holds the array it shows (and whatever the array belongs to: a plan of the store, the
// learned records) until it is handed another, so that a plan deleted or replaced meanwhile stays
// whole while the screen draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/gui.h"
#include "gui/screens/channel_info.h"

struct channel_record;

inline constexpr int kScanMessageChars = 30;
inline constexpr int kScanModeLearning = 1;
// The job's state word: running, finished or stopped ("Done"), and a further value of the learning.
inline constexpr int kScanRunning = 0, kScanDone = 1, kScanLearningOther = 2;

// The chart: x 15 to 387, base line y 207, 105 pixels high.
inline constexpr int kChartX = 15, kChartBase = 207, kChartWidth = 372, kChartHeight = 105;

// One bar as last drawn.
struct scan_bar {
    int row;
    int x1, x2;        // both inside the bar
    int height;        // pixels above the base line
    int verdict;       // the colour's verdict: VERDICT_GOOD, _MARGINAL, _BAD
    int audio_height;  // the audio carrier's inset bar (-1: none)
};

// The private record of the three screens.
struct scan_record {
    int32_t selected = 0;
    int32_t rows = 0;       // channels in the list (those that pass the polarisation filter)
    int32_t progress = -1;  // row being measured; -1 none
    int32_t total = 0;      // channels to scan; 0 none
    int32_t per_page = 31;  // rows shown in the chart
    int32_t first = 0, last = -1;
    int32_t scale_top = 0;  // the chart's top in whole dB, written by each draw
    int32_t detail = 0;     // the details show MER and BER instead of power and C/N
    int32_t channel_count = 0;
    char message[4 * kScanMessageChars + 1] = {};  // at most 30 characters
    uint32_t message_colour = 0xFFFFFF;            // 0xRRGGBB
    int32_t state = kScanRunning;
    int32_t mode = 0;  // kScanModeLearning, otherwise System Scan or Satellite Test
    channel_record* channels = nullptr;
    std::shared_ptr<channel_record> channels_held;  // keeps channels alive while they are shown
    channel_record* current = nullptr;              // the selected row's record
    gui_object* setup = nullptr;                    // the "Setup" menu (none on Learning Plan)
    gui_object* channel_list = nullptr;             // "Channel": include or reject (Learning Plan)
    // The records whose channel the "Channel" list edits: a new learning may replace the shown ones
    // while the list is open.
    std::shared_ptr<channel_record> channel_list_held;
    gui_object* channels_row = nullptr;  // Satellite Test: the "# Channels" row of its "Setup" menu
    channel_ok_long_fn ok_long = nullptr;
    bool satellite_test = false;
    // The last draw.
    channel_header_view header;
    std::vector<scan_bar> bars;
    std::vector<measure_cell_view> cells;
    int32_t chart_top = 0, chart_bottom = 0;           // the scale in tenths of a dBuV
    int32_t learned_digital = -1, learned_other = -1;  // the learning box's counts (-1: no box)
    // Frees the lists the screen owns ("Channel", "# Channels").
    ~scan_record();
};

// The System Scan and Learning Plan screen over a channel array (its "Setup" menu: Band, plan,
// Powering, DiSEqC, SCR, Digital tuning, Span, Ref. Level, Save datalog). GUI thread, start-up.
gui_object* gui_scan_screen_create(const gui_text* title, channel_record* channels, int rows,
                                   int channel_count, int per_page);
// The Satellite Test screen (its "Setup": Powering, DiSEqC, SCR, Ref. Level, "# Channels"). GUI
// thread, start-up.
gui_object* sat_test_screen_create(const gui_text* title, channel_record* channels, int rows,
                                   int channel_count, int per_page);
// The record of any of the three screens (none for another object).
scan_record* scan_screen_of(const gui_object* object);
void scan_screen_set_ok_long(gui_object* screen, channel_ok_long_fn handler);

// Mode 1 (Learning Plan) detaches the "Setup" menu; another mode attaches it. GUI thread, start-up.
void scan_screen_set_mode(gui_object* screen, int mode);
// Replaces the channel array (none: an empty list) with its rows and entries, under the screen's
// lock; selection, progress, first row and state start at 0 again. The screen holds the array
// (with what it belongs to) until the next call. Spectrum thread.
void scan_screen_set_plan(gui_object* screen, std::shared_ptr<channel_record> channels, int rows,
                          int channel_count);
// The row count (at least 10 rows a page); the selection stays inside. Spectrum thread.
void scan_screen_set_count(gui_object* screen, int rows);
// Store a word and mark the screen dirty. Spectrum thread (the detail flag also the keys).
void scan_screen_set_total(gui_object* screen, int total);
void scan_screen_set_progress(gui_object* screen, int row);
void scan_screen_set_state(gui_object* screen, int state);
void scan_screen_set_detail(gui_object* screen, int detail);
// Keeps at most 30 characters of the text (cut between characters) and its colour (0xRRGGBB).
// Spectrum thread.
void scan_screen_set_message(gui_object* screen, const char* text, uint32_t colour);
// The state word, the selected row's record and the chart's top in whole dB. Any thread.
int scan_screen_get_state(const gui_object* screen);
channel_record* scan_screen_get_channel(const gui_object* screen);
int scan_screen_get_rows(const gui_object* screen);

// Selects a row (kept inside the list) and scrolls the chart to it; the record of the row becomes
// the current channel. GUI thread and spectrum thread.
void scan_list_select(gui_object* screen, int row);
// Selects the row n further on (n < 0: back), kept inside the list.
void scan_list_move(gui_object* screen, int n);
// Shows per_page rows a page around the selection.
void scan_list_set_page(gui_object* screen, int per_page);

// The chart's scale (tenths of a dBuV) of the visible page: its top; the bottom lies 50 dB lower.
int scan_chart_top(const scan_record& record);

void scan_screen_draw(gui_object* object, SDL_Rect* position);
void sat_test_screen_draw(gui_object* object, SDL_Rect* position);
int scan_list_key(gui_object* object, int key);

// The Satellite Test's "# Channels" row: the count of test channels (1..4) and a channel selector
// of the current plan for each of them. Made by sat_test_screen_create.
gui_object* sat_channel_list_create();
// Row i of the list (0 the count entry, 1..4 the selectors), or none.
gui_object* sat_channel_list_row(const gui_object* list, int i);
