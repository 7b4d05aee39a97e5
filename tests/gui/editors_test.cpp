// The value editors' keys without a display: the numeric entry, the date and time entries, the
// digit pop-up POP_INPUT_NUM and the channel selector.
#include "gui/gui_editors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/channel.h"
#include "core/plan_record.h"
#include "gui/gui_menu.h"

namespace {

int g_changes = 0;
void count_change(gui_object*) {
    ++g_changes;
}

class EditorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_context = gui_context_t{};
        g_changes = 0;
        menu = gui_object_create("menu", GUI_TYPE_MENU, nullptr);
        gui_context.root = gui_object_create("root", GUI_TYPE_SCREEN, nullptr);
        menu->parent = gui_context.root;
    }
    void TearDown() override {
        for (gui_object* object : made) gui_object_destroy(object);
        gui_object_destroy(menu);
        gui_object_destroy(gui_context.root);
        gui_context = gui_context_t{};
    }
    // An editor made by the test, opened from the menu.
    gui_object* keep(gui_object* editor) {
        made.push_back(editor);
        editor->parent = menu;
        gui_object_set_callback(editor, count_change);
        gui_context.focus = menu;
        return editor;
    }
    // Keys that the editor handles (the menu hands them over while it is open).
    void keys(gui_object* editor, std::initializer_list<int> codes) {
        for (int key : codes) EXPECT_EQ(gui_send_key(editor, key), 0) << key;
    }
    gui_object* menu = nullptr;
    std::vector<gui_object*> made;
};

// ---- numeric entry ----

TEST_F(EditorsTest, NumericEntryStepsClampAndCallBackAfterEachStep) {
    int32_t value = 115;
    gui_object* entry = keep(gui_num_entry_create(nullptr, &value, 0, 120, 1));
    auto* record = static_cast<gui_num_entry_record*>(entry->data);
    keys(entry, {GUI_KEY_OK});  // opens: the entry has the focus
    EXPECT_EQ(gui_context.focus, entry);
    keys(entry, {GUI_KEY_RIGHT_10});
    EXPECT_EQ(record->working, 120);
    record->working = 50;
    keys(entry, {GUI_KEY_LEFT_100});
    EXPECT_EQ(record->working, 0);
    EXPECT_EQ(g_changes, 2);
    EXPECT_EQ(value, 115);  // only confirming stores
    keys(entry, {GUI_KEY_UP, GUI_KEY_UP, GUI_KEY_OK});
    EXPECT_EQ(value, 2);
    EXPECT_EQ(g_changes, 4);  // confirming does not call again
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(menu->active, 1);
    EXPECT_EQ(menu->dirty, 1);
    EXPECT_EQ(gui_send_key(entry, GUI_KEY_HOME), -1);
}

TEST_F(EditorsTest, NumericEntryBackRestoresTheTarget) {
    int32_t value = 10;
    gui_object* entry = keep(gui_num_entry_create(nullptr, &value, 0, 120, 5));
    keys(entry, {GUI_KEY_OK, GUI_KEY_UP, GUI_KEY_UP, GUI_KEY_UP});
    EXPECT_EQ(static_cast<gui_num_entry_record*>(entry->data)->working, 25);
    keys(entry, {GUI_KEY_BACK});
    EXPECT_EQ(value, 10);
    EXPECT_EQ(static_cast<gui_num_entry_record*>(entry->data)->working, 10);
    EXPECT_EQ(entry->active, 0);
    EXPECT_EQ(gui_context.focus, menu);
}

TEST_F(EditorsTest, NumericEntryThousandStepsDoNotOverflow) {
    int32_t value = 0;
    gui_object* entry = keep(gui_num_entry_create(nullptr, &value, -2000000000, 2000000000, 1000000));
    keys(entry, {GUI_KEY_OK, GUI_KEY_RIGHT_1000, GUI_KEY_RIGHT_1000, GUI_KEY_RIGHT_1000, GUI_KEY_OK});
    EXPECT_EQ(value, 2000000000);
}

// ---- date and time ----

struct date_case {
    const char* what;
    int day, month, year;  // month 0..11, year as shown
    int field;             // in day/month/year order: 1 day, 2 month, 3 year
    int key;
    int want_day, want_month, want_year;
};

