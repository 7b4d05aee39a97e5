// gui_menu: the title bar, menus, submenu links, option lists and the frame animation.
#include "gui/gui_menu.h"

#include <SDL/SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/threads.h"
#include "gui/gui_widgets.h"
#include "platform/platform.h"

namespace {

constexpr int kScreenWidth = 400;
constexpr int kTitleHeight = 22;
constexpr int kTitleGap = 4;  // around the title bar's middle text
constexpr int kRowHeight = 28;
constexpr int kMenuX = 42, kMenuY = 40, kMenuWidth = 316;
constexpr int kMenuVisible = 6;
constexpr int kOptionsVisible = 7;
constexpr int kPopupTopMargin = 15;
// An open option list: the option 30 pixels into the panel and the check mark right-aligned 30
// pixels before its end; with details, the detail ending 85 pixels in and the option 10 after it.
constexpr int kOptionIndent = 30, kCheckMargin = 30, kCheckGap = 4;
constexpr int kDetailStart = 10, kDetailEnd = 85, kDetailGap = 10;
constexpr clock_t kAnimationTicks = 15;
constexpr const char* kIconBattery = "/usr/share/icons/Bateria.png";
constexpr const char* kIconCharging = "/usr/share/icons/Bateria-Cargando.png";

// The registered right-hand items of the title bar, from the right leftwards.
std::vector<gui_title_item> g_title_items;

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

bool is_confirm(int key) {
    return key == GUI_KEY_OK || key == GUI_KEY_RIGHT;
}

// ---- title bar ------------------------------------------------------------------------------------

constexpr SDL_Color kBlack = {0, 0, 0, 0};
constexpr SDL_Color kBatteryOrange = {255, 128, 0, 0};
constexpr SDL_Color kRed = {255, 0, 0, 0};

// The battery at the right edge; the width of its image (0 without a battery source). The charge
// and the percentage stand inside the outline: the figure loses its "%" where an outline is too
// narrow for "100%".
int draw_battery() {
    gui_context.battery_drawn = -1;
    gui_context.battery_figure[0] = '\0';
    if (!gui_context.battery_percent) return 0;
    if (!gui_context.icon_battery) gui_context.icon_battery = gui_get_icon(kIconBattery);
    SDL_Surface* image = gui_context.icon_battery;
    if (!image) return 0;
    const int percent = std::clamp(flag_get(*gui_context.battery_percent), 0, 100);
    const bool low = percent <= 10;
    gui_draw_image_aligned(image, 0, -1, 395, kTitleHeight, GUI_ALIGN_RIGHT);
    const int left = 398 - image->w;
    const int top = (kTitleHeight - image->h) / 2 + 1;
    const int inside = image->w - 8;  // the charge's full length
    const int length = inside * percent / 100;
    if (length > 0)
        gui_box(left, top, left + length - 1, top + image->h - 6,
                low ? gui_rgba(255, 0, 0, 255) : gui_rgba(255, 255, 255, 255));
    gui_context.battery_drawn = percent;
    if (gui_context.battery_second && flag_get(*gui_context.battery_second)) {
        gui_draw_icon_aligned(kIconCharging, 0, -1, 395, kTitleHeight, GUI_ALIGN_RIGHT);
    } else {
        char* figure = gui_context.battery_figure;
        snprintf(figure, sizeof gui_context.battery_figure, "%d%%", percent);
        if (gui_text_width(figure, font(FONT_10)) > inside)
            snprintf(figure, sizeof gui_context.battery_figure, "%d", percent);
        gui_draw_text_aligned(figure, left, -1, inside, kTitleHeight, GUI_ALIGN_CENTRE, font(FONT_10),
                              low ? kRed : kBatteryOrange);
    }
    return image->w;
}

// The registered items and the object's second text, leftwards from end; the left end of the
// right-hand items. The second text (a profile's short name, from its file) is cut so that it does
// not reach left of `left`.
int right_items(gui_object* object, int end, int left) {
    static constexpr uint32_t kWhiteBox = gui_rgba(255, 255, 255, 255);
    for (const gui_title_item& item : g_title_items) {
        const int width = item.draw ? item.draw(object, end) : 0;
        if (width > 0) end -= width + item.spacing;
    }
    if (object->title_extra)
        if (const char* extra = object->title_extra(object))
            if (const int width = gui_title_bar_text(gui_text_cut(extra, font(FONT_12), end - left).c_str(),
                                                     end, kBlack, &kWhiteBox))
                end -= width + 5;
    return end;
}

// The parent's part of the breadcrumb: "P - " under a full screen, ".. - P - " otherwise, the parent
// shortened when both names pass the limit.
std::string breadcrumb_prefix(const gui_object* object) {
    const gui_object* parent = object->parent;
    const bool under_screen = parent->type == GUI_TYPE_SCREEN;
    const size_t limit = under_screen ? 25 : 20;
    const char* name = gui_object_shown_name(object);
    std::string shown_parent = gui_object_shown_name(parent);
    const size_t name_chars = gui_utf8_length(name);
    if (name_chars + gui_utf8_length(shown_parent.c_str()) > limit) {
        const long room = static_cast<long>(limit) - static_cast<long>(name_chars);
        if (room <= 5) return ".. - .. - ";
        shown_parent.resize(gui_utf8_prefix_bytes(shown_parent.c_str(), static_cast<size_t>(room - 1)));
        shown_parent += ".";
    }
    return under_screen ? shown_parent + " - " : ".. - " + shown_parent + " - ";
}

// ---- menu -----------------------------------------------------------------------------------------

bool row_enabled(const gui_menu_record& menu, int index) {
    return index >= 0 && index < menu.count && menu.rows[static_cast<size_t>(index)] &&
           menu.rows[static_cast<size_t>(index)]->enabled;
}

int enabled_between(const gui_menu_record& menu, int from, int to) {
    int n = 0;
    for (int i = from; i <= to; ++i) n += row_enabled(menu, i) ? 1 : 0;
    return n;
}

// Moves the window so that it holds the selected row and at most `visible` enabled rows: it starts
// at the selection when the selection left it at the top and ends at it when it left at the bottom.
void menu_fit_window(gui_menu_record& menu) {
    if (menu.selected < menu.first) menu.first = menu.selected;
    while (menu.first < menu.selected && enabled_between(menu, menu.first, menu.selected) > menu.visible)
        ++menu.first;
    int shown = 0;
    menu.last = menu.first;
    for (int i = menu.first; i < menu.count && shown < menu.visible; ++i) {
        if (!row_enabled(menu, i)) continue;
        ++shown;
        menu.last = i;
    }
}

void select_row(gui_menu_record& menu, int index) {
    if (menu.selected >= 0 && menu.selected < menu.count && menu.rows[static_cast<size_t>(menu.selected)])
        menu.rows[static_cast<size_t>(menu.selected)]->selected = 0;
    menu.selected = index;
    menu.rows[static_cast<size_t>(index)]->selected = 1;
    menu_fit_window(menu);
}

// A disabled selection (other than row 0) becomes row 0, or the first enabled row when row 0 is
// disabled too.
void menu_repair_selection(gui_menu_record& menu) {
    if (menu.count == 0 || row_enabled(menu, menu.selected)) return;
    int replacement = 0;
    for (int i = 0; i < menu.count && !row_enabled(menu, replacement); ++i) replacement = i;
    menu.selected = replacement;
}

// ---- option list ----------------------------------------------------------------------------------

gui_option_list_record* options_of(const gui_object* object) {
    return gui_record_of<gui_option_list_record>(object, GUI_TYPE_OPTIONS);
}

int clamp_option(int value, int count) {
    return count > 0 ? std::clamp(value, 0, count - 1) : 0;
}

gui_object* make_option_list(const char* name, const gui_text* title, const char* const* options, int count,
                             gui_int_cell value) {
    count = std::max(count, 0);
    auto* record =
        new gui_option_list_record{options, nullptr, count, 0, 0, 0, kOptionsVisible, value, nullptr};
    record->last = std::min(count, kOptionsVisible) - 1;
    if (value) value.set(clamp_option(value.get(), count));
    gui_object* object =
        gui_kind_create(name, title, GUI_TYPE_OPTIONS, record, gui_option_list_draw, gui_option_list_key);
    return object;
}

void option_close(gui_object* object, gui_option_list_record& list) {
    gui_focus_parent(object, false);
    object->active = 0;
    list.working = list.value ? list.value.get() : 0;
}

void option_popup_draw(gui_object* object, gui_option_list_record& list) {
    object->dirty = 0;
    gui_blit(gui_context.background, 0, 0);
    const int width = object->parent && object->parent->type == GUI_TYPE_MENU ? object->parent->w : object->w;
    const int panel_w = width - (list.details ? 40 : 80);
    const int left = (kScreenWidth - panel_w) / 2;
    gui_window_fit(&list.first, &list.last, list.working, list.visible, list.count);
    const int rows = list.last - list.first + 1;
    const int top = (210 - kRowHeight * rows) / 2;
    gui_draw_panel(left, top, panel_w, kRowHeight * rows + 30);
    // The texts end before the check mark: names from the stores are cut there.
    SDL_Surface* check = gui_get_icon(GUI_ICON_CHECK);
    const int text_x = list.details ? kDetailEnd + kDetailGap : kOptionIndent;
    const int text_room = panel_w - kCheckMargin - (check ? check->w : 0) - kCheckGap - text_x;
    for (int i = list.first; i <= list.last; ++i) {
        const int y = top + kPopupTopMargin + (i - list.first) * kRowHeight;
        const SDL_Color colour = i == list.working ? GUI_ORANGE : GUI_WHITE;
        const std::string text =
            gui_text_cut(gui_option_list_text(object, i), font(FONT_15B_LABEL), text_room);
        // A detail (an orbital position) ends where the Part's column does and grows to the left.
        if (list.details)
            gui_draw_text_aligned(
                gui_text_cut(list.details[i], font(FONT_15B_LABEL), kDetailEnd - kDetailStart).c_str(),
                left + kDetailStart, y, kDetailEnd - kDetailStart, kRowHeight, GUI_ALIGN_RIGHT,
                font(FONT_15B_LABEL), colour);
        gui_draw_text_aligned(text.c_str(), left + text_x, y, panel_w - text_x, kRowHeight, GUI_ALIGN_LEFT,
                              font(FONT_15B_LABEL), colour);
        if (list.value && i == list.value.get())
            gui_draw_icon_aligned(GUI_ICON_CHECK, left, y, panel_w - kCheckMargin, kRowHeight,
                                  GUI_ALIGN_RIGHT);
    }
    gui_draw_scroll_arrows(left, top, top + kPopupTopMargin + list.visible * kRowHeight, panel_w,
                           list.first > 0, list.last < list.count - 1);
}

// ---- submenu link -----------------------------------------------------------------------------

struct link_record {
    gui_link_fn open;
};

link_record* link_of(const gui_object* object) {
    return gui_record_of<link_record>(object, GUI_TYPE_LINK);
}

}  // namespace

