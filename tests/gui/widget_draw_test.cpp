// Every widget kind drawn on the dummy display: the geometry and colours of rows, editors, menus,
// option lists, pop-ups, the level bar, the graph primitives and the title bar. A few screens are
// kept as references (tests/gui/references) and compared within a small colour tolerance; every
// drawing is also saved under build/tests/gui-shots to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "tests/support/gui_display.h"

namespace {

constexpr SDL_Color kOrange = {246, 164, 0, 0};
constexpr SDL_Color kWhite = {255, 255, 255, 0};
constexpr SDL_Color kBlack = {0, 0, 0, 0};
constexpr SDL_Color kGreen = {0, 255, 0, 0};
constexpr SDL_Color kYellow = {255, 255, 0, 0};
constexpr SDL_Color kRed = {255, 0, 0, 0};
constexpr SDL_Color kFrame = {176, 176, 176, 0};

int screen_key(gui_object* screen, int key) {
    screen->dirty = 1;
    return gui_default_key(screen, key);
}

class WidgetDrawTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        battery = 55;
        gui_set_battery_source(&battery, nullptr);
        battery_state.charging = 0;
        screen = keep(gui_object_create("Spectrum", GUI_TYPE_SCREEN, nullptr));
        gui_object_set_key(screen, screen_key);
        gui_context.root = screen;
    }
    void TearDown() override {
        gui_set_battery_source(nullptr, nullptr);
        for (gui_object* object : made) gui_object_destroy(object);
        GuiDisplayTest::TearDown();
    }
    gui_object* keep(gui_object* object) {
        made.push_back(object);
        return object;
    }
    // The width of the battery image, which the title bar's right-hand items begin left of.
    static int battery_width() {
        SDL_Surface* image = gui_get_icon("/usr/share/icons/Bateria.png");
        return image ? image->w : 0;
    }
    void draw_focus() {
        gui_context.focus->dirty = 1;
        ASSERT_EQ(gui_draw(gui_context.focus, nullptr), 1);
    }
    // A "Setup" menu of every row kind, opened from the screen.
    gui_object* setup_menu() {
        static const char* const kUnits[] = {"dBuV", "dBmV", "dBm"};
        static const char* const kLabels[] = {"Version", "Fpga", "Battery"};
        static const char* const kValues[] = {"1.31.00006", "2.3", "1.02.00003"};
        struct tm time {};
        time.tm_hour = 9;
        time.tm_min = 41;
        time.tm_mday = 5;
        time.tm_mon = 2;
        time.tm_year = 124;
        autosuspend = 5;
        plan_channels.assign(12, channel_record{});
        for (size_t i = 0; i < plan_channels.size(); ++i) {
            snprintf(plan_channels[i].name, sizeof plan_channels[i].name, "C%zu", (21 + i) % 1000);
            plan_channels[i].frequency = 474000000u + 8000000u * static_cast<uint32_t>(i);
        }
        plan.channel_count = static_cast<uint16_t>(plan_channels.size());
        plan.channels = plan_channels.data();
        plan_pointer = &plan;
        gui_object* suspend = keep(gui_num_entry_create(&txt_auto_suspension, &autosuspend, 0, 120, 1));
        gui_num_entry_set_unit(suspend, "min.");
        gui_num_entry_set_min_text(suspend, txt_off[0]);
        gui_object* rows[] = {
            suspend,
            keep(gui_time_entry_create(&txt_time, &time)),
            keep(gui_date_entry_create(&txt_date, &time)),
            keep(gui_option_list_create(&txt_units, kUnits, 3, &units)),
            keep(gui_channel_select_create("1", &plan_pointer, &channel, &frequency_mode)),
            keep(gui_popup_select_create(&txt_about_sw, kLabels, kValues, 3)),
            keep(gui_submenu_create(&txt_update_firmware, nullptr)),
            keep(gui_submenu_create(&txt_reset_configuration, nullptr)),
        };
        gui_object* menu = keep(gui_menu_create(&txt_setup, rows, 8));
        gui_object_set_child(screen, menu);
        gui_context.focus = screen;
        gui_send_key(screen, GUI_KEY_END);
        return menu;
    }

    int battery = 55;
    int32_t autosuspend = 5, units = 0, channel = 2, frequency_mode = 0;
    std::vector<channel_record> plan_channels;
    plan_record plan{};
    plan_record* plan_pointer = nullptr;
    gui_object* screen = nullptr;
    std::vector<gui_object*> made;
};

