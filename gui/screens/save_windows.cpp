// save_windows: the SAVING LOG and SAVING PLAN windows.
#include "gui/screens/save_windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "platform/platform.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"

namespace {

constexpr int kLogEditChars = 5;

save_window_hooks g_hooks{};

template <typename Record>
Record* record_of(const gui_object* object, gui_draw_fn draw) {
    return object && object->draw == draw ? static_cast<Record*>(object->data) : nullptr;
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
// be stored: the lists stay as they were and the user folder holds no file of it.
bool plan_store_now(gui_plan_dialog_record& dialog) {
    plan_record* plan = dialog.learned;
    if (!plan || dialog.name.empty()) return false;
    plan->id = static_cast<uint8_t>(dialog.number + USER_PLAN_FIRST_ID);
    snprintf(plan->name, sizeof plan->name, "%s", dialog.name.c_str());
    for (int i = 0; i < plan->channel_count; ++i)
        snprintf(plan->channels[i].plan_name, sizeof plan->channels[i].plan_name, "%s", plan->name);
    char path[256];
    snprintf(path, sizeof path, "%s/%02d-%s.dat", USER_PLANS_DIR, dialog.number, plan->name);
    // The plan joins the list of the band in use: one of the other band (the band changed while the
    // window was open) is refused before its file is written, as the list would refuse it after.
    if (!plan_fits_band(*plan)) {
        printf("Error saving plan %s\n", path);
        return false;
    }
    struct stat before {};
    const bool was_stored = plat_stat(path, &before) == 0;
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
        // A new file the list did not take goes again: the next start would load it as a plan.
        if (!was_stored) {
            mount_rootfs_rw();
            plat_unlink(path);
            mount_rootfs_ro();
        }
        return false;
    }
    if (g_hooks.plan_lists_changed) g_hooks.plan_lists_changed();
    (config.band == BAND_SATELLITE ? config.sat_plan : config.plan) = index;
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

}  // namespace

void save_windows_set_hooks(const save_window_hooks& hooks) {
    g_hooks = hooks;
}

// ---- SAVING LOG -----------------------------------------------------------------------------------

gui_object* log_name_dialog_create(const gui_text* title, int32_t type, const gui_log_payload* payload,
                                   const char* path) {
    auto* record = new gui_log_dialog_record{1, plat_times(), path ? path : "", type, payload, 0, 0, false};
    return gui_name_window_place(gui_kind_create("", title, GUI_TYPE_WINDOW, record), log_name_dialog_draw,
                                 log_name_dialog_key);
}

std::string log_name_dialog_name(const gui_object* object) {
    const gui_log_dialog_record* log = log_of(object);
    if (!log) return "";
    std::string name = log->path.substr(name_start(log->path));
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string log_name_dialog_heading(const gui_object* object) {
    const gui_log_dialog_record* log = log_of(object);
    if (!log) return "";
    return log->failed ? txt_log_not_saved[gui_language_index()] : gui_object_shown_name(object);
}

const gui_log_dialog_record* log_name_dialog_of(const gui_object* object) {
    return log_of(object);
}

void log_name_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_log_dialog_record* log = log_of(object);
    if (!log) return;
    object->dirty = 0;
    const int lang = gui_language_index();
    const int y =
        gui_name_window_frame(object, log_name_dialog_name(object), log->editing ? log->position : -1,
                              log->failed, log_name_dialog_heading(object).c_str());
    // After a failed save the choices stay shown (not blinking) under the error image: OK tries
    // again, Back gives up.
    if (log->editing)
        gui_name_window_instructions(object, y,
                                     {txt_ok_confirms_character[lang], txt_setup_ends_editing[lang]});
    else if (log->failed)
        gui_name_window_instructions(object, y, {txt_press_ok_save_log[lang], txt_or_back_to_cancel[lang]});
    else if (gui_name_blink_shown(log->blink, log->blink_changed))
        gui_name_window_instructions(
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
        if (!log->failed) gui_name_window_close(object);
        return 0;
    }
    if (log->editing && (key == GUI_KEY_OK || key == GUI_KEY_RIGHT)) {
        if (++log->position >= static_cast<int>(editable)) log->editing = 0;
        return 0;
    }
    if (log->editing && (key == GUI_KEY_UP || key == GUI_KEY_DOWN)) {
        char& c = log->path[start + static_cast<size_t>(log->position)];
        c = gui_name_cycle_step(kGuiLogNameCycle, c, key == GUI_KEY_UP ? 1 : -1);
        return 0;
    }
    if (log->editing && (key == GUI_KEY_BACK || key == GUI_KEY_LEFT)) {
        if (--log->position < 0) log->editing = 0;
        return 0;
    }
    if (gui_name_window_leave_key(object, key)) return 0;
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
    return gui_name_window_place(gui_kind_create("", title, GUI_TYPE_WINDOW, record), plan_save_dialog_draw,
                                 plan_save_dialog_key);
}

void plan_save_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_plan_dialog_record* dialog = plan_dialog_of(object);
    if (!dialog) return;
    object->dirty = 0;
    plan_dialog_refresh(*dialog);
    const int lang = gui_language_index();
    const int y =
        gui_name_window_frame(object, dialog->name, dialog->editing ? dialog->position : -1, dialog->failed);
    if (dialog->editing)
        gui_name_window_instructions(object, y,
                                     {txt_ok_confirms_character[lang], txt_setup_ends_editing[lang]});
    else if (dialog->failed)
        gui_name_window_instructions(
            object, y,
            {dialog->overwrite ? txt_press_ok_overwrite_plan[lang] : txt_press_ok_save_plan[lang],
             txt_or_back_to_cancel[lang]});
    else if (dialog->overwrite)
        gui_name_window_instructions(
            object, y, {dialog->full ? txt_custom_plans_full[lang] : txt_press_ok_overwrite_plan[lang]});
    else if (gui_name_blink_shown(dialog->blink, dialog->blink_changed))
        gui_name_window_instructions(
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
        c = gui_name_cycle_step(kGuiPlanNameCycle, c, key == GUI_KEY_UP ? 1 : -1);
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
    if (gui_name_window_leave_key(object, key)) return 0;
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
