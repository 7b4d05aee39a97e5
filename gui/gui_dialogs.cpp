// gui_dialogs: the message, progress, SAVING LOG, SAVING PLAN and question windows.
#include "gui/gui_dialogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "platform/platform.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"

namespace {

constexpr const char* kIconWarning = "/usr/share/icons/Warning.png";
constexpr const char* kIconError = "/usr/share/icons/Error.png";
constexpr const char* kIconOk = "/usr/share/icons/OK.png";
constexpr const char* kIconQuestion = "/usr/share/icons/Question.png";
constexpr const char* kWheelPrefix = "/usr/share/icons/ruedab";
constexpr int kWheelFrames = 12;
constexpr clock_t kBlinkShownTicks = 51;
constexpr clock_t kBlinkHiddenTicks = 26;
constexpr int kLogEditChars = 5;

gui_dialog_hooks g_hooks{};

template <typename Record>
Record* record_of(const gui_object* object, gui_draw_fn draw) {
    return object && object->draw == draw ? static_cast<Record*>(object->data) : nullptr;
}

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

// Line i of the configured language of a language-major table.
const char* line_of(const char* const* lines, int count, int i) {
    if (!lines || i < 0 || i >= count) return nullptr;
    return lines[gui_language_index() * count + i];
}

// Places a window and gives it its draw and key functions (none: the default key).
gui_object* place_window(gui_object* window, int16_t x, int16_t y, uint16_t w, uint16_t h, gui_draw_fn draw,
                         gui_key_fn key = nullptr) {
    gui_object_set_position(window, x, y);
    gui_object_set_size(window, w, h);
    gui_object_set_draw(window, draw);
    if (key) gui_object_set_key(window, key);
    return window;
}

// ---- message window -----------------------------------------------------------------------------

const char* icon_path(int32_t kind) {
    switch (kind) {
        case MSGALERT_WARNING:
            return kIconWarning;
        case MSGALERT_ERROR:
            return kIconError;
        case MSGALERT_OK:
        case MSGALERT_OK + 1:
            return kIconOk;
        default:
            return nullptr;
    }
}

// A timed window closes instead of being drawn once its time is up: the overlay is removed (the
// focus is drawn again without it), a window with the focus gives it back to its parent. The time
// runs on the monotonic clock, so setting the wall clock never keeps a window open.
bool msgalert_timed_out(gui_object* window, gui_msgalert_record& alert) {
    if (alert.timeout <= 0) return false;
    const uint64_t now = monotonic_ms();
    if (!alert.shown) {
        alert.shown = true;
        alert.shown_ms = now;
        return false;
    }
    if (now - alert.shown_ms < static_cast<uint64_t>(alert.timeout) * 1000u) return false;
    alert.shown = false;
    if (gui_context.overlay == window) {
        gui_context.overlay = nullptr;
        gui_object_mark_dirty(gui_context.focus);
    } else if (window->parent) {
        gui_set_focus(window->parent);
        window->parent->active = 1;
        window->parent->dirty = 1;
    }
    return true;
}

// ---- the name windows ---------------------------------------------------------------------------

// The characters of a name being edited, stepped through by UP and DOWN.
constexpr std::string_view kLogCycle = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kPlanCycle = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

char cycle_step(std::string_view cycle, char c, int direction) {
    size_t at = cycle.find(c);
    if (at == std::string_view::npos) at = 0;
    const size_t n = cycle.size();
    return cycle[(at + n + static_cast<size_t>(direction + static_cast<int>(n))) % n];
}

// Flips the blink phase when its time is up; true while the blinking lines are shown.
bool blink_shown(int32_t& phase, clock_t& changed) {
    const clock_t now = plat_times();
    const clock_t passed = now > changed ? now - changed : changed - now;
    if (passed >= (phase ? kBlinkShownTicks : kBlinkHiddenTicks)) {
        phase = phase ? 0 : 1;
        changed = now;
    }
    return phase != 0;
}

// An instruction line centred at y, with the key names OK, Back and Setup in orange.
void instruction(const char* text, int x, int y, int w) {
    if (!text || !*text) return;
    TTF_Font* f = font(FONT_15B_DIALOG);
    const std::string_view line = text;
    struct piece {
        std::string text;
        bool key;
    };
    std::vector<piece> pieces;
    size_t from = 0;
    while (from < line.size()) {
        size_t end = line.find(' ', from);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view word = line.substr(from, end - from);
        const bool key = word == "OK" || word == "Back" || word == "Setup";
        std::string part(line.substr(from, std::min(end + 1, line.size()) - from));
        if (!pieces.empty() && !key && !pieces.back().key)
            pieces.back().text += part;
        else
            pieces.push_back({part, key});
        from = end + 1;
    }
    int total = 0;
    for (const auto& p : pieces) total += gui_text_width(p.text.c_str(), f);
    int at = x + std::max(0, (w - total) / 2);
    for (const auto& p : pieces) {
        gui_draw_text(p.text.c_str(), at, y, f, p.key ? GUI_ORANGE : GUI_WHITE);
        at += gui_text_width(p.text.c_str(), f);
    }
}

// The panel of a name window: the question image (the error image after a failed save), the
// title, the name in a grey frame with the edited character marked; the y of the first instruction
// line.
int name_window_frame(gui_object* window, const std::string& name, int edit_at, bool failed) {
    const int x = window->x, y = window->y, w = window->w, h = window->h;
    gui_draw_panel(x, y, w, h);
    SDL_Surface* question = gui_get_icon(failed ? kIconError : kIconQuestion);
    const int icon_w = question ? question->w : 0;
    const int icon_h = question ? question->h : 32;
    gui_blit(question, x + 15, y + 12);
    gui_draw_text_aligned(gui_object_shown_name(window), x + 25 + icon_w, y + 12, w - 40 - icon_w, icon_h,
                          GUI_ALIGN_LEFT, font(FONT_16B), GUI_ORANGE);
    const int frame_w = 2 * w / 3 + 20;
    const int frame_x = x + (w - frame_w) / 2;
    const int frame_y = y + 58;
    gui_frame(frame_x, frame_y, frame_x + frame_w - 1, frame_y + 29, GUI_FRAME_RGBA);
    TTF_Font* f = font(FONT_16B);
    int name_w = 0, name_h = 0;
    gui_text_size(name.c_str(), f, &name_w, &name_h);
    const int name_x = frame_x + std::max(0, (frame_w - name_w) / 2);
    const int name_y = frame_y + std::max(0, (30 - name_h) / 2);
    if (edit_at >= 0 && static_cast<size_t>(edit_at) < name.size()) {
        const int before = gui_text_width(name.substr(0, static_cast<size_t>(edit_at)).c_str(), f);
        int char_w = gui_text_width(name.substr(static_cast<size_t>(edit_at), 1).c_str(), f);
        if (char_w == 0) char_w = gui_text_width("0", f);
        gui_box(name_x + before, name_y, name_x + before + char_w - 1, name_y + name_h - 1,
                GUI_EDIT_MARK_RGBA);
    }
    gui_draw_text(name.c_str(), name_x, name_y, f, GUI_WHITE);
    return y + 100;
}

// The instruction lines under the name, 24 pixels apart.
void instructions(gui_object* window, int y, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        instruction(line, window->x, y, window->w);
        y += 24;
    }
}

