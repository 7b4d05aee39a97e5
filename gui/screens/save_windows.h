// save_windows: the two windows that save a record under a name the user may edit: SAVING LOG,
// which stores a datalog of the screen (the datalog store), and SAVING PLAN, which stores a learned
// channel plan as a user plan (the plan store) and makes it the band's plan.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "gui/gui.h"

struct channel_record;
struct plan_record;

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
// The window's heading as shown: its title, or after a failed save that the log was not saved.
std::string log_name_dialog_heading(const gui_object* object);
// The window's record when the object is a SAVING LOG window, else null.
const gui_log_dialog_record* log_name_dialog_of(const gui_object* object);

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

// ---- what the windows call above the screens ---------------------------------------------------

struct save_window_hooks {
    void (*plan_lists_changed)();  // rebuilds the plan option lists after a plan was stored
    void (*apply_settings)();      // the settings applier
};
// Attaches the hooks (copied; a null member does nothing). Start-up, once.
void save_windows_set_hooks(const save_window_hooks& hooks);
