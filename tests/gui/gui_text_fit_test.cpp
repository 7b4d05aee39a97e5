// Every interface text, in every language, measured with the font its widget draws it in and held
// against the room that widget gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "tests/support/bench_root.h"
#include "tests/support/text_fit.h"

namespace {

// Icons whose width decides a room; until the bench root holds them, the width they are drawn for.
constexpr int kDialogIconWidth = 40;  // Warning.png, OK.png, Question.png
constexpr int kCheckIconWidth = 16;   // check.png
// A value that comes from data (plan, profile and multiswitch names) is given ten characters.
constexpr const char* kDataValue = "0123456789";
// Pixels between a text and a box.
constexpr int kGap = 5;

int width(gui_font_id font, const std::string& text) {
    return text_width(font, text);
}

int icon_width(const char* path, int fallback) {
    SDL_Surface* icon = gui_get_icon(path);
    return icon ? icon->w : fallback;
}

std::string format(const char* pattern, const char* text) {
    char out[256];
    snprintf(out, sizeof out, pattern, text);
    return out;
}

std::vector<std::string> characters(const std::string& text) {
    return utf8_characters(text);
}

uint16_t code_point(const std::string& character) {
    const auto* b = reinterpret_cast<const unsigned char*>(character.data());
    if (character.size() == 1) return b[0];
    if (character.size() == 2) return static_cast<uint16_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
    return static_cast<uint16_t>(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
}

// The title bar's left part for an object named n under a parent named p: the parent is shortened
// (in characters) so that both stay within the limit of the parent's kind.
std::string title_left_part(const std::string& n, const std::string& p, bool parent_is_screen) {
    const size_t limit = parent_is_screen ? 25 : 20;
    const size_t n_chars = characters(n).size();
    std::vector<std::string> p_chars = characters(p);
    std::string shown_p = p;
    if (n_chars + p_chars.size() > limit) {
        const int room = static_cast<int>(limit) - static_cast<int>(n_chars);
        if (room <= 5) return ".. - .. - ";
        shown_p.clear();
        for (int i = 0; i < room - 1; ++i) shown_p += p_chars[i];
        shown_p += ".";
    }
    return (parent_is_screen ? "" : ".. - ") + shown_p + " - ";
}

// The text of a value in one language.
using value_text = std::function<std::string(int lang)>;

value_text localised(const gui_text& text) {
    return [&text](int lang) { return text[lang]; };
}
value_text plain(const char* text) {
    return [text](int) { return text; };
}
value_text data() {
    return plain(kDataValue);
}

// One place where a text is drawn: the pixels it takes there in a language, and the room it has.
struct fit {
    const gui_text* text;
    std::string place;
    std::function<int(int lang)> needed;
    int room;
};

class TextFitTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(gui_init(), 0);
        config_defaults(&config);
        gui_texts_set_language();
        dialog_icon_ = icon_width("/usr/share/icons/Warning.png", kDialogIconWidth);
        ok_icon_ = icon_width("/usr/share/icons/OK.png", kDialogIconWidth);
        question_icon_ = icon_width("/usr/share/icons/Question.png", kDialogIconWidth);
        check_icon_ = icon_width("/usr/share/icons/check.png", kCheckIconWidth);
        battery_icon_ = icon_width("/usr/share/icons/Bateria.png", 0);
    }
    void TearDown() override {
        gui_quit();
        config_defaults(&config);
        BenchRootTest::TearDown();
    }

