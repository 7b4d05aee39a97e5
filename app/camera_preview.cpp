// The video grabber view following the focus.
#include "app/camera_preview.h"

#include "gui/gui.h"
#include "player/grabber.h"

void camera_preview_update() {
    static const gui_object* last = nullptr;
    const gui_object* focus = gui_context.focus;
    if (!focus || focus->type != GUI_TYPE_SCREEN || focus == last) return;
    last = focus;
    if (camera_screen.screen && focus == camera_screen.screen)
        player_cam_start();
    else
        player_cam_stop();
}