TEST_F(WidgetDrawTest, MenuShowsSixRowsTheHighlightBarAndTheTitleBar) {
    gui_object* menu = setup_menu();
    draw_focus();
    save_shot("menu");
    EXPECT_EQ(menu->dirty, 0);  // drawn as the focus
    gui_menu_record* rec = gui_menu_of(menu);
    EXPECT_EQ(rec->rows[0]->dirty, 1);  // rows stay dirty inside their container
    // The selected row carries the orange bar from its top-left corner; the others the menu's black.
    EXPECT_TRUE(pixel_is(42 + 150, 40 + 2, kOrange));
    EXPECT_TRUE(pixel_is(42 + 150, 40 + 28 + 2, kBlack));
    // Six rows of 28 pixels and the down arrow below them (two rows are hidden).
    EXPECT_GT(count_colour(42, 40 + 168, 42 + 315, 40 + 168 + 13, kOrange, 20), 10);
    EXPECT_EQ(count_colour(42, 22, 42 + 315, 39, kOrange, 20), 0);  // nothing hidden above
    // The title bar: gradient from (55, 55, 55) down to nearly black.
    EXPECT_TRUE(pixel_is(2, 0, SDL_Color{55, 55, 55, 0}));
    EXPECT_TRUE(pixel_is(2, 21, kBlack));
    EXPECT_EQ(reference_mismatches("menu"), 0);
}

TEST_F(WidgetDrawTest, ActiveEditorsShowTheWorkingValueOnABlackBox) {
    gui_object* menu = setup_menu();
    draw_focus();
    gui_menu_record* rec = gui_menu_of(menu);
    gui_send_key(menu, GUI_KEY_OK);  // opens the "Auto suspension" entry
    gui_object* entry = rec->rows[0];
    ASSERT_EQ(gui_context.focus, entry);
    gui_send_key(entry, GUI_KEY_UP);
    draw_focus();
    EXPECT_EQ(entry->dirty, 0);
    // The value ends 30 pixels before the row's right edge on a black box, in white.
    const int value_right = 42 + 316 - 30;
    EXPECT_TRUE(pixel_is(value_right - 1, 40 + 14, kBlack) || pixel_is(value_right - 1, 40 + 14, kWhite));
    EXPECT_GT(count_colour(value_right - 80, 40 + 4, value_right - 1, 40 + 24, kWhite, 40), 20);
    EXPECT_TRUE(pixel_is(value_right + 5, 40 + 14, kOrange));  // the bar after the value
    save_shot("entry-active");
    // The date entry, opened: the day field marked in yellow over the black box.
    gui_send_key(entry, GUI_KEY_OK);
    gui_list_set_selected(menu, 2);
    draw_focus();
    gui_send_key(menu, GUI_KEY_OK);
    draw_focus();
    save_shot("date-active");
    EXPECT_EQ(reference_mismatches("date-active"), 0);
}

TEST_F(WidgetDrawTest, NumericEntryShowsTheMinTextOrTheUnit) {
    gui_object* menu = setup_menu();
    gui_object* entry = gui_menu_of(menu)->rows[0];
    SDL_Rect place = {42, 100, 316, 28};
    entry->selected = 0;
    const int right = 42 + 316 - 30;
    for (int32_t value : {0, 5}) {
        autosuspend = value;
        gui_clear();
        gui_draw_row(entry, &place);
        int left = right;
        for (int x = right - 100; x < right; ++x)  // right of the label
            if (count_colour(x, 100, x, 127, kWhite, 60) > 0) left = std::min(left, x);
        const int expected = gui_text_width(value == 0 ? "Off" : "5 min.", gui_context.fonts[FONT_15B_VALUE]);
        EXPECT_NEAR(right - left, expected, 2) << value;
    }
}

