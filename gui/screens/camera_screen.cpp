// camera_screen: the Video camera screen.
#include "gui/screens/camera_screen.h"

#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/screen_keys.h"
#include "gui/screens/video_plane.h"

namespace {

int toggle_playing(gui_object*, camera_record& r) {
    r.playing = !r.playing;
    return 0;
}

int nothing(gui_object*, camera_record&) {
    return 0;
}

int leave(gui_object* object, camera_record& r) {
    if (gui_object* parent = object->parent) {
        parent->dirty = 1;
        gui_set_focus(parent);
    }
    r.playing = 0;
    return 0;
}

int open_setup(gui_object* object, camera_record& r) {
    if (screen_open_setup(object) == 0) return 0;
    r.playing = 0;
    return -1;
}

// The keys 0 to 5 by code; the screen takes no other.
constexpr int (*kKeys[])(gui_object*, camera_record&) = {
    toggle_playing,  // OK
    nothing,         // UP
    nothing,         // DOWN
    leave,           // BACK
    leave,           // HOME
    open_setup,      // END
};

}  // namespace

gui_object* camera_screen_create(const gui_text* title) {
    gui_object* screen = gui_kind_create("Video camera", title, GUI_TYPE_SCREEN, new camera_record{},
                                         camera_screen_draw, camera_screen_key);
    gui_object_set_size(screen, 400, 240);
    return screen;
}

camera_record* camera_screen_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->draw != camera_screen_draw) return nullptr;
    return static_cast<camera_record*>(object->data);
}

void camera_screen_set_present(gui_object* screen, int present) {
    if (camera_record* r = camera_screen_of(screen)) {
        r->present = present;
        screen->dirty = 1;
    }
}

void camera_screen_draw(gui_object* object, SDL_Rect*) {
    camera_record* r = camera_screen_of(object);
    if (!r) return;
    if (r->present) {
        video_plane_show();
    } else {
        gui_clear();
        gui_draw_text_aligned(gui_text_get(txt_connect_usb_adapter, gui_language_index()), 0, 0, 400, 240,
                              GUI_ALIGN_CENTRE, gui_context.fonts[FONT_21], GUI_WHITE);
    }
    if (!(r->present && r->playing)) gui_draw_title_bar(object);
    object->dirty = 0;
}

int camera_screen_key(gui_object* object, int key) {
    camera_record* r = camera_screen_of(object);
    if (!r) return -1;
    object->dirty = 1;
    if (key < 0 || key >= static_cast<int>(std::size(kKeys))) return -1;
    return kKeys[key](object, *r);
}
