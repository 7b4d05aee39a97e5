// video_plane: how the screens let the video plane show through the GUI: they paint the colour key
// that the media player sets on the framebuffer (opaque blue) where the picture is to be seen.
//
// GUI thread, under the GUI mutex.
#pragma once

#include <cstdint>

#include "gui/gui.h"
#include "player/video_out.h"

// The framebuffer's colour key as an RGBA box colour.
inline constexpr uint32_t VIDEO_PLANE_KEY_RGBA =
    gui_rgba((FRAMEBUFFER_COLOUR_KEY >> 16) & 0xFF, (FRAMEBUFFER_COLOUR_KEY >> 8) & 0xFF,
             FRAMEBUFFER_COLOUR_KEY & 0xFF, 255);

// Paints the whole screen with the colour key: the video plane shows everywhere.
inline void video_plane_show() {
    gui_box(0, 0, 399, 239, VIDEO_PLANE_KEY_RGBA);
}