// ---- title bar --------------------------------------------------------------------------------

void gui_title_bar_add_item(const gui_title_item& item) {
    g_title_items.push_back(item);
}

void gui_title_bar_clear_items() {
    g_title_items.clear();
}

int gui_title_bar_text(const char* text, int end, SDL_Color colour, const uint32_t* box) {
    if (!text || !*text) return 0;
    if (box)
        gui_draw_text_boxed(text, 0, 0, end, kTitleHeight, GUI_ALIGN_RIGHT, font(FONT_12), colour, *box);
    else
        gui_draw_text_aligned(text, 0, 0, end, kTitleHeight, GUI_ALIGN_RIGHT, font(FONT_12), colour);
    return gui_text_width(text, font(FONT_12));
}

void gui_clear_client() {
    gui_box(0, kTitleHeight, kScreenWidth - 1, 239, GUI_BLACK_RGBA);
}

int gui_draw_title_bar(gui_object* object) {
    if (!object) return 1;
    struct tm now {};
    gui_local_time(&now);
    strftime(gui_context.clock_text, sizeof gui_context.clock_text, "%H:%M", &now);
    gui_context.clock_object = object;
    gui_gradient_fill(0, 0, kScreenWidth, kTitleHeight, gui_rgba(55, 55, 55, 255), gui_rgba(0, 0, 0, 255));

    const int battery_w = draw_battery();
    gui_draw_text_aligned(gui_context.clock_text, 0, 0, 390 - battery_w, kTitleHeight, GUI_ALIGN_RIGHT,
                          font(FONT_14), GUI_WHITE);
    const int clock_w = gui_text_width(gui_context.clock_text, font(FONT_14));
    const std::string prefix = gui_title_breadcrumb(object);
    const char* name = gui_object_shown_name(object);
    const int name_end =
        5 + gui_text_width(prefix.c_str(), font(FONT_16)) + gui_text_width(name, font(FONT_16B)) + kTitleGap;
    const int items_left = right_items(object, 385 - battery_w - clock_w, name_end);

    gui_draw_text_aligned(prefix.c_str(), 5, 0, kScreenWidth, kTitleHeight, GUI_ALIGN_LEFT, font(FONT_16),
                          GUI_WHITE);
    const int name_x = 5 + gui_text_width(prefix.c_str(), font(FONT_16));
    gui_draw_text_aligned(name, name_x, 0, kScreenWidth, kTitleHeight, GUI_ALIGN_LEFT, font(FONT_16B),
                          GUI_WHITE);

    if (object->title_info) {
        // Centred in the box from the name's width to the right-hand items; a text that would reach
        // the name or the items is cut and starts after the name (the Mpeg screen's title cuts the
        // network name it carries to this room itself, so that its frame stays).
        const int from = gui_text_width(name, font(FONT_16B));
        const int first = name_x + from + kTitleGap;
        gui_context.title_info_room = std::max(items_left - kTitleGap - first, 0);
        if (const char* middle = object->title_info(object)) {
            const std::string shown = gui_text_cut(middle, font(FONT_14), items_left - kTitleGap - first);
            const int x = std::max(
                from + (items_left - from - gui_text_width(shown.c_str(), font(FONT_14))) / 2, first);
            gui_draw_text_aligned(shown.c_str(), x, 0, items_left - x, kTitleHeight, GUI_ALIGN_LEFT,
                                  font(FONT_14), GUI_ORANGE);
        }
    }
    return 1;
}