TEST_F(WidgetDrawTest, OptionListPopUpMarksTheCurrentOption) {
    gui_object* menu = setup_menu();
    draw_focus();
    gui_list_set_selected(menu, 3);
    draw_focus();
    gui_send_key(menu, GUI_KEY_OK);
    gui_object* list = gui_menu_of(menu)->rows[3];
    ASSERT_EQ(gui_context.focus, list);
    gui_send_key(list, GUI_KEY_DOWN);
    draw_focus();
    save_shot("options-open");
    // Panel: W - 80 = 236 wide, centred: x 82..317; three rows: from (210 - 84) / 2 = 63, 114 high.
    EXPECT_TRUE(pixel_is(82, 63, kFrame));
    EXPECT_TRUE(pixel_is(317, 63 + 113, kFrame));
    EXPECT_FALSE(pixel_is(82, 62, kFrame));
    // The highlighted option (the second row) is orange, the current one white with the check.
    EXPECT_GT(count_colour(82 + 30, 63 + 15 + 28, 200, 63 + 15 + 55, kOrange, 30), 10);
    EXPECT_EQ(count_colour(82 + 30, 63 + 15, 200, 63 + 15 + 27, kOrange, 30), 0);
    EXPECT_GT(count_colour(250, 63 + 15, 317 - 30, 63 + 15 + 27, kOrange, 30), 5);  // check.png
    EXPECT_EQ(reference_mismatches("options-open"), 0);
}

TEST_F(WidgetDrawTest, ChannelSelectorPopUpListsTheChannelsWithTheirFrequencies) {
    gui_object* menu = setup_menu();
    draw_focus();
    gui_list_set_selected(menu, 4);
    draw_focus();
    gui_send_key(menu, GUI_KEY_OK);
    gui_object* selector = gui_menu_of(menu)->rows[4];
    for (int i = 0; i < 7; ++i) gui_send_key(selector, GUI_KEY_DOWN);
    draw_focus();
    save_shot("channels-open");
    // Seven rows; the panel is W - 100 = 216 wide from (500 - 316) / 2 = 92.
    const int top = (210 - 28 * 7) / 2;
    EXPECT_TRUE(pixel_is(92, top, kFrame));
    EXPECT_TRUE(pixel_is(92 + 215, top + 28 * 7 + 29, kFrame));
    // Rows hidden above and below: both arrows.
    EXPECT_GT(count_colour(92, top + 1, 92 + 215, top + 14, kOrange, 20), 5);
}

// A value that comes from a store (a profile's name) is cut before it reaches the row's label.
TEST_F(WidgetDrawTest, ALongValueIsCutBeforeTheLabel) {
    static const char* const kNames[] = {"Gemeinschaftsanlage Nord", "Hausanlage"};
    int32_t profile = 0;
    config.lang = LANG_GERMAN;
    gui_object* row = keep(gui_option_list_create(&txt_quality_profiles, kNames, 2, &profile));
    gui_object* rows[] = {row};
    gui_object* menu = keep(gui_menu_create(&txt_setup, rows, 1));
    gui_object_set_child(screen, menu);
    gui_context.focus = screen;
    gui_send_key(screen, GUI_KEY_END);
    draw_focus();
    save_shot("long-value");
    // Black ink on the highlight bar: the label from x 52, then at least 2 clear columns before the
    // value.
    const int label_end =
        42 + 10 + gui_text_width(txt_quality_profiles[LANG_GERMAN], gui_context.fonts[FONT_15B_LABEL]);
    EXPECT_EQ(count_colour(label_end, 40, label_end + 1, 40 + 27, kBlack, 60), 0)
        << "the value reaches the label";
    EXPECT_GT(count_colour(label_end + 2, 40, 42 + 316 - 30, 40 + 27, kBlack, 60), 50)
        << "the value is shown";
    config.lang = LANG_ENGLISH;
}

