// gui_dialogs: the pop-up windows of the meter: the message window MSGALERT (faults, modes and
// notices, shown as the overlay or with the focus), the progress window of the power-off countdown,
// the question window that runs an action on OK, and what the windows that save under a name the
// user may edit share (gui/screens/save_windows.h has the two of them).
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>

#include "gui/gui.h"

struct gui_animation;

// ---- message window -----------------------------------------------------------------------------

enum msgalert_icon : int32_t {
    MSGALERT_WARNING = 0,
    MSGALERT_ERROR = 1,
    MSGALERT_OK = 2,  // 3 is the same image
    MSGALERT_WHEEL = 4,
    MSGALERT_NONE = 5,
};

struct gui_msgalert_record {
    const char* const* lines;  // line_count lines per language, language-major
    int32_t line_count;
    int32_t icon;          // msgalert_icon
    int32_t timeout;       // seconds after the first draw; 0 = never
    uint64_t shown_ms;     // monotonic time of the first draw after opening
    bool shown;            // the first draw after opening happened
    gui_animation* wheel;  // loaded on the first draw of a wheel window
    ~gui_msgalert_record();
};

// The window MSGALERT of line_count lines (x 50, 300 wide, centred in the first 200 lines).
gui_object* msgalert_create(const char* const* lines, int32_t icon, int32_t line_count, int32_t timeout);
void msgalert_draw(gui_object* object, SDL_Rect* position);

// ---- progress window ----------------------------------------------------------------------------

// A window at (80, 60), 240 x 120, with the title and a bar over *value (0..20).
gui_object* progress_window_create(const gui_text* title, const int32_t* value);
void progress_window_draw(gui_object* object, SDL_Rect* position);

// ---- question window ----------------------------------------------------------------------------

struct gui_question_record {
    const char* const* lines;  // line_count lines per language, language-major
    int32_t line_count;
    void (*action)();
};

// A window at (15, 40), 370 x 180, with an empty name, that runs the action on OK.
gui_object* question_dialog_create(const char* const* lines, int32_t line_count, void (*action)());
int question_dialog_key(gui_object* object, int key);
void question_dialog_draw(gui_object* object, SDL_Rect* position);

// ---- the name windows ------------------------------------------------------------------------------
// What the windows that save under a name the user may edit share (the SAVING LOG and SAVING PLAN
// windows of the screens): the panel, the instruction lines, the blink, the character cycle and
// the keys that leave.

// The characters of a datalog name and of a plan name, stepped through by UP and DOWN.
inline constexpr std::string_view kGuiLogNameCycle =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kGuiPlanNameCycle =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// Places a name window at (15, 40), 370 x 180, with its draw and key functions; the window.
gui_object* gui_name_window_place(gui_object* window, gui_draw_fn draw, gui_key_fn key);
// The character after c (direction 1) or before it (-1) in the cycle, round its ends; a character
// outside the cycle counts as its first.
char gui_name_cycle_step(std::string_view cycle, char c, int direction);
// Flips the blink phase when its time is up (51 clock ticks shown, 26 hidden); true while the
// blinking lines are shown.
bool gui_name_blink_shown(int32_t& phase, clock_t& changed);
// The panel of a name window: the question image (the error image after a failed save), the
// heading (the window's title unless one is given), the name in a grey frame with the character at
// edit_at marked (-1: none); the y of the first instruction line.
int gui_name_window_frame(gui_object* window, const std::string& name, int edit_at, bool failed,
                          const char* heading = nullptr);
// The instruction lines under the name, centred and 24 pixels apart, with the key names OK, Back
// and Setup in orange.
void gui_name_window_instructions(gui_object* window, int y, std::initializer_list<const char*> lines);
// Gives the focus back after a save: to the parent, or to its parent when the window was opened
// from a menu; the parent is marked inactive and dirty.
void gui_name_window_close(gui_object* window);
// The keys that leave a name window while no name is edited: BACK to the parent (never from the
// root), HOME to the parent; LEFT does nothing. True when the key was one of them.
bool gui_name_window_leave_key(gui_object* window, int key);