// Gives the focus back after a save: to the parent, or to its parent when the window was opened
// from a menu; the parent is marked inactive and dirty.
void close_after_save(gui_object* window) {
    if (window == gui_context.root) return;
    window->active = 0;
    gui_object* parent = window->parent;
    if (!parent) return;
    parent->active = 0;
    parent->dirty = 1;
    gui_object* next = parent->type == GUI_TYPE_SCREEN || !parent->parent ? parent : parent->parent;
    next->dirty = 1;
    gui_set_focus(next);
}

// The keys that leave a name window while no name is edited: BACK to the parent (never from the
// root), HOME to the parent; LEFT does nothing. True when the key was one of them.
bool leave_key(gui_object* window, int key) {
    if (key == GUI_KEY_BACK) gui_focus_parent(window, false);
    if (key == GUI_KEY_HOME) gui_set_focus(window->parent);
    return key == GUI_KEY_BACK || key == GUI_KEY_HOME || key == GUI_KEY_LEFT;
}

// ---- SAVING LOG -----------------------------------------------------------------------------------

gui_log_dialog_record* log_of(const gui_object* object) {
    return record_of<gui_log_dialog_record>(object, log_name_dialog_draw);
}

size_t name_start(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool log_save_now(gui_log_dialog_record& log) {
    if (!log.payload || !log.payload->plan) {
        printf("Error saving log %s: nothing to save\n", log.path.c_str());
        return false;
    }
    mount_datafs_rw();
    const int result = log_save(log.type, log.path.c_str(), *log.payload->plan, log.payload->channel);
    mount_datafs_ro();
    if (result != 1) printf("Error saving log %s\n", log.path.c_str());
    return result == 1;
}

// ---- SAVING PLAN ----------------------------------------------------------------------------------

gui_plan_dialog_record* plan_dialog_of(const gui_object* object) {
    return record_of<gui_plan_dialog_record>(object, plan_save_dialog_draw);
}

// Overwrite mode: a stored user plan with the number's id, or (for a new plan, while not editing)
// one with the entered name, whose number the window then takes. A full store always overwrites.
void plan_dialog_refresh(gui_plan_dialog_record& dialog) {
    dialog.overwrite = false;
    if (const plan_record* stored = plan_find_by_id(dialog.number + USER_PLAN_FIRST_ID)) {
        dialog.overwrite = true;
        dialog.name = stored->name;
    } else if (!dialog.full && !dialog.editing) {
        const plan_record* named = plan_find_by_name(dialog.name.c_str());
        if (named && named->id >= USER_PLAN_FIRST_ID) {
            dialog.overwrite = true;
            dialog.number = named->id - USER_PLAN_FIRST_ID;
        }
    }
    if (dialog.full) dialog.overwrite = true;
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

void plan_dialog_end_editing(gui_plan_dialog_record& dialog) {
    dialog.editing = 0;
    dialog.name = trimmed(dialog.name);
    dialog.saved = dialog.name;
}

// The learned plan under the user-plan number and name: written, put into the band's list, made
// the band's plan, and its measurements carried over to the stored copy. False when it could not
// be stored: the lists stay as they were.
bool plan_store_now(gui_plan_dialog_record& dialog) {
    plan_record* plan = dialog.learned;
    if (!plan || dialog.name.empty()) return false;
    plan->id = static_cast<uint8_t>(dialog.number + USER_PLAN_FIRST_ID);
    snprintf(plan->name, sizeof plan->name, "%s", dialog.name.c_str());
    for (int i = 0; i < plan->channel_count; ++i)
        snprintf(plan->channels[i].plan_name, sizeof plan->channels[i].plan_name, "%s", plan->name);
    char path[256];
    snprintf(path, sizeof path, "%s/%02d-%s.dat", USER_PLANS_DIR, dialog.number, plan->name);
    mount_rootfs_rw();
    const int written = channel_plan_save(path, plan, true);
    mount_rootfs_ro();
    if (written < 0) {
        printf("Error saving plan %s\n", path);
        return false;
    }
    const int index = plan_add_or_replace(path, plan->id);
    if (index < 0) {
        printf("Error loading plan %s\n", path);
        return false;
    }
    if (g_hooks.plan_lists_changed) g_hooks.plan_lists_changed();
    (config.band == 1 ? config.sat_plan : config.plan) = index;
    plan_set_current(index);
    if (plan_record* current = plan_store.current) {
        // The stored file has no measurements: the learned values go on with the current plan.
        constexpr size_t kMeasures = offsetof(channel_record, kind);
        const int n = std::min<int>(current->channel_count, plan->channel_count);
        for (int i = 0; i < n; ++i)
            memcpy(reinterpret_cast<char*>(&current->channels[i]) + kMeasures,
                   reinterpret_cast<const char*>(&plan->channels[i]) + kMeasures,
                   sizeof(channel_record) - kMeasures);
    }
    if (g_hooks.apply_settings) g_hooks.apply_settings();
    return true;
}

// ---- question window ------------------------------------------------------------------------------

gui_question_record* question_of(const gui_object* object) {
    return record_of<gui_question_record>(object, question_dialog_draw);
}

}  // namespace

gui_msgalert_record::~gui_msgalert_record() {
    gui_anim_free(wheel);
}

void gui_dialogs_set_hooks(const gui_dialog_hooks& hooks) {
    g_hooks = hooks;
}

// ---- message window -----------------------------------------------------------------------------

gui_object* msgalert_create(const char* const* lines, int32_t icon, int32_t line_count, int32_t timeout) {
    line_count = std::max(line_count, 0);
    auto* record = new gui_msgalert_record{lines, line_count, icon, timeout, 0, false, nullptr};
    return place_window(gui_kind_create("MSGALERT", nullptr, GUI_TYPE_WINDOW, record), 50,
                        static_cast<int16_t>((200 - 20 * line_count) / 2), 300,
                        static_cast<uint16_t>(20 * line_count + 40), msgalert_draw);
}

void msgalert_draw(gui_object* object, SDL_Rect*) {
    auto* alert = record_of<gui_msgalert_record>(object, msgalert_draw);
    if (!alert) return;
    object->dirty = 0;
    if (msgalert_timed_out(object, *alert)) return;
    SDL_Surface* icon = nullptr;
    if (alert->icon == MSGALERT_WHEEL) {
        if (!alert->wheel) alert->wheel = gui_anim_load(kWheelPrefix, kWheelFrames);
    } else if (const char* path = icon_path(alert->icon)) {
        icon = gui_get_icon(path);
    }
    const int icon_w = icon ? icon->w : 0;
    const int text_x_offset = icon ? 40 + icon_w : 80;
    int first_w = gui_text_width(line_of(alert->lines, alert->line_count, 0), font(FONT_16B));
    if (alert->line_count >= 2)
        first_w = std::max(
            first_w, gui_text_width(line_of(alert->lines, alert->line_count, 1), font(FONT_15B_DIALOG)));
    int x = object->x, w = object->w;
    const int needed = first_w + (icon ? icon_w + 60 : 100);
    if (needed > w) {
        x -= (needed - w) / 2;
        w = needed;
    }
    const int y = object->y, h = object->h;
    gui_draw_panel(x, y, w, h);
    if (icon) {
        gui_blit(icon, x + 20, y + (h - icon->h) / 2);
    } else if (alert->wheel) {
        SDL_Surface* frame = gui_anim_frame(alert->wheel);
        gui_anim_draw(alert->wheel, x + 20, y + (h - (frame ? frame->h : 0)) / 2);
        object->dirty = 1;  // the wheel turns on every pass
    }
    for (int i = 0; i < alert->line_count; ++i)
        gui_draw_text_aligned(line_of(alert->lines, alert->line_count, i), x + text_x_offset, y + 20 + 20 * i,
                              w - text_x_offset, 20, GUI_ALIGN_LEFT,
                              font(i == 0 ? FONT_16B : FONT_15B_DIALOG), i == 0 ? GUI_ORANGE : GUI_WHITE);
}

// ---- progress window ----------------------------------------------------------------------------

gui_object* progress_window_create(const gui_text* title, const int32_t* value) {
    // The value is the caller's: the window does not own its data.
    gui_object* window =
        gui_object_create(title ? (*title)[0] : "", GUI_TYPE_WINDOW, const_cast<int32_t*>(value));
    window->title = title;
    window->language = gui_configured_language();
    return place_window(window, 80, 60, 240, 120, progress_window_draw);
}

void progress_window_draw(gui_object* object, SDL_Rect*) {
    if (!object || object->draw != progress_window_draw) return;
    object->dirty = 1;  // redrawn on every pass while it is shown
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_draw_panel(x, y, w, h);
    SDL_Surface* icon = gui_get_icon(kIconWarning);
    const int icon_w = icon ? icon->w : 0;
    const int upper = 2 * h / 3;
    if (icon) gui_blit(icon, x + 5, y + std::max(0, (upper - icon->h) / 2));
    gui_draw_text_aligned(gui_object_shown_name(object), x + 5 + icon_w, y, w - 5 - icon_w, upper,
                          GUI_ALIGN_CENTRE, font(FONT_18), GUI_ORANGE);
    const int bar_y = y + upper;
    const int bar_h = h / 4;
    gui_box(x + 8, bar_y, x + w - 8, bar_y + bar_h - 1, gui_rgba(55, 55, 55, 224));
    const int value = object->data ? std::clamp(*static_cast<const int32_t*>(object->data), 0, 20) : 0;
    const int fill = (value * (w - 20) + 12) / 20;
    if (fill > 0)
        gui_box(x + 10, bar_y + 2, x + 10 + fill - 1, bar_y + bar_h - 3, gui_rgba(246, 164, 0, 255));
}

// ---- SAVING LOG -----------------------------------------------------------------------------------

gui_object* log_name_dialog_create(const gui_text* title, int32_t type, const gui_log_payload* payload,
                                   const char* path) {
    auto* record = new gui_log_dialog_record{1, plat_times(), path ? path : "", type, payload, 0, 0, false};
    gui_object* window = place_window(gui_kind_create("", title, GUI_TYPE_WINDOW, record), 15, 40, 370, 180,
                                      log_name_dialog_draw, log_name_dialog_key);
    return window;
}

std::string log_name_dialog_name(const gui_object* object) {
    const gui_log_dialog_record* log = log_of(object);
    if (!log) return "";
    std::string name = log->path.substr(name_start(log->path));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void log_name_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_log_dialog_record* log = log_of(object);
    if (!log) return;
    object->dirty = 0;
    const int lang = gui_language_index();
    const int y = name_window_frame(object, log_name_dialog_name(object), log->editing ? log->position : -1,
                                    log->failed);
    // After a failed save the choices stay shown (not blinking) under the error image: OK tries
    // again, Back gives up.
    if (log->editing)
        instructions(object, y, {txt_ok_confirms_character[lang], txt_setup_ends_editing[lang]});
    else if (log->failed)
        instructions(object, y, {txt_press_ok_save_log[lang], txt_or_back_to_cancel[lang]});
    else if (blink_shown(log->blink, log->blink_changed))
        instructions(
            object, y,
            {txt_press_ok_save_log[lang], txt_or_back_to_cancel[lang], txt_or_setup_to_edit_name[lang]});
}

int log_name_dialog_key(gui_object* object, int key) {
    gui_log_dialog_record* log = log_of(object);
    if (!log) return -1;
    object->dirty = 1;  // every key shows its effect at once
    const size_t start = name_start(log->path);
    const size_t editable = std::min<size_t>(kLogEditChars, log->path.size() - start);
    if (key == GUI_KEY_OK && !log->editing) {
        log->failed = !log_save_now(*log);
        if (!log->failed) close_after_save(object);
        return 0;
    }
    if (log->editing && (key == GUI_KEY_OK || key == GUI_KEY_RIGHT)) {
        if (++log->position >= static_cast<int>(editable)) log->editing = 0;
        return 0;
    }
    if (log->editing && (key == GUI_KEY_UP || key == GUI_KEY_DOWN)) {
        char& c = log->path[start + static_cast<size_t>(log->position)];
        c = cycle_step(kLogCycle, c, key == GUI_KEY_UP ? 1 : -1);
        return 0;
    }
    if (log->editing && (key == GUI_KEY_BACK || key == GUI_KEY_LEFT)) {
        if (--log->position < 0) log->editing = 0;
        return 0;
    }
    if (leave_key(object, key)) return 0;
    if (key == GUI_KEY_END) {
        if (object->child) {
            gui_set_focus(object->child);
        } else if (editable > 0) {
            log->editing = log->editing ? 0 : 1;
            log->position = 0;
        }
        return 0;
    }
    return -1;
}

// ---- SAVING PLAN ----------------------------------------------------------------------------------

gui_object* plan_save_dialog_create(const gui_text* title, plan_record* learned, const char* prefix) {
    auto* record = new gui_plan_dialog_record{};
    record->number = user_plan_next_number();
    record->custom_slot = custom_plan_first_free();
    record->full = user_plan_count() > CUSTOM_PLAN_SLOTS - 1;
    char name[kPlanDialogNameChars + 1];
    snprintf(name, sizeof name, "%s%02d", prefix ? prefix : "", record->custom_slot);
    record->name = record->saved = name;
    record->learned = learned;
    record->blink = 1;
    record->blink_changed = plat_times();
    gui_object* window = place_window(gui_kind_create("", title, GUI_TYPE_WINDOW, record), 15, 40, 370, 180,
                                      plan_save_dialog_draw, plan_save_dialog_key);
    return window;
}

void plan_save_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_plan_dialog_record* dialog = plan_dialog_of(object);
    if (!dialog) return;
    object->dirty = 0;
    plan_dialog_refresh(*dialog);
    const int lang = gui_language_index();
    const int y =
        name_window_frame(object, dialog->name, dialog->editing ? dialog->position : -1, dialog->failed);
    if (dialog->editing)
        instructions(object, y, {txt_ok_confirms_character[lang], txt_setup_ends_editing[lang]});
    else if (dialog->failed)
        instructions(object, y,
                     {dialog->overwrite ? txt_press_ok_overwrite_plan[lang] : txt_press_ok_save_plan[lang],
                      txt_or_back_to_cancel[lang]});
    else if (dialog->overwrite)
        instructions(object, y,
                     {dialog->full ? txt_custom_plans_full[lang] : txt_press_ok_overwrite_plan[lang]});
    else if (blink_shown(dialog->blink, dialog->blink_changed))
        instructions(
            object, y,
            {txt_press_ok_save_plan[lang], txt_or_back_to_cancel[lang], txt_or_setup_to_edit_name[lang]});
}