std::string gui_title_breadcrumb(const gui_object* object) {
    if (!object || object->type == GUI_TYPE_SCREEN || !object->parent) return "";
    if (gui_object_shown_name(object->parent)[0] == '\0') {
        puts("Warning: Bad data in title!");
        return "";
    }
    return breadcrumb_prefix(object);
}

// ---- menu -----------------------------------------------------------------------------------------

gui_menu_record* gui_menu_of(const gui_object* object) {
    return gui_record_of<gui_menu_record>(object, GUI_TYPE_MENU);
}

gui_object* gui_menu_create(const gui_text* title, gui_object* const* rows, int count) {
    count = rows ? std::max(count, 0) : 0;
    auto* record = new gui_menu_record{};
    record->rows.assign(rows, rows + count);
    record->count = count;
    record->visible = kMenuVisible;
    record->last = std::min(count, kMenuVisible) - 1;
    gui_object* object = gui_kind_create("", title, GUI_TYPE_MENU, record, gui_menu_draw, gui_menu_key);
    gui_object_set_position(object, kMenuX, kMenuY);
    gui_object_set_size(object, kMenuWidth, static_cast<uint16_t>(kRowHeight * count + 4));
    for (gui_object* row : record->rows) {
        if (!row) continue;
        row->parent = object;
        gui_object_set_size(row, kMenuWidth, kRowHeight);
        row->selected = 0;
    }
    return object;
}