TEST_F(EditorsTest, DateStepsKeepTheDayInsideTheMonth) {
    const date_case cases[] = {
        {"leap February", 31, 0, 2024, 2, GUI_KEY_UP, 29, 1, 2024},
        {"common February", 31, 0, 2023, 2, GUI_KEY_UP, 28, 1, 2023},
        {"31 March to April", 31, 2, 2024, 2, GUI_KEY_UP, 1, 3, 2024},
        {"29 January 2023", 29, 0, 2023, 2, GUI_KEY_UP, 1, 1, 2023},
        {"December to January", 31, 11, 2024, 2, GUI_KEY_UP, 31, 0, 2024},
        {"January down to December", 15, 0, 2024, 2, GUI_KEY_DOWN, 15, 11, 2024},
        {"31 May down to April", 31, 4, 2024, 2, GUI_KEY_DOWN, 30, 3, 2024},
        {"day past the month's end", 30, 3, 2024, 1, GUI_KEY_UP, 1, 3, 2024},
        {"day below 1", 1, 1, 2023, 1, GUI_KEY_DOWN, 28, 1, 2023},
        {"year below 2000", 1, 0, 2000, 3, GUI_KEY_DOWN, 1, 0, 3000},
        {"year 2999 up", 1, 0, 2999, 3, GUI_KEY_UP, 1, 0, 2000},
        {"29 February into a common year", 29, 1, 2024, 3, GUI_KEY_UP, 1, 1, 2025},
    };
    for (const auto& c : cases) {
        struct tm start {};
        start.tm_mday = c.day;
        start.tm_mon = c.month;
        start.tm_year = c.year - 1900;
        gui_object* entry = keep(gui_date_entry_create(nullptr, &start));
        keys(entry, {GUI_KEY_OK});
        for (int f = 1; f < c.field; ++f) keys(entry, {GUI_KEY_OK});
        keys(entry, {c.key});
        const gui_clock_record* clock = gui_clock_of(entry);
        EXPECT_EQ(clock->day, c.want_day) << c.what;
        EXPECT_EQ(clock->month, c.want_month) << c.what;
        EXPECT_EQ(clock->year + 1900, c.want_year) << c.what;
        keys(entry, {GUI_KEY_BACK});
    }
}

TEST_F(EditorsTest, MonthFirstFormatEditsTheMonthFirst) {
    struct tm start {};
    start.tm_mday = 10;
    start.tm_mon = 4;
    start.tm_year = 124;
    gui_object* entry = keep(gui_date_entry_create(nullptr, &start));
    gui_date_entry_set_format(entry, GUI_DATE_MONTH_FIRST);
    keys(entry, {GUI_KEY_OK, GUI_KEY_UP, GUI_KEY_OK, GUI_KEY_UP});
    EXPECT_EQ(gui_clock_of(entry)->month, 5);
    EXPECT_EQ(gui_clock_of(entry)->day, 11);
    keys(entry, {GUI_KEY_OK});
    EXPECT_EQ(g_changes, 0);
    keys(entry, {GUI_KEY_OK});  // the third confirms
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(entry->active, 0);
    EXPECT_EQ(gui_context.focus, menu);
}

TEST_F(EditorsTest, TimeFieldsWrapAndTheSecondOkConfirms) {
    struct tm start {};
    start.tm_hour = 23;
    start.tm_min = 59;
    gui_object* entry = keep(gui_time_entry_create(nullptr, &start));
    keys(entry, {GUI_KEY_OK, GUI_KEY_UP});
    EXPECT_EQ(gui_clock_of(entry)->hour, 0);
    EXPECT_EQ(gui_clock_of(entry)->minute, 59);
    keys(entry, {GUI_KEY_OK, GUI_KEY_RIGHT_10, GUI_KEY_LEFT_10, GUI_KEY_LEFT_10});
    EXPECT_EQ(gui_clock_of(entry)->minute, 58);
    keys(entry, {GUI_KEY_DOWN});
    EXPECT_EQ(gui_clock_of(entry)->minute, 57);
    keys(entry, {GUI_KEY_OK});
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(gui_context.focus, menu);
    // BACK leaves without the callback: the clock is not set.
    keys(entry, {GUI_KEY_OK, GUI_KEY_UP});
    keys(entry, {GUI_KEY_BACK});
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(gui_clock_of(entry)->field, 0);
}