// The button of the selected row stands out from the orange bar under it.
TEST_F(WidgetDrawTest, TheSelectedRowsOptionButtonShowsOnTheHighlightBar) {
    gui_object* menu = setup_menu();
    gui_list_set_selected(menu, 3);  // "Units", an option list
    draw_focus();
    save_shot("option-button-selected");
    // The row's band from y 40 + 3 x 28; the button right-aligned 10 pixels before its right end.
    const int top = 40 + 3 * 28, right = 42 + 316 - 10;
    SDL_Surface* button = gui_icon_option(true);
    ASSERT_NE(button, nullptr);
    const int pixels = button->w * 28;
    const int on_bar = count_colour(right - button->w, top, right - 1, top + 27, kOrange, 30);
    EXPECT_LT(on_bar, pixels - 40) << "the button is lost in the bar";
    EXPECT_GT(count_colour(right - button->w, top, right - 1, top + 27, kOrange, 30), 0) << "on the bar";
}

// The check mark of the selected channel keeps off the longest channel text a selector shows: a
// satellite channel at its real frequency, 19 characters.
TEST_F(WidgetDrawTest, TheChannelSelectorsCheckMarkKeepsOffTheChannelText) {
    gui_object* menu = setup_menu();
    for (size_t i = 0; i < plan_channels.size(); ++i) {
        channel_record& c = plan_channels[i];
        c.satellite = CHANNEL_SATELLITE;
        c.frequency = 10729000u + 19000u * static_cast<uint32_t>(i);
        snprintf(c.name, sizeof c.name, "V%u", c.frequency / 1000);
    }
    frequency_mode = 1;
    channel = 0;
    gui_list_set_selected(menu, 4);
    draw_focus();
    gui_send_key(menu, GUI_KEY_OK);
    gui_object* selector = gui_menu_of(menu)->rows[4];
    gui_send_key(selector, GUI_KEY_DOWN);  // the highlight leaves the checked row: its text is white
    draw_focus();
    save_shot("channels-check");
    // The first row of seven, from (210 - 196) / 2 + 15: white text, then the orange check mark.
    const int top = (210 - 28 * 7) / 2 + 15;
    int text_end = -1, check_start = 400;
    for (int x = 0; x < 400; ++x)
        for (int y = top; y < top + 28; ++y) {
            if (pixel_is(x, y, kWhite, 40)) text_end = std::max(text_end, x);
            if (pixel_is(x, y, kOrange, 40)) check_start = std::min(check_start, x);
        }
    ASSERT_GT(text_end, 0);
    ASSERT_LT(check_start, 400);
    EXPECT_LT(text_end + 2, check_start)
        << "the check mark over \"" << gui_channel_select_text(selector, 0) << "\"";
    EXPECT_EQ(reference_mismatches("channels-check"), 0);
}