int gui_list_set_selected(gui_object* object, int index) {
    gui_menu_record* menu = gui_menu_of(object);
    if (!menu) return -1;
    if (index >= 0 && index < menu->count && menu->rows[static_cast<size_t>(index)]) select_row(*menu, index);
    return menu->selected;
}

void gui_list_prev(gui_object* object) {
    gui_menu_record* menu = gui_menu_of(object);
    if (!menu) return;
    for (int i = menu->selected - 1; i >= 0; --i) {
        if (row_enabled(*menu, i)) {
            select_row(*menu, i);
            return;
        }
    }
}

void gui_list_next(gui_object* object) {
    gui_menu_record* menu = gui_menu_of(object);
    if (!menu) return;
    for (int i = menu->selected + 1; i < menu->count; ++i) {
        if (row_enabled(*menu, i)) {
            select_row(*menu, i);
            return;
        }
    }
}

int gui_menu_key(gui_object* object, int key) {
    gui_menu_record* menu = gui_menu_of(object);
    if (!menu) return -1;
    object->dirty = 1;
    if (is_confirm(key)) {
        if (!object->active) {
            object->active = 1;
            gui_set_focus(object);
            return 0;
        }
        if (menu->count == 0) return -1;
        menu_repair_selection(*menu);
        gui_object* row = menu->rows[static_cast<size_t>(menu->selected)];
        row->parent = object;
        return gui_send_key(row, key);
    }
    if (const int move = gui_key_list_move(key)) {
        (move < 0 ? gui_list_prev : gui_list_next)(object);
        return 0;
    }
    if (key == GUI_KEY_BACK || key == GUI_KEY_HOME || key == GUI_KEY_END || key == GUI_KEY_LEFT) {
        if (!object->parent) return -1;
        object->active = 0;
        gui_set_focus(object->parent);
        return 0;
    }
    return -1;
}