int plan_save_dialog_key(gui_object* object, int key) {
    gui_plan_dialog_record* dialog = plan_dialog_of(object);
    if (!dialog) return -1;
    object->dirty = 1;
    plan_dialog_refresh(*dialog);
    const bool editing = dialog->editing != 0;
    if (key == GUI_KEY_OK && !editing) {
        // A full store takes no further plan: only a stored one can be overwritten.
        if (dialog->full && !plan_find_by_id(dialog->number + USER_PLAN_FIRST_ID)) return 0;
        dialog->failed = !plan_store_now(*dialog);
        if (!dialog->failed && object != gui_context.root) {
            object->active = 0;
            gui_set_focus(object->parent);
            if (object->parent) {
                object->parent->active = 0;
                object->parent->dirty = 1;
            }
        }
        return 0;
    }
    if ((key == GUI_KEY_UP || key == GUI_KEY_DOWN) && !editing) {
        const int count = user_plan_count();
        dialog->number = std::clamp(dialog->number + (key == GUI_KEY_UP ? 1 : -1), 0, count);
        if (dialog->number == count) dialog->name = dialog->saved;
        return 0;
    }
    if ((key == GUI_KEY_UP || key == GUI_KEY_DOWN) && editing) {
        char& c = dialog->name[static_cast<size_t>(dialog->position)];
        c = cycle_step(kPlanCycle, c, key == GUI_KEY_UP ? 1 : -1);
        if (key == GUI_KEY_UP) printf("%c %s\n", c, dialog->name.c_str());
        return 0;
    }
    if (editing && (key == GUI_KEY_OK || key == GUI_KEY_RIGHT)) {
        if (++dialog->position >= kPlanDialogEditChars) plan_dialog_end_editing(*dialog);
        return 0;
    }
    if (editing && (key == GUI_KEY_BACK || key == GUI_KEY_LEFT)) {
        if (--dialog->position < 0) plan_dialog_end_editing(*dialog);
        return 0;
    }
    if (leave_key(object, key)) return 0;
    if (key == GUI_KEY_END) {
        if (dialog->full || dialog->overwrite) return 0;
        if (editing) {
            plan_dialog_end_editing(*dialog);
        } else {
            dialog->editing = 1;
            dialog->position = 0;
            // The edited characters must exist: pad the name to the edit width.
            if (dialog->name.size() < kPlanDialogEditChars) dialog->name.resize(kPlanDialogEditChars, ' ');
        }
        return 0;
    }
    return -1;
}

