// camera_screen: the Video camera screen, which frames the picture of a USB video grabber: the
// colour key over the whole screen while a grabber is connected (the grabber view shows its picture
// on the video plane behind it), else "Please connect USB adapter".
//
// Every function here runs on the GUI thread while it holds the GUI mutex, unless said otherwise.
#pragma once

#include <cstdint>

#include "gui/gui.h"

// The private record of the Video camera screen.
struct camera_record {
    int32_t present = 0;  // a grabber is connected (the grabber view says so)
    int32_t playing = 0;  // the picture alone, without the title bar (OK toggles it)
};

// The Video camera screen (400 x 240, the title in the configured language); the screen assembly
// gives it its "Setup" menu as its child.
gui_object* camera_screen_create(const gui_text* title);
// The screen's record (none for another object).
camera_record* camera_screen_of(const gui_object* object);
// Stores whether a grabber is connected and marks the screen dirty. With the GUI mutex held (the
// grabber view's thread through the start-up's hooks).
void camera_screen_set_present(gui_object* screen, int present);

void camera_screen_draw(gui_object* object, SDL_Rect* position);
int camera_screen_key(gui_object* object, int key);