// ---- POP_INPUT_NUM ----

class InputNumTest : public EditorsTest {
  protected:
    gui_object* open(int32_t* target, int32_t min, int32_t max, int digits, bool callback = false) {
        gui_object* input =
            gui_popup_input_num_create(nullptr, 120, 100, 160, 40, target, min, max, 1, digits);
        made.push_back(input);
        gui_object* list = gui_object_create("Sat. LNB", GUI_TYPE_OPTIONS, nullptr);
        made.push_back(list);
        list->parent = menu;
        input->parent = list;
        if (callback) gui_object_set_callback(input, count_change);
        input->active = 1;
        gui_context.focus = input;
        gui_popup_input_num_draw(input, nullptr);  // the first draw loads the target
        return input;
    }
    static gui_input_num_record& rec(gui_object* input) {
        return *static_cast<gui_input_num_record*>(input->data);
    }
};

TEST_F(InputNumTest, FirstDigitIsBoundedByTheMaximumAndConfirmingStoresTheNumberShown) {
    int32_t lo = 10750;
    gui_object* input = open(&lo, 3000, 14000, 5);
    EXPECT_EQ(std::string(input->name), "POP_INPUT_NUM");
    EXPECT_EQ(rec(input).low_digit, 0);
    EXPECT_EQ(rec(input).high_digit, 1);
    keys(input, {GUI_KEY_UP});  // 1 -> 0 (wraps to the range's bottom)
    EXPECT_EQ(rec(input).working, 750);
    keys(input, {GUI_KEY_OK});  // second digit after a 0: 3..9, the 0 clamped to 3
    EXPECT_EQ(rec(input).low_digit, 3);
    EXPECT_EQ(rec(input).working, 3750);
    keys(input, {GUI_KEY_UP, GUI_KEY_OK, GUI_KEY_OK, GUI_KEY_OK});
    EXPECT_EQ(lo, 10750);  // on the last digit: not yet confirmed
    keys(input, {GUI_KEY_OK});
    EXPECT_EQ(lo, 4750);
    EXPECT_EQ(rec(input).working, -1);
    EXPECT_EQ(input->active, 0);
    // Without a callback the focus goes to the list's parent, which becomes active.
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(menu->active, 1);
}

TEST_F(InputNumTest, NoConfirmedValueExceedsTheMaximum) {
    // Raising an upper digit after the lower ones were set: each digit is clamped again when the
    // cursor reaches it, so 14750 cannot be confirmed under a maximum of 14000.
    int32_t lo = 10750;
    gui_object* input = open(&lo, 3000, 14000, 5, true);
    keys(input, {GUI_KEY_OK, GUI_KEY_OK, GUI_KEY_OK, GUI_KEY_OK});  // to the last digit
    keys(input, {GUI_KEY_BACK, GUI_KEY_BACK, GUI_KEY_BACK});        // back to the second
    EXPECT_EQ(rec(input).cursor, 1);
    for (int i = 0; i < 4; ++i) keys(input, {GUI_KEY_UP});
    EXPECT_EQ(rec(input).working, 14750);
    keys(input, {GUI_KEY_OK, GUI_KEY_OK, GUI_KEY_OK});
    EXPECT_EQ(rec(input).working, 14000);
    keys(input, {GUI_KEY_OK});
    EXPECT_EQ(lo, 14000);
    EXPECT_EQ(g_changes, 1);
}

TEST_F(InputNumTest, BackFromTheFirstDigitAndHomeCloseWithoutStoring) {
    for (int close : {GUI_KEY_BACK, GUI_KEY_HOME, GUI_KEY_END}) {
        int32_t lo = 9750;
        gui_object* input = open(&lo, 3000, 14000, 5);
        keys(input, {GUI_KEY_OK, GUI_KEY_UP});
        if (close == GUI_KEY_BACK) keys(input, {GUI_KEY_BACK});
        keys(input, {close});
        EXPECT_EQ(lo, 9750) << close;
        EXPECT_EQ(input->active, 0) << close;
        EXPECT_EQ(gui_context.focus, input->parent) << close;
        EXPECT_EQ(rec(input).cursor, 0) << close;
        // Reopened, the pop-up shows the target again with the first digit's range.
        input->active = 1;
        gui_context.focus = input;
        gui_popup_input_num_draw(input, nullptr);
        EXPECT_EQ(rec(input).working, 9750) << close;
        EXPECT_EQ(rec(input).high_digit, 1) << close;
    }
}