void gui_menu_draw(gui_object* object, SDL_Rect* position) {
    gui_menu_record* menu = gui_menu_of(object);
    if (!menu) return;
    if (position) {  // a row of another menu
        gui_draw_button_row(object, position);
        return;
    }
    int x = object->x, y = object->y, w = object->w;
    if (object->parent && object->parent->type == GUI_TYPE_MENU) {
        x = object->parent->x;
        y = object->parent->y;
        w = object->parent->w;
    }
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    menu_repair_selection(*menu);
    menu_fit_window(*menu);
    int k = 0;
    for (int i = menu->first; i <= menu->last && i < menu->count; ++i) {
        if (!row_enabled(*menu, i)) continue;
        gui_object* row = menu->rows[static_cast<size_t>(i)];
        row->selected = i == menu->selected ? 1 : 0;
        gui_object_set_position(row, static_cast<int16_t>(x), static_cast<int16_t>(y + kRowHeight * k));
        SDL_Rect place = {static_cast<Sint16>(x), static_cast<Sint16>(y + kRowHeight * k),
                          static_cast<Uint16>(w), kRowHeight};
        gui_draw_row(row, &place);
        ++k;
    }
    const bool above = enabled_between(*menu, 0, menu->first - 1) > 0;
    const bool below = enabled_between(*menu, menu->last + 1, menu->count - 1) > 0;
    gui_draw_scroll_arrows(x, y - 14, y + kRowHeight * kMenuVisible, w, above, below);
}

// ---- submenu link -----------------------------------------------------------------------------

gui_object* gui_submenu_create(const gui_text* title, gui_link_fn open) {
    gui_object* object =
        gui_kind_create("", title, GUI_TYPE_LINK, new link_record{open}, gui_submenu_draw, gui_submenu_key);
    return object;
}

int gui_submenu_key(gui_object* object, int key) {
    link_record* link = link_of(object);
    if (!link) return -1;
    object->dirty = 1;
    if (is_confirm(key)) {
        gui_object* target = link->open ? link->open() : nullptr;
        if (target) {
            gui_set_focus(target);
            if (target->type != GUI_TYPE_SCREEN) target->parent = object->parent;
        }
        return 0;
    }
    if (key == GUI_KEY_BACK || key == GUI_KEY_LEFT) {
        gui_focus_parent(object, false);
        return 0;
    }
    return -1;
}

void gui_submenu_draw(gui_object* object, SDL_Rect* position) {
    if (object == gui_context.focus) return;
    gui_row_begin(object, position);
}

// ---- option list ----------------------------------------------------------------------------------

gui_option_list_record* gui_option_list_of(const gui_object* object) {
    return options_of(object);
}

gui_object* gui_option_list_create(const gui_text* title, const char* const* options, int count,
                                   gui_int_cell value) {
    return make_option_list("", title, options, count, value);
}

gui_object* gui_option_list_create_named(const char* name, const char* const* options, int count,
                                         gui_int_cell value) {
    return make_option_list(name, nullptr, options, count, value);
}

void gui_option_list_set_options(gui_object* object, const char* const* options, int count) {
    gui_option_list_record* list = options_of(object);
    if (!list) return;
    list->options = options;
    list->count = std::max(count, 0);
    list->working = 0;
    list->first = 0;
    list->last = std::min(list->visible, list->count) - 1;
    // With no option at all the value stays 0: it indexes the options of whoever reads it.
    if (list->value) list->value.set(clamp_option(list->value.get(), list->count));
    object->dirty = 1;
}