    // A row of a 316-pixel menu: the label 10 pixels in, the value right-aligned 30 pixels before
    // the right edge (where the option button sits).
    void menu_row(const gui_text& label, std::vector<value_text> values = {plain("")}) {
        fits_.push_back({&label, "menu row",
                         [&label, values](int lang) {
                             int needed = 0;
                             for (const auto& v : values)
                                 needed = std::max(needed, side_by_side(FONT_15B_LABEL, label[lang],
                                                                        FONT_15B_VALUE, v(lang)));
                             return needed;
                         },
                         316 - 10 - 30});
    }
    // An option of an open pop-up list: left + 30, the check mark right-aligned 30 pixels before
    // the right edge of a panel 80 pixels narrower than the list's menu (or the list itself).
    void popup_option(const gui_text& text, int list_width) {
        const int panel = list_width - 80;
        fits_.push_back({&text, "pop-up option",
                         [&text](int lang) { return width(FONT_15B_LABEL, text[lang]); },
                         panel - 30 - 30 - check_icon_ - kGap});
    }
    // A row of the home screen: the title and the ">" in one 180-pixel box.
    void home_row(const gui_text& text) {
        fits_.push_back(
            {&text, "home row",
             [&text](int lang) { return side_by_side(FONT_15B_LABEL, text[lang], FONT_15B_LABEL, ">"); },
             180});
    }
    // The name in the title bar with its parent's name before it (none for a full screen); the
    // band letter, clock and battery on the right.
    void title_bar(const gui_text& text, const gui_text* parent = nullptr, bool parent_is_screen = true) {
        const int right = 385 - battery_icon_ - width(FONT_14, "00:00") - width(FONT_12, "T") - 1 - kGap;
        fits_.push_back({&text, "title bar",
                         [&text, parent, parent_is_screen](int lang) {
                             std::string prefix =
                                 parent ? title_left_part(text[lang], (*parent)[lang], parent_is_screen) : "";
                             return 5 + width(FONT_16, prefix) + width(FONT_16B, text[lang]);
                         },
                         right});
    }
    // A text drawn alone in a box of the given width.
    void alone(const gui_text& text, const std::string& place, gui_font_id font, int room,
               const char* pattern = "%s") {
        fits_.push_back(
            {&text, place,
             [&text, font, pattern](int lang) { return width(font, format(pattern, text[lang])); }, room});
    }

    void check_all() {
        std::string failures;
        for (const auto& f : fits_)
            for (int lang = 0; lang < kLanguageCount; ++lang) {
                const int needed = f.needed(lang);
                if (needed <= f.room) continue;
                failures += std::string("\"") + (*f.text)[lang] + "\" (" + (*f.text)[0] + ", language " +
                            std::to_string(lang) + ") in the " + f.place + ": " + std::to_string(needed) +
                            " > " + std::to_string(f.room) + " pixels\n";
            }
        EXPECT_EQ(failures, "");
    }

    std::vector<fit> fits_;
    int dialog_icon_ = 0, ok_icon_ = 0, question_icon_ = 0, check_icon_ = 0, battery_icon_ = 0;
};

TEST_F(TextFitTest, EveryCharacterIsInTheFont) {
    std::string missing;
    for (int i = 0; i < gui_text_count; ++i)
        for (int lang = 0; lang < kLanguageCount; ++lang)
            for (const auto& c : characters((*gui_text_all[i])[lang]))
                if (!TTF_GlyphIsProvided(gui_context.fonts[FONT_15B_LABEL], code_point(c)))
                    missing += c + " in " + (*gui_text_all[i])[lang] + "\n";
    for (const char* name : gui_language_names)
        for (const auto& c : characters(name))
            if (!TTF_GlyphIsProvided(gui_context.fonts[FONT_15B_LABEL], code_point(c))) missing += c + "\n";
    EXPECT_EQ(missing, "");
}

