// welcome_window: the first-start window WELCOME-OSD, which asks for the display language and then
// for the zone, and hands both to the zone set-up while the "Configuring zone" window turns its
// wheel.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>

#include "gui/gui.h"

struct gui_welcome_record {
    const char* const* lines;           // line_count lines per language: "Welcome", "Select your zone"
    const char* const* language_names;  // each language's name in its own language
    const char* const* zone_names;      // zone_count names per language, language-major
    int32_t line_count;                 // 2
    int32_t language_count;             // kLanguageCount
    int32_t zone_count;                 // 7
    gui_int_cell language;              // the configuration's language item, edited directly
    int32_t zone;                       // the chosen zone, 0 at creation
    int32_t step;                       // 0 choosing the language, 1 choosing the zone
    gui_object* message;                // the "Configuring zone" window shown while the zone is set up
};

// What the window asks of the settings applier and the zone set-up above the toolkit.
struct welcome_hooks {
    // Stores the chosen language as the settings applier's pending language.
    void (*set_pending_language)(int language);
    // Starts the zone set-up thread (factory data, the zone's plans); 0, or -1 when it did not start.
    int (*zone_language_change)(int zone, int language);
    // 1 while the zone thread runs; once it ended, joins it, finishes on the calling thread (the plan
    // lists are reloaded there) and returns 0.
    int (*zone_language_busy)();
};
// Attaches the hooks (copied; a null member does nothing). Start-up, once.
void welcome_set_hooks(const welcome_hooks& hooks);

// The window WELCOME-OSD over the whole screen, editing *language.
gui_object* welcome_window_create(const char* const* lines, int32_t line_count,
                                  const char* const* language_names, int32_t language_count,
                                  const char* const* zone_names, int32_t zone_count, gui_int_cell language);
// The message window that the close sequence shows while the zone is set up.
void welcome_window_set_message(gui_object* window, gui_object* message);
int welcome_window_key(gui_object* object, int key);
void welcome_window_draw(gui_object* object, SDL_Rect* position);
// The change callback: runs the zone set-up (the wheel turns meanwhile), resets the configuration
// to the defaults of the chosen zone and language and gives the focus to the home screen.
void welcome_window_close(gui_object* object);
// The chosen zone, or -1 for an object that is not the window.
int welcome_window_zone(const gui_object* object);