void gui_option_list_set_details(gui_object* object, const char* const* details) {
    if (auto* list = options_of(object)) list->details = details;
}
void gui_option_list_set_selector(gui_object* object, gui_int_view selector) {
    if (auto* list = options_of(object)) list->selector = selector;
}
void gui_option_list_set_value(gui_object* object, gui_int_cell value) {
    if (auto* list = options_of(object)) list->value = value;
}

const char* gui_option_list_text(const gui_object* object, int index) {
    const gui_option_list_record* list = options_of(object);
    if (!list || !list->options || index < 0 || index >= list->count) return nullptr;
    const int block = list->selector ? std::max(list->selector.get(), 0) : 0;
    return list->options[static_cast<size_t>(block) * list->count + index];
}

int gui_option_list_key(gui_object* object, int key) {
    gui_option_list_record* list = options_of(object);
    if (!list || !list->value) return -1;
    object->dirty = 1;
    if (is_confirm(key)) {
        if (object->active) {
            if (list->working != list->value.get()) {
                list->value.set(list->working);
                if (object->on_change) object->on_change(object);
            }
            option_close(object, *list);
        } else if (list->count > 2) {
            list->working = list->value.get();
            gui_save_background();
            object->active = 1;
            gui_set_focus(object);
        } else if (list->count == 2) {
            list->working = list->value.get();
            list->value.set(list->value.get() == 0 ? 1 : 0);
            if (object->on_change) object->on_change(object);
        } else if (list->count == 1) {
            if (object->on_change) object->on_change(object);
        }
        return 0;
    }
    if (const int move = gui_key_list_move(key)) {
        list->working = clamp_option(list->working + move, list->count);
        gui_window_fit(&list->first, &list->last, list->working, list->visible, list->count);
        return 0;
    }
    if (key == GUI_KEY_BACK || key == GUI_KEY_HOME || key == GUI_KEY_END || key == GUI_KEY_LEFT) {
        option_close(object, *list);
        return 0;
    }
    return -1;
}

void gui_option_list_draw(gui_object* object, SDL_Rect* position) {
    gui_option_list_record* list = options_of(object);
    if (!list) return;
    if (object == gui_context.focus && object->active) {
        option_popup_draw(object, *list);
        return;
    }
    const gui_row row = gui_row_begin(object, position);
    gui_row_value(row, list->value ? gui_option_list_text(object, list->value.get()) : nullptr, false);
    gui_row_option_button(object, row);
}

// ---- frame animation ----------------------------------------------------------------------------

gui_animation* gui_anim_load(const char* prefix, int count) {
    auto* animation = new gui_animation{};
    snprintf(animation->prefix, sizeof animation->prefix, "%s", prefix ? prefix : "");
    animation->count = std::max(count, 0);
    animation->frames.assign(static_cast<size_t>(animation->count), nullptr);
    animation->changed = plat_times();
    for (int i = 0; i < animation->count; ++i) {
        const std::string path = std::string(animation->prefix) + std::to_string(i + 1) + ".png";
        printf("Loading %s ... ", path.c_str());
        animation->frames[static_cast<size_t>(i)] = IMG_Load(plat_path(path).c_str());
        puts(animation->frames[static_cast<size_t>(i)] ? "OK" : "Error");
    }
    return animation;
}

void gui_anim_draw(gui_animation* animation, int x, int y) {
    if (!animation || animation->count == 0) return;
    gui_blit(animation->frames[static_cast<size_t>(animation->current)], x, y);
    const clock_t now = plat_times();
    const clock_t passed = now > animation->changed ? now - animation->changed : animation->changed - now;
    if (passed > kAnimationTicks) {
        animation->changed = now;
        animation->current = (animation->current + 1) % animation->count;
    }
}

SDL_Surface* gui_anim_frame(const gui_animation* animation) {
    if (!animation) return nullptr;
    for (SDL_Surface* frame : animation->frames)
        if (frame) return frame;
    return nullptr;
}

void gui_anim_free(gui_animation* animation) {
    if (!animation) return;
    for (SDL_Surface* frame : animation->frames)
        if (frame) SDL_FreeSurface(frame);
    delete animation;
}