TEST_F(TextFitTest, MenusAndOptionListsFitTheirRows) {
    const value_text off = localised(txt_off), on = localised(txt_on);
    // The main Setup menu, its Time and Date and Energy menus, and the information pop-ups.
    menu_row(txt_band, {plain("Ter"), plain("Sat")});
    menu_row(txt_ter_network, {localised(txt_aerial), localised(txt_cable)});
    menu_row(txt_cable_standard, {localised(txt_j83a), localised(txt_j83b)});
    menu_row(txt_ter_plan, {data()});
    menu_row(txt_sat_plan, {data()});
    menu_row(txt_sat_freq, {localised(txt_if), localised(txt_real_freq)});
    menu_row(txt_sat_lnb, {localised(txt_universal), localised(txt_c_band), localised(txt_other),
                           localised(txt_kelvo_as_2lo), localised(txt_s_band)});
    menu_row(txt_restore_powering, {off, on});
    std::vector<value_text> languages;
    for (const char* name : gui_language_names) languages.push_back(plain(name));
    menu_row(txt_language, languages);
    menu_row(txt_units, {plain("dBµV"), plain("dBmV")});
    menu_row(txt_quality_profiles, {data()});
    menu_row(txt_analog_standard, {plain("SECAM B/G"), localised(txt_other)});
    menu_row(txt_audio_carrier, {plain("4.5 MHz")});
    menu_row(txt_volume, {plain("10")});
    menu_row(txt_time_and_date);
    menu_row(txt_date, {plain("31/12/24")});
    menu_row(txt_time, {plain("23:59")});
    menu_row(txt_energy);
    menu_row(txt_auto_suspension, {plain("120 min."), off});
    menu_row(txt_auto_shutdown, {plain("120 min."), off});
    menu_row(txt_usb_storage, {off, on});
    menu_row(txt_vnc_server, {off, on});
    menu_row(txt_update_firmware, {off, on});
    menu_row(txt_reset_configuration);
    menu_row(txt_about_sw);
    menu_row(txt_about_hw);
    menu_row(txt_manufacturer_reset);
    // The Setup menus of the screens, the SCR menu and the Satellite Test channel list.
    menu_row(txt_powering, {plain("13V22KHz"), plain("18V22KHz"), off});
    menu_row(txt_tuning, {localised(txt_channel), localised(txt_frequency)});
    menu_row(txt_save_datalog);
    menu_row(txt_aim_antenna, {off, localised(txt_spectrum), localised(txt_pwr), localised(txt_cn)});
    menu_row(txt_ref_level, {plain("-58.75dBm"), plain("110dBµV")});
    menu_row(txt_cn, {off, on});
    menu_row(txt_digital_tuning, {off, on});
    menu_row(txt_channel_count, {plain("4")});
    menu_row(txt_multiswitch, {data()});
    menu_row(txt_standard, {plain("EN50494"), plain("SKY UK"), localised(txt_j83a), localised(txt_auto)});
    menu_row(txt_slots);
    menu_row(txt_sat_band, {plain("ALL")});
    // The controls that bind their fields without a menu.
    menu_row(txt_bandwidth, {localised(txt_auto), plain("8 MHz")});
    menu_row(txt_symbol_rate, {plain("5589"), localised(txt_other)});
    menu_row(txt_constellation, {plain("256QAM")});
    menu_row(txt_inversion, {localised(txt_auto), on, off});
    menu_row(txt_filter_channels, {plain("Level"), plain("None")});
    menu_row(txt_sync, {off, on});
    menu_row(txt_channels);
    // The pop-ups of the lists with more than two options, in a 316-pixel menu.
    for (const gui_text* option :
         {&txt_auto, &txt_analogue, &txt_digital, &txt_universal, &txt_c_band, &txt_other, &txt_kelvo_as_2lo,
          &txt_s_band, &txt_off, &txt_spectrum, &txt_pwr, &txt_cn, &txt_on})
        popup_option(*option, 316);
    // The "Channel" list of the Learning Plan screen, 396 pixels wide.
    popup_option(txt_include_channel, 396);
    popup_option(txt_reject_channel, 396);
    // The "Other" frequency entry: "%s: " and five digits in 160 pixels.
    fits_.push_back({&txt_other, "Other entry",
                     [](int lang) {
                         return side_by_side(FONT_15B_LABEL, format("%s:", txt_other[lang]), FONT_15B_LABEL,
                                             "00000");
                     },
                     160 - 10 - 10});
    check_all();
}

TEST_F(TextFitTest, ScreenTitlesFitTheHomeScreenAndTheTitleBar) {
    const gui_text* screens[] = {
        &txt_channel_info,  &txt_spectrum,      &txt_mpeg,   &txt_system_scan,  &txt_satellite_test,
        &txt_learning_plan, &txt_constellation, &txt_echoes, &txt_video_camera, &txt_setup};
    for (const gui_text* screen : screens) {
        home_row(*screen);
        title_bar(*screen);
    }
    title_bar(txt_home);
    // A screen's Setup menu under the screen; the main one under HOME.
    for (const gui_text* screen :
         {&txt_channel_info, &txt_spectrum, &txt_mpeg, &txt_system_scan, &txt_satellite_test,
          &txt_constellation, &txt_echoes, &txt_video_camera, &txt_home})
        title_bar(txt_setup, screen);
    // Menus and lists opened from a Setup menu.
    title_bar(txt_time_and_date, &txt_setup, false);
    title_bar(txt_energy, &txt_setup, false);
    title_bar(txt_channel_count, &txt_setup, false);
    static const gui_text scr = {"SCR", "SCR", "SCR", "SCR", "SCR", "SCR", "SCR", "SCR", "SCR", "SCR", "SCR"};
    title_bar(txt_slots, &scr, false);
    check_all();
}

