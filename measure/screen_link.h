// screen_link: the measurement engine's link to the screens above it: which window has the focus,
// the redraw request of that window, and the screens' own setters through which the spectrum and
// constellation threads hand them their results (the reference level and warning of the Spectrum
// screen, the echo trace, the constellation's point count, the lists, progress, states and messages
// of the System Scan, Learning Plan and Satellite Test screens), with the two actions of the
// composition root that the threads start (the settings a window calls for, the save-plan window).
//
// The composition root sets the hooks once at start-up, before the threads start; a null member does
// nothing, or reads as "none". The spectrum and constellation threads call them without the GUI
// mutex: the screens' setters and getters take it themselves (a screen is a GUI object), and so do
// the settings applier and the save-plan window.
#pragma once

#include <memory>

struct channel_record;
struct gui_object;
struct plan_record;

// The windows the threads tell apart: the launcher items (the screen numbers of remote mode and the
// start screen), the launcher itself and the remote-mode window.
enum measure_window : int {
    WINDOW_OTHER = -1,
    WINDOW_CHANNEL_INFO = 0,
    WINDOW_SPECTRUM = 1,
    WINDOW_MPEG = 2,
    WINDOW_SYSTEM_SCAN = 3,
    WINDOW_SATELLITE_TEST = 4,
    WINDOW_LEARNING_PLAN = 5,
    WINDOW_CONSTELLATION = 6,
    WINDOW_ECHOES = 7,
    WINDOW_VIDEO_CAMERA = 8,
    WINDOW_SETUP = 9,
    WINDOW_LAUNCHER = 10,
    WINDOW_REMOTE = 11,
};

// Colours of the Satellite Test message (0xRRGGBB): the position that at least half the test
// channels carry, and one that fewer carry (or none yet).
inline constexpr unsigned kSatTestConfirmedColour = 0x00C800;
inline constexpr unsigned kSatTestTentativeColour = 0xF6A400;

struct screen_link_hooks {
    int (*focused_window)();          // the full screen that has the focus; WINDOW_OTHER while a
                                      // menu, list or window over it has the focus
    gui_object* (*focused_object)();  // the focused object, for its redraw request
    // Spectrum screen.
    void (*spectrum_set_warning)(int flag);  // the level scale in red while set
    void (*spectrum_set_reference)();        // the window again from the reference level
    // Echoes screen: the echo trace rescaled (present 1) or flattened (0).
    void (*echoes_set_trace)(int present);
    // Constellation screen: the bytes of valid points (2 a point; 0 clears the plot), and its grid
    // word (-1 resets the zoom grid).
    void (*constellation_set_count)(int bytes);
    void (*constellation_set_grid)(int value);
    // The list screens, named by their window (System Scan, Satellite Test, Learning Plan).
    // The channel array comes with what keeps it alive: the screen holds it while it shows it.
    void (*scan_set_plan)(int window, std::shared_ptr<channel_record> channels, int rows, int count);
    void (*scan_set_count)(int window, int rows);
    void (*scan_set_total)(int window, int total);
    void (*scan_set_progress)(int window, int row);
    void (*scan_set_state)(int window, int state);  // 0 running, 1 finished or stopped
    int (*scan_get_state)(int window);              // 1 once the user stopped the job
    void (*scan_set_detail)(int window, int flag);
    void (*scan_set_message)(int window, const char* text, unsigned colour);
    void (*scan_select)(int window, int row);
    // The settings the window a pass measures calls for, set and applied by the settings applier
    // before the pass reads the configuration (the Echoes screen leaves the satellite band, the
    // Satellite Test enters it and keeps its slots within the plan). Spectrum thread, holding no lock.
    void (*settings_for_window)(int window);
    // Opens the save-plan window for count learned channels with the proposed name, the launcher as
    // its parent; the new plan takes the band, orbital position and polarisation kind of the plan
    // the learning ran on (its channels are not read). The window copies what it keeps. Spectrum
    // thread, without the GUI mutex.
    void (*learned_plan_save)(const plan_record& learned_on, const channel_record* channels, int count,
                              const char* proposed_name);
};

// Attaches the hooks (copied). Start-up, before the measurement threads start.
void screen_link_set_hooks(const screen_link_hooks& hooks);
// The hooks now (a copy of the attached table). Any thread.
const screen_link_hooks& screen_link();
// The focused window (WINDOW_OTHER without a hook). Any thread.
int focused_window();
// Asks for a redraw of the focused window with the default period: 1 honoured, 0 dropped (the last
// honoured request of any caller is too recent), -1 when no window has the focus. Measurement
// threads.
int request_focus_redraw();
// True for Channel Info, Constellation, Echoes and Mpeg: the screens that keep a digital channel
// tuned and measured.
bool measuring_window(int window);
