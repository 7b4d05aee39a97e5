// spectrum_screen: the Spectrum screen (the power spectrum around the tuned channel with its level
// scale, the channel markers and its measurement cells; the keys change the span, the reference
// level and the tuning) and the Echoes screen (the echo profile of a terrestrial digital channel on
// the same plot, with a time or distance axis). Both only draw: the spectrum thread fills their
// source traces, ranges the reference level and sets the warning; the echo analysis fills the echo
// trace.
//
// The GUI thread draws and keys the screens under the GUI mutex. The measurement threads rescale a
// screen's display trace and set its warning through the functions said to be for them, which take
// the screen object's lock (after the GUI mutex in the lock order: nothing asks for a redraw while
// holding it). The reference level itself is the measurement engine's (spectrum_view).
#pragma once

#include <cstdint>
#include <vector>

#include "gui/gui.h"
#include "gui/screens/channel_info.h"
#include "measure/analyser_view.h"

struct channel_record;

// The plot of both screens: x 132 to 396 (one pixel a point), y 25 to 235, base line y 235.
inline constexpr int kPlotX = 132, kPlotY = 25, kPlotWidth = 264, kPlotHeight = 210;
inline constexpr int kPlotBase = kPlotY + kPlotHeight;
inline constexpr int kPlotPoints = kSpectrumTracePoints;

// The markers and scales as last drawn (-1: not drawn): what a test or the bench reads off the plot.
struct plot_marks {
    int centre_x = -1, centre_y = -1;     // the centre marker
    int band_left = -1, band_right = -1;  // the lines of a digital channel's bandwidth
    int audio_x = -1, audio_y = -1;       // the audio carrier marker
    int scale_bottom = 0, scale_top = 0;  // the level scale in the display unit
    bool scale_auto = false;              // its top label carries the "A" mark
    bool warning = false;                 // drawn in red
    int main_path_x = -1;                 // Echoes: the main path's line
    int time_axis = 0;                    // Echoes: the axis's end (us or km)
    const char* time_unit = "";           // Echoes: "µs" or "km"
};

// The private record of both screens.
struct spectrum_record {
    int16_t* source = nullptr;          // the thread's trace (1/32 dB), or the echo trace
    int16_t display[kPlotPoints] = {};  // pixel heights 0..210, owned by the screen
    int32_t points = kPlotPoints;       // shown points, at most kPlotPoints
    int32_t top = 0, bottom = 0;        // the window in whole dB
    channel_record* channel = nullptr;  // the shared record, then what the step handlers return
    channel_step_fn step_up = nullptr;
    channel_step_fn step_down = nullptr;
    int32_t x_step = 1;                    // pixels a point
    int32_t warning = 0;                   // the level scale in red while set
    channel_ok_long_fn ok_long = nullptr;  // Spectrum only: the SAVING LOG window
    gui_object* setup = nullptr;           // the "Setup" menu, the screen's child
    bool echoes = false;
    // The last draw.
    channel_header_view header;
    std::vector<measure_cell_view> cells;
    plot_marks marks;
};

// The Spectrum screen over a source trace of points values and a channel record, with its "Setup"
// menu (the shared controls must exist); sets the reference level to 70 dBuV and computes the
// window. GUI thread, start-up.
gui_object* spectrum_screen_create(const gui_text* title, int16_t* trace, int points,
                                   channel_record* channel);
// The Echoes screen over the echo trace (its window 0 to -25 dB), shown flat until the first
// profile. GUI thread, start-up.
gui_object* echoes_screen_create(const gui_text* title, int16_t* trace, int points, channel_record* channel);
// The record of either screen (none for another object).
spectrum_record* spectrum_screen_of(const gui_object* object);

void spectrum_set_step_up(gui_object* screen, channel_step_fn handler);
void spectrum_set_step_down(gui_object* screen, channel_step_fn handler);
void spectrum_set_ok_long(gui_object* screen, channel_ok_long_fn handler);

// Recomputes the window from the reference level and the dB/div setting, rescales the source trace
// into the display trace and marks the screen dirty. The spectrum thread (a new reference level) and
// the GUI thread.
void spectrum_set_reference(gui_object* screen);
// Sets the warning (the level scale in red) and marks the screen dirty when it changes. Spectrum
// thread.
void spectrum_set_warning(gui_object* screen, int flag);
// The source trace and the display trace (the state export, the remote plot, the datalog). Any
// thread: a reader may see a trace being replaced.
int16_t* spectrum_get_trace(const gui_object* screen);
const int16_t* spectrum_get_display_trace(const gui_object* screen);
// Echoes: present 0 shows a flat trace on the bottom line (-25 dB); otherwise the source trace is
// rescaled. Marks the screen dirty. The spectrum and constellation threads, and the GUI thread on a
// tuning step.
void echoes_set_trace(gui_object* screen, int present);

// The window of a reference level (whole dBuV) for a dB/div setting (0: 5 dB, 1: 10 dB): the top
// is the reference rounded up to a whole division, the bottom five divisions lower.
void spectrum_window(int reference, int db_div, int32_t* top, int32_t* bottom);
// The frequency steps of a tuning key's speed on a span setting (tuning by frequency).
int spectrum_frequency_steps(int speed, int span);

void spectrum_draw(gui_object* object, SDL_Rect* position);
void echoes_draw(gui_object* object, SDL_Rect* position);
int spectrum_key(gui_object* object, int key);
int echoes_key(gui_object* object, int key);
