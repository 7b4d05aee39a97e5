// refresh: the one rate-limited redraw request through which worker threads ask the GUI thread to
// draw a window again.
//
// The request knows windows only as the toolkit's objects; the toolkit's side (marking an object
// dirty, the focused object) comes through refresh_hooks, which the program sets at start-up.
#pragma once

struct gui_object;

// What the redraw request asks of the GUI toolkit. A null member does nothing (or reads as none).
struct refresh_hooks {
    void (*mark_dirty)(gui_object* window);  // called with the GUI mutex held
    gui_object* (*focus)();                  // the focused object, read without a lock
};
// Attaches the hooks (copied). Start-up, before the worker threads start.
void refresh_set_hooks(const refresh_hooks& hooks);

// The screen on which every redraw request is limited to 400 ms (the Channel Info screen sets it).
extern gui_object* refresh_slow_screen;
// Asks for a redraw of the window: honoured (marked dirty under the GUI mutex, condition signalled)
// when the last honoured request of any caller is at least the period old (0 = 150 ms); always
// yields. 1 when honoured, 0 when dropped. Worker threads.
int gui_request_refresh(gui_object* window, unsigned period_ms);
// Milliseconds until a request with this period would be honoured (0: it would be now). Worker
// threads.
unsigned gui_refresh_wait_ms(unsigned period_ms);
// Forgets the last honoured request (tests).
void gui_request_refresh_reset();
