// gui_dialogs: the pop-up windows of the meter: the message window MSGALERT (faults, modes and
// notices, shown as the overlay or with the focus), the progress window of the power-off countdown,
// the SAVING LOG window that stores a datalog under a name the user may edit, the window that
// stores a learned plan as a user plan, and the question window that runs an action on OK.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>
#include <string>

#include "gui/gui.h"

struct channel_record;
struct plan_record;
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

// ---- SAVING LOG -----------------------------------------------------------------------------------

// What a datalog holds: the plan and (for every type but the scan) one channel.
struct gui_log_payload {
    const plan_record* plan;
    const channel_record* channel;
};

struct gui_log_dialog_record {
    int32_t blink;  // 1: the instructions are shown
    clock_t blink_changed;
    std::string path;  // the new datalog's device path; its first five name characters are editable
    int32_t type;
    const gui_log_payload* payload;  // the caller's, kept while the window is open
    int32_t editing;
    int32_t position;  // 0..4
    bool failed;       // the last save failed: the window stays open with the error image
};

// The window at (15, 40), 370 x 180, that saves a datalog of the type under path. One use: the
// caller destroys it (gui_object_destroy) before making the next.
gui_object* log_name_dialog_create(const gui_text* title, int32_t type, const gui_log_payload* payload,
                                   const char* path);
int log_name_dialog_key(gui_object* object, int key);
void log_name_dialog_draw(gui_object* object, SDL_Rect* position);
// The name the window shows: the last path component without its extension.
std::string log_name_dialog_name(const gui_object* object);

// ---- SAVING PLAN ----------------------------------------------------------------------------------

constexpr int kPlanDialogNameChars = 49;
constexpr int kPlanDialogEditChars = 8;

struct gui_plan_dialog_record {
    int32_t number;       // user-plan number (the plan's id is number + 50)
    int32_t custom_slot;  // the first free CUSTOM slot
    bool full;            // more than 19 user plans stored
    std::string name;     // at most 49 characters
    std::string saved;    // the name as last edited
    plan_record* learned;
    int32_t blink;
    clock_t blink_changed;
    int32_t editing;
    int32_t position;  // 0..7
    bool overwrite;
    bool failed;  // the last store failed: the window stays open with the error image
};

// The window at (15, 40), 370 x 180, that stores the learned plan as a user plan named after the
// prefix and the first free CUSTOM slot. One use: the caller destroys it.
gui_object* plan_save_dialog_create(const gui_text* title, plan_record* learned, const char* prefix);
int plan_save_dialog_key(gui_object* object, int key);
void plan_save_dialog_draw(gui_object* object, SDL_Rect* position);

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

// ---- what the dialogs call above the toolkit --------------------------------------------------

struct gui_dialog_hooks {
    void (*plan_lists_changed)();  // rebuilds the plan option lists after a plan was stored
    void (*apply_settings)();      // the settings applier
};
// Attaches the hooks (copied; a null member does nothing). Start-up, once.
void gui_dialogs_set_hooks(const gui_dialog_hooks& hooks);