TEST_F(WidgetDrawTest, InformationPopUpHidesMaskedRows) {
    static const char* const kLabels[] = {"A", "B", "C", "D", "E"};
    static const char* const kValues[] = {"1", "2", "3", "4", "5"};
    static const uint8_t kMask[] = {1, 0, 1, 0, 1};
    gui_object* popup = keep(gui_popup_select_create(&txt_about_hw, kLabels, kValues, 5));
    gui_popup_select_set_mask(popup, kMask);
    gui_object_set_size(popup, 316, 28);
    popup->parent = screen;
    gui_send_key(popup, GUI_KEY_OK);
    ASSERT_EQ(gui_context.focus, popup);
    draw_focus();
    save_shot("info-popup");
    // 3 rows: 84 + 30 high from (210 - 84) / 2 = 63.
    EXPECT_TRUE(pixel_is(42, 63, kFrame));
    EXPECT_TRUE(pixel_is(42, 63 + 113, kFrame));
    EXPECT_FALSE(pixel_is(42, 63 + 114, kFrame));
    testing::internal::CaptureStdout();
    gui_send_key(popup, GUI_KEY_BACK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parent object=Spectrum\n");
    EXPECT_EQ(gui_context.focus, screen);
}

TEST_F(WidgetDrawTest, DigitPopUpMarksTheDigitUnderTheCursor) {
    int32_t lo = 10750;
    gui_object* input =
        keep(gui_popup_input_num_create(&txt_other, 120, 100, 160, 40, &lo, 3000, 14000, 1, 5));
    input->parent = screen;
    input->active = 1;
    gui_context.focus = input;
    draw_focus();
    gui_send_key(input, GUI_KEY_OK);
    gui_send_key(input, GUI_KEY_OK);
    draw_focus();
    save_shot("digit-popup");
    EXPECT_TRUE(pixel_is(120, 100, kFrame));
    EXPECT_TRUE(pixel_is(279, 139, kFrame));
    // The five digits end 10 pixels before the right edge; the third is marked yellow.
    const int digit = gui_text_width("0", gui_context.fonts[FONT_15B_VALUE]);
    const int first = 120 + 160 - 10 - 5 * digit;
    const int marked = first + 2 * digit;
    EXPECT_GT(count_colour(marked, 105, marked + digit - 1, 135, SDL_Color{128, 128, 0, 0}, 20) +
                  count_colour(marked, 105, marked + digit - 1, 135, SDL_Color{255, 255, 128, 0}, 40),
              10);
    EXPECT_EQ(reference_mismatches("digit-popup"), 0);
}

struct bar_case {
    const char* what;
    int orientation, style, colour, value;
    int x1, y1, x2, y2;  // the lit box that must be drawn (both corners inside)
    SDL_Color lit;
};

TEST_F(WidgetDrawTest, LevelBarGeometryPerStyle) {
    // A bar at (10, 50), 104 x 24 (inner 100 x 20), 0..100, 20 segments.
    const bar_case cases[] = {
        {"continuous, half: yellow to x + 52", 0, 0, 0, 50, 12, 52, 62, 72, kYellow},
        {"continuous, full: green", 0, 0, 0, 100, 12, 52, 112, 72, kGreen},
        {"continuous, low: red", 0, 0, 0, 20, 12, 52, 32, 72, kRed},
        {"gaps at 0: one segment lit", 0, 2, 0, 0, 12, 52, 13, 72, kGreen},
        {"gaps, yellow code", 0, 2, 1, 50, 12, 52, 13, 72, kYellow},
        {"steps at 0: the first step", 0, 1, 0, 0, 12, 71, 13, 72, kGreen},
    };
    int32_t value = 0;
    gui_object* bar = keep(gui_bar_create("meter", &value, 0, 100));
    gui_object_set_position(bar, 10, 50);
    gui_object_set_size(bar, 104, 24);
    for (const auto& c : cases) {
        gui_clear();
        value = c.value;
        bar->orientation = c.orientation;
        gui_bar_set_style(bar, c.style);
        gui_bar_set_colour(bar, c.colour);
        gui_draw_row(bar, nullptr);
        const int area = (c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1);
        EXPECT_EQ(count_colour(c.x1, c.y1, c.x2, c.y2, c.lit), area) << c.what;
        EXPECT_EQ(count_colour(c.x2 + 1, c.y1, c.x2 + 1, c.y2, c.lit), 0) << c.what;
    }
    // Eleven of twenty segments at 50 %, growing from the bottom of a vertical bar.
    gui_clear();
    gui_object_set_size(bar, 24, 104);
    bar->orientation = 1;
    gui_bar_set_style(bar, 2);
    gui_bar_set_colour(bar, 0);
    value = 50;
    gui_draw_row(bar, nullptr);
    // Segments of 5 pixels, each lit over its first 2 (a 4-pixel gap with both corners inside).
    EXPECT_EQ(count_colour(20, 52, 20, 152, kGreen), 11 * 2);
    EXPECT_TRUE(pixel_is(20, 152, kGreen));
    EXPECT_TRUE(pixel_is(20, 151, kGreen));
    EXPECT_FALSE(pixel_is(20, 150, kGreen));
    save_shot("level-bar");
    // A range of zero width still lights one segment and divides by nothing.
    gui_bar_set_range(bar, 7, 7);
    gui_draw_row(bar, nullptr);
}

TEST_F(WidgetDrawTest, PolylineGridAndScales) {
    std::vector<int16_t> trace(264);
    for (size_t i = 0; i < trace.size(); ++i) trace[i] = static_cast<int16_t>(40 + (i % 50));
    gui_draw_grid(20, 30, 360, 180, 10, 8, gui_rgba(80, 80, 80, 255));
    gui_draw_polyline(trace.data(), 264, 1, 60, 200, gui_rgba(246, 164, 0, 255));
    gui_draw_scale_left(0, 80, 8, 20, 210, 180, gui_context.fonts[FONT_12], kWhite);
    gui_draw_scale_bottom(474, 858, 4, 20, 214, 360, gui_context.fonts[FONT_12], kWhite);
    gui_draw_label_at("MER 32.1", 300, 40, gui_context.fonts[FONT_12], kOrange);
    save_shot("plot");
    EXPECT_TRUE(pixel_is(20 + 36, 100, SDL_Color{80, 80, 80, 0}));  // a vertical grid line
    EXPECT_TRUE(pixel_is(60, 200 - 40, kOrange));                   // the first point
    EXPECT_TRUE(pixel_is(60 + 262, 200 - trace[262], kOrange));     // the last segment's start
    // Nothing divides by zero.
    gui_draw_polyline(trace.data(), 264, 0, 0, 0, 0);
    gui_draw_scale_left(0, 80, 0, 20, 210, 180, gui_context.fonts[FONT_12], kWhite);
    gui_draw_scale_bottom(0, 80, 0, 20, 210, 180, gui_context.fonts[FONT_12], kWhite);
}

TEST_F(WidgetDrawTest, TitleBarBattery) {
    struct {
        int percent;
        bool charging;
        SDL_Color fill;
        const char* figure;  // "" while the charging image stands in its place
    } cases[] = {{8, false, kRed, "8%"},
                 {11, false, kWhite, "11%"},
                 {80, true, kWhite, ""},
                 {100, false, kWhite, "100%"},
                 {140, false, kWhite, "100%"}};
    int charging = 0;
    gui_set_battery_source(&battery, &charging);
    gui_object* menu = setup_menu();
    const int w = battery_width();
    // The outline's columns of the image that ends at x 395: its terminal takes the last three.
    const int outline_left = 395 - w, outline_right = 395 - 4;
    for (const auto& c : cases) {
        battery = c.percent;
        charging = c.charging ? 1 : 0;
        gui_clear();
        gui_draw_title_bar(menu);
        SCOPED_TRACE(c.percent);
        save_shot("title-bar-battery-" + std::to_string(c.percent));
        EXPECT_STREQ(gui_context.battery_figure, c.figure);
        EXPECT_EQ(gui_context.battery_drawn, std::min(c.percent, 100));
        // The charge starts 3 pixels inside the image and is (width - 8) x percentage / 100 long; its
        // top row lies above the figure (and, at 80 %, right of the charging image's bolt).
        const int length = (w - 8) * std::min(c.percent, 100) / 100;
        const int row = 5;
        EXPECT_TRUE(pixel_is(398 - w, row, c.fill, 16));
        EXPECT_TRUE(pixel_is(398 - w + length - 1, row, c.fill, 16));
        if (length < w - 8) {
            EXPECT_FALSE(pixel_is(398 - w + length, row, c.fill, 16));
        }
        // The figure stays inside the outline.
        int figure_inside = 0, figure_outside = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 340; x < 400; ++x) {
                const SDL_Color p = pixel(x, y);
                const bool ink = p.r > 150 && p.g < 200 && p.b < 90;  // orange or red
                (x > outline_left && x < outline_right ? figure_inside : figure_outside) += ink ? 1 : 0;
            }
        EXPECT_EQ(figure_outside, 0);
        if (*c.figure) {
            EXPECT_GT(figure_inside, 10);
        }
    }
}