// ---- channel selector ----

class ChannelSelectTest : public EditorsTest {
  protected:
    void make_plan(int channels) {
        storage.assign(static_cast<size_t>(channels), channel_record{});
        for (int i = 0; i < channels; ++i) {
            snprintf(storage[static_cast<size_t>(i)].name, sizeof storage[0].name, "C%d", (21 + i) % 1000);
            storage[static_cast<size_t>(i)].frequency = 474000000u + 8000000u * static_cast<uint32_t>(i);
        }
        plan = plan_record{};
        plan.channel_count = static_cast<uint16_t>(channels);
        plan.channels = storage.data();
        plan_pointer = &plan;
    }
    std::vector<channel_record> storage;
    plan_record plan{};
    plan_record* plan_pointer = nullptr;
    int32_t mode = 0;
};

TEST_F(ChannelSelectTest, ThreeChannelsScrollInsideThePlan) {
    make_plan(3);
    int32_t target = 0;
    gui_object* selector = keep(gui_channel_select_create("1", &plan_pointer, &target, &mode));
    auto* rec = static_cast<gui_channel_select_record*>(selector->data);
    EXPECT_EQ(rec->last, 2);
    keys(selector, {GUI_KEY_OK, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN});
    EXPECT_EQ(rec->working, 2);  // DOWN at the last row stays there
    EXPECT_EQ(target, 0);
    keys(selector, {GUI_KEY_OK});
    EXPECT_EQ(target, 2);
    EXPECT_EQ(g_changes, 1);
    EXPECT_EQ(gui_context.focus, menu);
    keys(selector, {GUI_KEY_OK, GUI_KEY_UP});
    gui_context.focus = selector;
    keys(selector, {GUI_KEY_LEFT});  // closing leaves the target
    EXPECT_EQ(target, 2);
}

TEST_F(ChannelSelectTest, TwentyChannelsKeepAWindowOfSeven) {
    make_plan(20);
    int32_t target = 0;
    gui_object* selector = keep(gui_channel_select_create("2", &plan_pointer, &target, &mode));
    auto* rec = static_cast<gui_channel_select_record*>(selector->data);
    keys(selector, {GUI_KEY_OK});
    for (int i = 0; i < 9; ++i) keys(selector, {GUI_KEY_DOWN});
    EXPECT_EQ(rec->first, 3);
    EXPECT_EQ(rec->last, 9);
    for (int i = 0; i < 6; ++i) keys(selector, {GUI_KEY_LEFT_10});
    EXPECT_EQ(rec->first, 3);
    keys(selector, {GUI_KEY_UP});
    EXPECT_EQ(rec->working, 2);
    EXPECT_EQ(rec->first, 2);
    EXPECT_EQ(rec->last, 8);
}

TEST_F(ChannelSelectTest, AShrunkPlanMovesTheTargetToItsLastChannelAndAnEmptyOneNeverToMinusOne) {
    make_plan(5);
    int32_t target = 4;
    gui_object* selector = keep(gui_channel_select_create("3", &plan_pointer, &target, &mode));
    make_plan(2);
    gui_channel_select_draw(selector, nullptr);
    EXPECT_EQ(target, 1);
    make_plan(0);
    gui_channel_select_draw(selector, nullptr);
    EXPECT_EQ(target, 1);  // kept for when the plan has channels again
    keys(selector, {GUI_KEY_OK});
    EXPECT_EQ(gui_context.focus, menu);  // nothing to choose: the list does not open
    keys(selector, {GUI_KEY_DOWN});
    EXPECT_GE(static_cast<gui_channel_select_record*>(selector->data)->working, 0);
    target = -1;
    plan_pointer = nullptr;
    gui_channel_select_draw(selector, nullptr);
    EXPECT_EQ(target, 0);
}

}  // namespace
