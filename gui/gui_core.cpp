// gui core: the object record, focus and key rules, and the drawing pass.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "gui/gui.h"

#include "core/config.h"
#include "core/languages.h"

gui_context_t gui_context;

namespace {

const SDL_Color kWhite = {255, 255, 255, 0};

}  // namespace

gui_object* gui_object_create(const char* name, int32_t type, void* data) {
    auto* object = new gui_object;
    if (name) snprintf(object->name, sizeof object->name, "%s", name);
    object->type = type;
    object->data = data;
    object->draw = gui_draw_default;
    object->key = gui_default_key;
    return object;
}

void gui_object_destroy(gui_object* object) {
    if (!object) return;
    if (gui_context.focus == object) gui_context.focus = object->parent;
    if (gui_context.overlay == object) gui_context.overlay = nullptr;
    if (object->data_free) object->data_free(object->data);
    delete object;
}

void gui_object_set_parent(gui_object* object, gui_object* parent) {
    if (object) object->parent = parent;
}

void gui_object_set_child(gui_object* object, gui_object* child) {
    if (!object) return;
    object->child = child;
    if (child) child->parent = object;
}

void gui_object_set_draw(gui_object* object, gui_draw_fn draw) {
    if (object) object->draw = draw;
}
void gui_object_set_key(gui_object* object, gui_key_fn key) {
    if (object) object->key = key;
}
void gui_object_set_callback(gui_object* object, gui_change_fn on_change) {
    if (object) object->on_change = on_change;
}
void gui_object_set_enabled(gui_object* object, int32_t enabled) {
    if (object) object->enabled = enabled;
}
void gui_object_set_title_info(gui_object* object, gui_title_fn fn) {
    if (object) object->title_info = fn;
}
void gui_object_set_title_extra(gui_object* object, gui_title_fn fn) {
    if (object) object->title_extra = fn;
}
void gui_object_set_position(gui_object* object, int16_t x, int16_t y) {
    if (!object) return;
    object->x = x;
    object->y = y;
}
void gui_object_set_size(gui_object* object, uint16_t w, uint16_t h) {
    if (!object) return;
    object->w = w;
    object->h = h;
}

void gui_object_mark_dirty(gui_object* object) {
    if (object) object->dirty = 1;
}

const char* gui_object_shown_name(const gui_object* object) {
    if (!object) return "";
    if (object->title && object->language) {
        int32_t lang = object->language.get();
        if (language_known(lang) && (*object->title)[lang]) return (*object->title)[lang];
    }
    return object->name;
}

gui_int_view gui_configured_language() {
    return &config.lang;
}

int gui_language_index() {
    const language_code lang = std::atomic_ref<language_code>(config.lang).load();
    return language_or_english(lang);
}

void gui_set_focus(gui_object* object) {
    if (object) gui_context.focus = object;
}

int gui_send_key(gui_object* object, int key) {
    if (!object || !object->key) return -1;
    return object->key(object, key);
}

int gui_draw_row(gui_object* row, SDL_Rect* position) {
    if (!row) return 0;
    std::lock_guard<std::recursive_mutex> hold(row->lock);
    if (!row->dirty) return 0;
    (row->draw ? row->draw : gui_draw_default)(row, position);
    return 1;
}

int gui_draw(gui_object* object, SDL_Rect* position) {
    if (!object) return 0;
    std::lock_guard<std::recursive_mutex> hold(object->lock);
    if (!object->dirty) return 0;
    (object->draw ? object->draw : gui_draw_default)(object, position);
    // The overlay is drawn over whatever was drawn, without its own lock.
    gui_object* overlay = gui_context.overlay;
    if (overlay && overlay != object) (overlay->draw ? overlay->draw : gui_draw_default)(overlay, position);
    return 1;
}

int gui_default_key(gui_object* object, int key) {
    if (!object) return -1;
    if (key == GUI_KEY_HOME) {
        gui_set_focus(object->parent);
        return 0;
    }
    if (key == GUI_KEY_END && object->child) {
        puts("Setup");
        object->child->parent = object;
        object->child->active = 1;
        gui_context.focus = object->child;
        return 0;
    }
    return -1;
}

void gui_draw_default(gui_object* object, SDL_Rect* position) {
    if (!object) return;
    int x = position ? position->x : object->x;
    int y = position ? position->y : object->y;
    int w = position ? position->w : object->w;
    int h = position ? position->h : object->h;
    gui_box(x, y, x + w, y + h, gui_rgba(0, 0, 0, 255));
    gui_draw_text_aligned(gui_object_shown_name(object), x, y, w, h, GUI_ALIGN_CENTRE,
                          gui_context.fonts[FONT_22], kWhite);
    // Drawn as the focus it is clean now; left dirty it would be redrawn on every pass and the
    // supervisor loop would never wait.
    if (object == gui_context.focus) object->dirty = 0;
}