// Registered items that paint a box of their width (0: nothing) ending where the bar tells them.
int g_item_widths[3];
int g_item_ends[3];
template <int I>
int boxed_item(const gui_object*, int end) {
    g_item_ends[I] = end;
    if (g_item_widths[I] > 0) gui_box(end - g_item_widths[I], 4, end - 1, 17, gui_rgba(0, 255, 0, 255));
    return g_item_widths[I];
}
const char* extra_text(gui_object*) {
    return "EXTRA";
}

TEST_F(WidgetDrawTest, TitleBarPlacesTheRegisteredItemsFromTheRightWithTheirSpacing) {
    gui_title_bar_clear_items();
    gui_object* menu = setup_menu();
    gui_clear();
    gui_draw_title_bar(menu);
    // Without items the clock is the leftmost thing on the right.
    const int clock_w = gui_text_width(gui_context.clock_text, gui_context.fonts[FONT_14]);
    const int first_end = 385 - battery_width() - clock_w;
    EXPECT_EQ(count_colour(0, 0, 399, 21, kGreen), 0);

    gui_title_bar_add_item({boxed_item<0>, 5});
    gui_title_bar_add_item({boxed_item<1>, 4});  // shows nothing: takes no room
    gui_title_bar_add_item({boxed_item<2>, 6});
    g_item_widths[0] = 10;
    g_item_widths[1] = 0;
    g_item_widths[2] = 20;
    menu->title_extra = extra_text;
    gui_clear();
    gui_draw_title_bar(menu);
    gui_title_bar_clear_items();
    menu->title_extra = nullptr;
    EXPECT_EQ(g_item_ends[0], first_end);
    EXPECT_EQ(g_item_ends[1], first_end - 10 - 5);
    EXPECT_EQ(g_item_ends[2], first_end - 10 - 5);
    EXPECT_EQ(count_colour(0, 0, 399, 21, kGreen), (10 + 20) * 14);
    EXPECT_TRUE(pixel_is(first_end - 1, 10, kGreen));
    EXPECT_TRUE(pixel_is(first_end - 15 - 20, 10, kGreen));
    EXPECT_FALSE(pixel_is(first_end - 15 - 21, 10, kGreen));
    // The second text goes on a white box left of the last item and its spacing.
    const int extra_end = first_end - 15 - 20 - 6;
    const int extra_w = gui_text_width("EXTRA", gui_context.fonts[FONT_12]);
    EXPECT_GT(count_colour(extra_end - extra_w, 0, extra_end - 1, 21, kWhite), 3 * extra_w);
    EXPECT_EQ(count_colour(extra_end + 2, 0, extra_end + 5, 21, kWhite), 0);
}

