// Every row of every menu the meter builds, with each value it can show, in every language and in
// both bands, measured with the fonts the rows draw in: the label and the value keep apart, the
// label keeps off the option button, and every option of an open list stays clear of its check
// mark. The menus are the real ones (the screen assembly over the factory plans, the plans of every
// zone, the factory profiles and multiswitches), walked from the home screen and from every screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/screen_assembly.h"
#include "core/config.h"
#include "core/rootfs_guard.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/scan_screen.h"
#include "platform/platform.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/app/screens_fixture.h"
#include "tests/support/text_fit.h"

namespace fs = std::filesystem;
namespace {

// The row layout: the label 10 pixels in, the value ending 30 pixels before the right edge, the
// option button right-aligned 10 pixels before it. A value keeps 2 pixels between its advance and
// the label's (closer, the row cuts it), and 4 between their inks.
constexpr int kLabelX = 10, kValueEnd = 30, kButtonEnd = 10, kAdvanceGap = 2;
constexpr int kRowWidth = 316;
// An option's pop-up: the text 30 pixels into the panel (95 after a detail, which ends 85 in and
// may start 10 in), the check mark 30 pixels before its end, 4 pixels after the text.
constexpr int kOptionX = 30, kDetailOptionX = 95, kCheckEnd = 30, kCheckGap = 4;
constexpr int kDetailStart = 10, kDetailEnd = 85;
// A selector's pop-up grows to its longest channel: at most the screen less 10 pixels a side, the
// text 20 pixels in, the check mark 4 pixels after it and 2 before the panel's end.
constexpr int kSelectorPanelMax = 400 - 2 * 10, kSelectorX = 20, kSelectorCheckEnd = 2;

class MenuFitTest : public AssembledScreensTest {
  protected:
    void SetUp() override {
        AssembledScreensTest::SetUp();
        button_ = gui_icon_option(false)->w;
        check_ = gui_get_icon(GUI_ICON_CHECK)->w;
    }
    // The plans every zone installs join the factory ones.
    void add_stores() override {
        rootfs_writable root;
        for (const auto& folder : fs::directory_iterator(real("/usr/share/plans/repos")))
            user_plans_load_dir(("/usr/share/plans/repos/" + folder.path().filename().string()).c_str());
    }

    // Notes a text that takes more than its room: per place and language the widest one.
    void need(const std::string& place, const std::string& text, int needed, int room) {
        if (needed <= room) return;
        overflow& worst = failures_[place + " (" + language_name() + ")"];
        if (needed - room <= worst.excess) return;
        worst = {text, needed - room, needed, room};
    }
    void need(const std::string& place, int needed, int room) { need(place, "", needed, room); }
    std::string language_name() const { return gui_language_names[config.lang]; }

    // The values a row can show in the current language and band.
    std::vector<std::string> values_of(const gui_object* row) const {
        std::vector<std::string> values;
        if (const gui_option_list_record* list = gui_option_list_of(row)) {
            const bool by_unit = list->selector == &config.units;
            const int32_t units = config.units;
            for (int unit = 0; unit < (by_unit ? 3 : 1); ++unit) {
                if (by_unit) config.units = code_from<config_units_code>(unit);
                for (int i = 0; i < list->count; ++i)
                    if (const char* text = gui_option_list_text(row, i)) values.push_back(text);
            }
            config.units = code_from<config_units_code>(units);
        } else if (const auto* entry = gui_record_of<gui_num_entry_record>(row, GUI_TYPE_NUMBER)) {
            for (int v = entry->min; v <= entry->max; v += std::max(entry->step, 1))
                values.push_back(gui_num_entry_text(row, v));
        } else if (const gui_clock_record* clock = gui_clock_of(row)) {
            values.push_back(clock->format == 0 && row->draw == gui_time_entry_draw ? "23:59" : "31/12/24");
        } else if (row->type == GUI_TYPE_CHANNEL) {
            for_each_plan([&] {
                for (int i = 0; i < plan_channel_count_current(); ++i)
                    values.push_back(gui_channel_select_text(row, i));
            });
            values.push_back(gui_channel_select_text(row, -1));
        }
        return values;
    }
    // Runs fn with each plan of the band current in turn; the current plan stays.
    static void for_each_plan(const std::function<void()>& fn) {
        const plan_record* kept = plan_store.current;
        for (int plan = 0; plan < plan_store_count(config.band); ++plan) {
            plan_set_current(plan);
            fn();
        }
        plan_store.current = const_cast<plan_record*>(kept);
    }
    static bool has_button(const gui_object* row) {
        return row->type == GUI_TYPE_OPTIONS || row->type == GUI_TYPE_MENU || row->type == GUI_TYPE_POPUP ||
               row->type == GUI_TYPE_MAC || row->type == GUI_TYPE_SELECT;
    }