// ---- question window ------------------------------------------------------------------------------

gui_object* question_dialog_create(const char* const* lines, int32_t line_count, void (*action)()) {
    auto* record = new gui_question_record{lines, std::max(line_count, 0), action};
    gui_object* window = place_window(gui_kind_create("", nullptr, GUI_TYPE_WINDOW, record), 15, 40, 370, 180,
                                      question_dialog_draw, question_dialog_key);
    return window;
}

void question_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_question_record* question = question_of(object);
    if (!question) return;
    if (object == gui_context.focus) object->dirty = 0;
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_blit(gui_context.background, 0, 0);
    gui_box(x, y, x + w - 1, y + h - 1, GUI_BLACK_RGBA);
    gui_frame(x, y, x + w - 1, y + h - 1, GUI_FRAME_RGBA);
    SDL_Surface* icon = gui_get_icon(kIconQuestion);
    const int icon_w = icon ? icon->w : 0;
    gui_blit(icon, x + 20, y + 10);
    gui_draw_text_aligned(line_of(question->lines, question->line_count, 0), x + 30 + icon_w, y + 10,
                          w - 40 - icon_w, icon ? icon->h : 32, GUI_ALIGN_LEFT, font(FONT_22), GUI_ORANGE);
    for (int i = 1; i < question->line_count; ++i)
        gui_draw_text_aligned(line_of(question->lines, question->line_count, i), x, y + 45 + 30 * (i - 1), w,
                              30, GUI_ALIGN_CENTRE, font(FONT_16B), GUI_WHITE);
}

int question_dialog_key(gui_object* object, int key) {
    gui_question_record* question = question_of(object);
    if (!question) return -1;
    object->dirty = 1;
    if (key == GUI_KEY_OK) {
        gui_set_focus(object->parent);
        if (question->action) question->action();
        gui_object_mark_dirty(gui_context.focus);
        return 0;
    }
    if (key == GUI_KEY_BACK) {
        gui_set_focus(object->parent);
        gui_object_mark_dirty(object->parent);
        return 0;
    }
    return -1;
}