// The middle text of the title bar may carry a name from the air: it ends before the band letter
// and the clock.
const char* long_middle(gui_object*) {
    return "CH21 (Television Digital Terrestre de Galicia)";
}
TEST_F(WidgetDrawTest, TheTitleBarsMiddleTextStopsBeforeTheClock) {
    gui_object_set_title_info(screen, long_middle);
    gui_clear();
    gui_draw_title_bar(screen);
    save_shot("title-bar-long");
    // The clock ends at 390 less the battery's width; the band letter's box before it.
    const int clock_left = 390 - battery_width() - gui_text_width("09:41", gui_context.fonts[FONT_14]);
    const int band_left = clock_left - 5 - gui_text_width("T", gui_context.fonts[FONT_12]) - 2;
    EXPECT_GT(count_colour(0, 0, band_left - 1, 21, kOrange, 20), 50);
    EXPECT_EQ(count_colour(band_left, 0, 399, 21, kOrange, 20), 0) << "the middle text runs under the clock";
}

// The second title text (a profile's short name, from its file) stops before the screen's name.
const char* long_extra(gui_object*) {
    return "HEADEND-OF-THE-NORTHERN-DISTRICT";
}
TEST_F(WidgetDrawTest, TheTitleBarsSecondTextStopsBeforeTheName) {
    gui_object_set_title_extra(screen, long_extra);
    gui_clear();
    gui_draw_title_bar(screen);
    save_shot("title-bar-long-extra");
    // Its white box ends left where the name "Spectrum" (from x 5, bold 16) and a gap end.
    const int name_end = 5 + gui_text_width("Spectrum", gui_context.fonts[FONT_16B]);
    EXPECT_EQ(count_colour(name_end, 4, name_end + 2, 15, kWhite, 10), 0) << "the box reaches the name";
    EXPECT_GT(count_colour(name_end + 4, 10, 399, 10, kWhite, 10), 50) << "the box is drawn";
    EXPECT_EQ(reference_mismatches("title-bar-long-extra"), 0);
}

}  // namespace
