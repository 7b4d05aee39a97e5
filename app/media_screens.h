// media_screens: the Mpeg and Video camera screens joined to the threads that feed them: the MPEG
// thread (its service tables, the playing state, the chosen service), the grabber view (whether a
// grabber is connected), the web state export (the Mpeg screen's table and the codec names), the
// events thread and the beeper (whether the focus plays sound of its own); and the Mpeg screen's
// title-bar text.
#pragma once

struct gui_object;
struct web_mpeg_view;

struct media_screen_set {
    gui_object* mpeg = nullptr;
    gui_object* camera = nullptr;
};

// The screen of a launcher item when it is the Mpeg (item 2) or the Video camera (item 8) screen:
// built with its "Setup" menu (none: without one), the Mpeg screen over the shared channel
// record with the tuning steps, and attached to the threads that feed it. None for any other item.
// GUI thread, start-up, before the worker threads start.
gui_object* media_screen_create(int item, gui_object* menu);
// Tells the MPEG thread the other analysis screens on which it reads the stream's tables (none:
// not built). Start-up, after the screens are built and before the worker threads start.
void media_screens_attach(gui_object* channel_info, gui_object* constellation, gui_object* satellite_test);
// Detaches the screens from the MPEG thread and the grabber view and forgets them, before they are
// freed (tests; the meter keeps its screens for the whole run).
void media_screens_forget();
// The two screens (none before media_screen_create). Any thread.
const media_screen_set& media_screens();

// 1 while the Mpeg screen or its menu has the focus (the events thread leaves the LNB supply check
// off). Any thread; the focus is read without a lock.
int focus_is_mpeg();
// 1 while the Mpeg screen, its menu or the Video camera screen has the focus: they play sound of
// their own, which the beeper leaves on. Any thread.
int focus_plays_sound();

// Copies the Mpeg screen's table and the stream's summary for the web pages, under the screen's
// lock: 1, or 0 without the screen. Events thread.
int mpeg_web_view(web_mpeg_view* out);

// The Mpeg screen's title-bar text: the channel or its frequency, and once locked the network name
// with the orbital position in parentheses ("CH23 (Satélite digital 19.2˚)"), or "UNLOCK". The
// name gives way to the title's characters and to the title bar's room (as last drawn), cut between
// two characters; the parentheses and the position stay. GUI thread.
const char* mpeg_title_text(gui_object* screen);
