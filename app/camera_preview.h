// camera_preview: the video grabber view follows the focus: it runs while the Video camera screen
// has it.
#pragma once

// When the focused object is a full screen and differs from the last one seen: starts the view for
// the Video camera screen, else stops it. The main loop, at the top of every pass, without the GUI
// mutex.
void camera_preview_update();