// The texts of the list and media screens beside their cells (the cells, the Satellite Test's
// message and the Learning Plan box's title are drawn and measured by the screens' own fit test).
TEST_F(TextFitTest, ListAndMediaScreenTextsFit) {
    alone(txt_power, "meter bar label", FONT_15B_LABEL, 143);
    alone(txt_level, "meter bar label", FONT_15B_LABEL, 143);
    // System Scan, Learning Plan and Satellite Test: the bottom line.
    const int counter = width(FONT_15B_LABEL, "999/999") + kGap;
    alone(txt_no_channels, "counter box", FONT_15B_LABEL, 124);
    alone(txt_ref, "scale line", FONT_14, 372 - 2 * counter, "%s 110.0 dBmV");
    alone(txt_press_back_to_cancel, "scan bottom line", FONT_15B_LABEL, 372 - counter);
    alone(txt_done, "scan bottom line", FONT_15B_LABEL, 372 - counter);
    alone(txt_digital, "learning box", FONT_15B_LABEL, 235, "%-7s: 999");
    alone(txt_analogue, "learning box", FONT_15B_LABEL, 235, "%-7s: 999");
    // Video camera: the message across the screen.
    alone(txt_connect_usb_adapter, "camera screen", FONT_21, 390);
    // Mpeg: the word for a video that cannot be shown, across the picture area.
    alone(txt_video_not_shown, "Mpeg picture area", FONT_16B, 390);
    check_all();
}

TEST_F(TextFitTest, DialogsAndTheFirstStartWindowFit) {
    // Message windows grow up to the screen's width: a line may take 400 pixels less the icon and
    // 60 pixels of margins, or less 100 without an icon (the wheel of the zone window counts as none).
    struct window {
        const char* const* lines;
        int count;
        int icon;
    };
    auto of = []<int Lines>(const gui_text_lines<Lines>& table, int icon) {
        return window{table.entries.data(), Lines, icon};
    };
    const window windows[] = {
        of(gui_tables.remote_mode, ok_icon_),
        of(gui_tables.auto_mode, ok_icon_),
        of(gui_tables.empty_battery, dialog_icon_),
        of(gui_tables.low_battery, dialog_icon_),
        of(gui_tables.wrong_supply, dialog_icon_),
        of(gui_tables.short_circuit, dialog_icon_),
        of(gui_tables.over_current, dialog_icon_),
        of(gui_tables.external_voltage, dialog_icon_),
        of(gui_tables.supply_off, dialog_icon_),
        of(gui_tables.band_to_satellite, dialog_icon_),
        of(gui_tables.band_to_terrestrial, dialog_icon_),
        of(gui_tables.network_to_aerial, dialog_icon_),
    };
    std::string failures;
    auto check_line = [&](const char* line, gui_font_id font, int room) {
        if (width(font, line) > room)
            failures += std::string("\"") + line + "\": " + std::to_string(width(font, line)) + " > " +
                        std::to_string(room) + "\n";
    };
    for (const auto& w : windows)
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            const int room = 400 - 60 - w.icon;
            check_line(w.lines[lang * w.count], FONT_16B, room);
            if (w.count >= 2) check_line(w.lines[lang * w.count + 1], FONT_15B_DIALOG, room);
        }
    for (int lang = 0; lang < kLanguageCount; ++lang)
        check_line(txt_configuring_zone[lang], FONT_16B, 400 - 100);
    EXPECT_EQ(failures, "");

    // The power-off countdown: the title right of the icon in a 240-pixel window.
    alone(txt_shutting_down, "progress window", FONT_18, 240 - 5 - dialog_icon_ - kGap);
    // The 370-pixel name and question windows: titles right of the question image, lines across.
    alone(txt_saving_log, "name window title", FONT_16B, 370 - 30 - question_icon_ - 20);
    alone(txt_saving_plan, "name window title", FONT_16B, 370 - 30 - question_icon_ - 20);
    alone(txt_log_not_saved, "name window title", FONT_16B, 370 - 30 - question_icon_ - 20);
    for (const gui_text* line :
         {&txt_press_ok_save_log, &txt_or_back_to_cancel, &txt_or_setup_to_edit_name,
          &txt_ok_confirms_character, &txt_setup_ends_editing, &txt_press_ok_overwrite_plan,
          &txt_custom_plans_full, &txt_press_ok_save_plan})
        alone(*line, "name window", FONT_15B_DIALOG, 350);
    alone(txt_update_firmware, "question window title", FONT_22, 370 - 30 - question_icon_ - 10);
    for (const gui_text* line : {&txt_press_ok_continue, &txt_or_back_to_cancel})
        alone(*line, "question window", FONT_16B, 350);
    // The first-start window: the heading, the current zone and its neighbours across 395 pixels.
    alone(txt_welcome, "first-start heading", FONT_28, 395);
    alone(txt_select_zone, "first-start heading", FONT_28, 395);
    for (const gui_text* zone : gui_zone_texts) {
        alone(*zone, "first-start list", FONT_21, 395);
        alone(*zone, "first-start list", FONT_16B, 395);
    }
    check_all();
}

}  // namespace