    // A row of a list of the given width, with every value it can show (a shared control once, in
    // the first menu it is met in).
    void check_row(const gui_object* row, int width, const std::string& path) {
        if (!checked_.insert(row).second) return;
        const std::string label = gui_object_shown_name(row);
        const std::string where = path + " > " + (label.empty() ? row->name : label);
        const int button_left = width - kButtonEnd - button_;
        if (has_button(row))
            need(where + " beside its button",
                 kLabelX + text_ink_of(FONT_15B_LABEL, label).right + kTextInkGap, button_left);
        else
            need(where, kLabelX + text_width(FONT_15B_LABEL, label), width - kButtonEnd);
        for (const std::string& value : values_of(row)) {
            const int inks = kLabelX + side_by_side(FONT_15B_LABEL, label, FONT_15B_VALUE, value);
            const int advances =
                kLabelX + text_width(FONT_15B_LABEL, label) + kAdvanceGap + text_width(FONT_15B_VALUE, value);
            need(where + " with its value", value, std::max(inks, advances), width - kValueEnd);
        }
        check_popup(row, width, where);
    }

    // The open list of an option list with more than two options, or of a channel selector.
    void check_popup(const gui_object* row, int width, const std::string& where) {
        const int list_width = row->parent && row->parent->type == GUI_TYPE_MENU ? width
                               : row->w                                          ? row->w
                                                                                 : width;
        if (const gui_option_list_record* list = gui_option_list_of(row); list && list->count > 2) {
            const int panel = list_width - (list->details ? 40 : 80);
            const int text_x = list->details ? kDetailOptionX : kOptionX;
            for (const std::string& option : values_of(row))
                need(where + " open, an option beside the check mark", option,
                     text_x + text_width(FONT_15B_LABEL, option) + kCheckGap, panel - kCheckEnd - check_);
            for (int i = 0; list->details && i < list->count; ++i)
                need(where + " open, a detail", list->details[i],
                     text_width(FONT_15B_LABEL, list->details[i]), kDetailEnd - kDetailStart);
        }
        if (row->type == GUI_TYPE_CHANNEL)
            for (const std::string& text : values_of(row))
                need(where + " open, a channel beside the check mark", text,
                     kSelectorX + text_width(FONT_15B_LABEL, text) + kCheckGap + check_ + kSelectorCheckEnd,
                     kSelectorPanelMax);
    }

    // A menu and everything its rows open.
    void check_menu(const gui_object* menu, const std::string& path) {
        const gui_menu_record* record = gui_menu_of(menu);
        ASSERT_NE(record, nullptr) << path;
        for (const gui_object* row : record->rows) {
            check_row(row, kRowWidth, path);
            const std::string into = path + " > " + gui_object_shown_name(row);
            if (row->type == GUI_TYPE_MENU) check_menu(row, into);
            for (int i = 0; row->type == GUI_TYPE_MAC && i < ub_list_count(row); ++i)
                check_row(ub_list_row(row, i), kRowWidth, into);
            for (int i = 0; row->type == GUI_TYPE_SELECT && sat_channel_list_row(row, i); ++i)
                check_row(sat_channel_list_row(row, i), kRowWidth, into);
            if (row->type == GUI_TYPE_POPUP) check_information(row, into);
        }
    }

    // An information pop-up: each label and the value its row shows.
    void check_information(const gui_object* popup, const std::string& path) {
        auto* record = gui_record_of<gui_popup_select_record>(popup, GUI_TYPE_POPUP);
        for (int i = 0; record && i < record->count; ++i) {
            record->drawing = i;
            const std::string value =
                popup->title_info ? popup->title_info(const_cast<gui_object*>(popup)) : "";
            const std::string label = record->labels[i];
            need(path + " > " + label + " with its value", value,
                 kOptionX + side_by_side(FONT_15B_LABEL, label, FONT_15B_VALUE, value), popup->w - kOptionX);
        }
    }

    // Every menu of the meter in the current language and band.
    void check_every_menu() {
        check_menu(launcher_screen(LAUNCHER_SETUP), "HOME > Setup");
        for (int item = 0; item < LAUNCHER_SETUP; ++item) {
            const gui_object* screen = launcher_screen(item);
            const std::string name = gui_object_shown_name(screen);
            if (screen->child) check_menu(screen->child, name + " > Setup");
            if (const scan_record* scan = scan_screen_of(screen); scan && scan->channel_list)
                check_popup(scan->channel_list, kRowWidth, name + " > Channel");
        }
        // "Sat. Band" opens over the plan list, 80 pixels narrower.
        check_popup(param_controls.sat_band, kRowWidth - 80, "Sat. Plan > Sat. Band");
        checked_.clear();
    }

    struct overflow {
        std::string text;
        int excess = 0, needed = 0, room = 0;
    };
    int button_ = 0, check_ = 0;
    std::map<std::string, overflow> failures_;
    std::set<const gui_object*> checked_;
};

TEST_F(MenuFitTest, EveryRowFitsWithEveryValueInEveryLanguageAndBothBands) {
    for (int band = 0; band <= 1; ++band) {
        config.band = code_from<config_band_code>(band);
        config.scr_on = 1;  // the SCR rows offer their every entry
        scr_ub_relabel();
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            config.lang = code_from<language_code>(lang);
            gui_other_label_set_language(lang);
            check_every_menu();
        }
    }
    std::string all;
    for (const auto& [place, worst] : failures_)
        all += place + (worst.text.empty() ? "" : ": \"" + worst.text + "\"") + " takes " +
               std::to_string(worst.needed) + " of " + std::to_string(worst.room) + " pixels\n";
    if (!all.empty()) ADD_FAILURE() << failures_.size() << " texts overflow:\n" << all;
}

}  // namespace
