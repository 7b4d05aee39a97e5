// The dialogs on the dummy display: the message window's geometry, time-out and wheel, the
// progress bar, the SAVING LOG and SAVING PLAN windows with their saves (and failed saves), and
// the question window.
#include "gui/gui_dialogs.h"
#include "gui/screens/save_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "records/plan_store.h"
#include "tests/support/gui_display.h"

namespace fs = std::filesystem;

namespace {

constexpr SDL_Color kFrame = {176, 176, 176, 0};
constexpr SDL_Color kOrange = {246, 164, 0, 0};

int screen_key(gui_object* screen, int key) {
    screen->dirty = 1;
    return gui_default_key(screen, key);
}

int g_actions = 0;
void count_action() {
    ++g_actions;
}

class DialogsTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        config.band = BAND_TERRESTRIAL;
        g_actions = 0;
        screen = keep(gui_object_create("Channel Info", GUI_TYPE_SCREEN, nullptr));
        gui_object_set_key(screen, screen_key);
        gui_context.root = gui_context.focus = screen;
    }
    void TearDown() override {
        gui_context.overlay = nullptr;
        for (gui_object* object : made) gui_object_destroy(object);
        plan_store_clear();
        bench_clock_set_virtual(false);
        GuiDisplayTest::TearDown();
    }
    gui_object* keep(gui_object* object) {
        made.push_back(object);
        return object;
    }
    // Opens a window over the screen with the focus.
    gui_object* open(gui_object* window) {
        keep(window);
        window->parent = screen;
        gui_context.focus = window;
        return window;
    }
    void draw(gui_object* object) {
        object->dirty = 1;
        gui_draw(object, nullptr);
    }
    void press(gui_object* window, std::initializer_list<int> keys) {
        for (int key : keys) gui_send_key(window, key);
    }
    gui_object* screen = nullptr;
    std::vector<gui_object*> made;
};

// ---- message window ----

TEST_F(DialogsTest, MessageWindowGeometryAndAWideFirstLine) {
    gui_object* alert =
        keep(msgalert_create(gui_tables.short_circuit.entries.data(), MSGALERT_WARNING, 2, 0));
    EXPECT_STREQ(alert->name, "MSGALERT");
    EXPECT_EQ(alert->x, 50);
    EXPECT_EQ(alert->y, 80);
    EXPECT_EQ(alert->w, 300);
    EXPECT_EQ(alert->h, 80);
    gui_context.overlay = alert;
    draw(screen);
    save_shot("alert-short-circuit");
    EXPECT_TRUE(pixel_is(50, 80, kFrame));
    EXPECT_TRUE(pixel_is(349, 159, kFrame));
    EXPECT_EQ(reference_mismatches("alert-short-circuit"), 0);

    // A first line wider than the window: drawn wider, centred on the same middle.
    static const char* const kWide[] = {"DC OUTPUT LIMIT EXCEEDED NOW", "Switch DC output off"};
    gui_object* wide = keep(msgalert_create(kWide, MSGALERT_WARNING, 2, 0));
    gui_clear();
    gui_context.overlay = wide;
    draw(screen);
    save_shot("alert-wide");
    const int icon_w = gui_get_icon("/usr/share/icons/Warning.png")->w;
    const int needed = gui_text_width(kWide[0], gui_context.fonts[FONT_16B]) + icon_w + 60;
    ASSERT_GT(needed, 300);
    const int left = 50 - (needed - 300) / 2;
    EXPECT_TRUE(pixel_is(left, 100, kFrame));
    EXPECT_FALSE(pixel_is(left - 1, 100, kFrame));
    EXPECT_NEAR(left + needed / 2, 200, 1);
    EXPECT_EQ(wide->x, 50);  // the object's own place stays
}

TEST_F(DialogsTest, LowBatteryWindowClosesItselfFourSecondsAfterItsFirstDraw) {
    bench_clock_set_virtual(true);
    gui_object* alert = keep(msgalert_create(gui_tables.low_battery.entries.data(), MSGALERT_WARNING, 1, 4));
    gui_context.overlay = alert;
    draw(screen);
    bench_clock_advance_us(3900000);
    draw(screen);
    EXPECT_EQ(gui_context.overlay, alert);
    bench_clock_advance_us(200000);
    screen->dirty = 1;
    gui_draw(screen, nullptr);
    EXPECT_EQ(gui_context.overlay, nullptr);
    EXPECT_EQ(screen->dirty, 1);  // redrawn without the window
    // Shown again, it counts from its new first draw; with the focus it gives it back.
    gui_context.focus = alert;
    alert->parent = screen;
    draw(alert);
    bench_clock_advance_us(4000000);
    draw(alert);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(screen->active, 1);
}

TEST_F(DialogsTest, WheelWindowKeepsTurning) {
    static const char* kLines[kLanguageCount];
    for (auto& line : kLines) line = "Configuring zone";
    gui_object* wheel = open(msgalert_create(kLines, MSGALERT_WHEEL, 1, 0));
    testing::internal::CaptureStdout();
    draw(wheel);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Loading /usr/share/icons/ruedab12.png ... OK"),
              std::string::npos);
    EXPECT_EQ(wheel->dirty, 1);  // redrawn on every pass
    save_shot("alert-wheel");
    // Without an icon image the text starts at x + 80.
    EXPECT_GT(count_colour(50 + 80, 110, 50 + 100, 129, kOrange, 30), 5);
    EXPECT_EQ(count_colour(50 + 60, 110, 50 + 79, 129, kOrange, 30), 0);
}

TEST_F(DialogsTest, ProgressValueOfTenFillsHalfTheBar) {
    int32_t countdown = 10;
    gui_object* window = open(progress_window_create(&txt_shutting_down, &countdown));
    draw(window);
    save_shot("progress");
    EXPECT_EQ(window->dirty, 1);
    const int bar_y = 60 + 80 + 10;
    EXPECT_TRUE(pixel_is(90, bar_y, kOrange));
    EXPECT_TRUE(pixel_is(199, bar_y, kOrange));
    EXPECT_FALSE(pixel_is(200, bar_y, kOrange));
    countdown = 25;  // past the end: a full bar, never beyond it
    draw(window);
    EXPECT_TRUE(pixel_is(309, bar_y, kOrange));
    EXPECT_FALSE(pixel_is(311, bar_y, kOrange));
}

// ---- SAVING LOG ----

class LogDialogTest : public DialogsTest {
  protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        payload = {plan_store.current, &current_channel};
    }
    gui_log_payload payload{};
};

TEST_F(LogDialogTest, EditedCharactersCycleThroughDigitsLettersAndTheUnderscore) {
    gui_object* dialog =
        open(log_name_dialog_create(&txt_saving_log, 0, &payload, "/media/data/logs/9Zz0_x.log"));
    EXPECT_EQ(log_name_dialog_name(dialog), "9Zz0_x");
    press(dialog, {GUI_KEY_END, GUI_KEY_UP, GUI_KEY_OK, GUI_KEY_UP, GUI_KEY_OK, GUI_KEY_UP, GUI_KEY_OK,
                   GUI_KEY_DOWN});
    EXPECT_EQ(log_name_dialog_name(dialog), "A_0z_x");
    draw(dialog);
    save_shot("log-editing");
    press(dialog, {GUI_KEY_OK, GUI_KEY_OK});  // past the fifth character editing ends
    EXPECT_EQ(static_cast<gui_log_dialog_record*>(dialog->data)->editing, 0);
    press(dialog, {GUI_KEY_END, GUI_KEY_LEFT});  // before the first character too
    EXPECT_EQ(static_cast<gui_log_dialog_record*>(dialog->data)->editing, 0);
    EXPECT_EQ(gui_context.focus, dialog);
}

TEST_F(LogDialogTest, OkSavesTheLogAndGivesTheFocusBack) {
    gui_object* dialog = open(
        log_name_dialog_create(&txt_saving_log, 0, &payload, "/media/data/logs/ILOG_03-05-24_094100.log"));
    draw(dialog);
    save_shot("log-dialog");
    press(dialog, {GUI_KEY_OK});
    EXPECT_TRUE(fs::exists(real("/media/data/logs/ILOG_03-05-24_094100.log")));
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(screen->dirty, 1);
    const auto mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_NE(mounts[mounts.size() - 2].find("rw"), std::string::npos);
    EXPECT_NE(mounts.back().find("ro"), std::string::npos);  // read-only again after the save
}

TEST_F(LogDialogTest, AFailedSaveKeepsTheWindowOpenAndSaysSo) {
    // A folder where the datalog should go: the file cannot be written.
    fs::create_directories(real("/media/data/logs/ILOG_1.log"));
    gui_object* dialog =
        open(log_name_dialog_create(&txt_saving_log, 0, &payload, "/media/data/logs/ILOG_1.log"));
    testing::internal::CaptureStdout();
    press(dialog, {GUI_KEY_OK});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error saving log /media/data/logs/ILOG_1.log"), std::string::npos) << out;
    EXPECT_EQ(gui_context.focus, dialog);
    EXPECT_TRUE(static_cast<gui_log_dialog_record*>(dialog->data)->failed);
    draw(dialog);
    save_shot("log-failed");
    EXPECT_EQ(reference_mismatches("log-failed"), 0);
    // The heading says that the log was not saved, in every language.
    const int32_t lang = config.lang;
    for (int32_t shown = 0; shown < kLanguageCount; ++shown) {
        config.lang = code_from<language_code>(shown);
        EXPECT_EQ(log_name_dialog_heading(dialog), txt_log_not_saved[shown]) << "language " << shown;
        EXPECT_NE(log_name_dialog_heading(dialog), txt_saving_log[shown]) << "language " << shown;
    }
    config.lang = code_from<language_code>(lang);
    press(dialog, {GUI_KEY_BACK});
    EXPECT_EQ(gui_context.focus, screen);
}

// ---- SAVING PLAN ----

class PlanDialogTest : public LogDialogTest {
  protected:
    void SetUp() override {
        LogDialogTest::SetUp();
        learned = plan_file_load("/usr/share/plans/01-CCIR.dat");
        ASSERT_NE(learned, nullptr);
        learned->channels[0].level = 555;
    }
    void TearDown() override {
        plan_free(learned);
        LogDialogTest::TearDown();
    }
    plan_record* learned = nullptr;
};

TEST_F(PlanDialogTest, OkStoresTheLearnedPlanAsTheFirstCustomPlan) {
    const int before = plan_store.ter_count;
    gui_object* dialog = open(plan_save_dialog_create(&txt_saving_plan, learned, "CUSTOM"));
    draw(dialog);
    save_shot("plan-dialog");
    auto* rec = static_cast<gui_plan_dialog_record*>(dialog->data);
    EXPECT_EQ(rec->name, "CUSTOM00");
    EXPECT_FALSE(rec->overwrite);
    press(dialog, {GUI_KEY_OK});
    EXPECT_TRUE(fs::exists(real("/usr/share/plans/user/00-CUSTOM00.dat")));
    EXPECT_EQ(plan_store.ter_count, before + 1);
    ASSERT_NE(plan_store.current, nullptr);
    EXPECT_EQ(plan_store.current->id, 50);
    EXPECT_EQ(config.plan, before);
    EXPECT_EQ(plan_store.current->channels[0].level, 555);  // the measurements go on
    EXPECT_STREQ(learned->channels[0].plan_name, "CUSTOM00");
    EXPECT_EQ(gui_context.focus, screen);
}

TEST_F(PlanDialogTest, EditedNameIsTrimmedAndAFailedStoreKeepsTheListsAndTheWindow) {
    gui_object* dialog = open(plan_save_dialog_create(&txt_saving_plan, learned, "CUSTOM"));
    auto* rec = static_cast<gui_plan_dialog_record*>(dialog->data);
    press(dialog, {GUI_KEY_END, GUI_KEY_DOWN});  // 'C' -> 'B'
    for (int i = 0; i < 7; ++i) press(dialog, {GUI_KEY_OK});
    press(dialog, {GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_OK});  // '0' -> ' ' -> 'z'; past the eighth: done
    EXPECT_EQ(rec->editing, 0);
    EXPECT_EQ(rec->name, "BUSTOM0z");
    EXPECT_EQ(rec->saved, "BUSTOM0z");
    // Blanks at the ends are trimmed when the editing ends.
    press(dialog, {GUI_KEY_END});
    for (int i = 0; i < 7; ++i) press(dialog, {GUI_KEY_OK});
    press(dialog, {GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_DOWN, GUI_KEY_OK});  // 'z' -> 'y' -> 'x' -> 'w'
    press(dialog, {GUI_KEY_END});
    for (int i = 0; i < 52; ++i) press(dialog, {GUI_KEY_UP});  // 'B' on through the cycle to ' '
    press(dialog, {GUI_KEY_END});
    EXPECT_EQ(rec->name, "USTOM0w");

    const int before = plan_store.ter_count;
    fs::remove_all(real(USER_PLANS_DIR));
    testing::internal::CaptureStdout();
    press(dialog, {GUI_KEY_OK});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error saving plan"), std::string::npos);
    EXPECT_TRUE(rec->failed);
    EXPECT_EQ(plan_store.ter_count, before);
    EXPECT_EQ(gui_context.focus, dialog);
    draw(dialog);
    save_shot("plan-failed");
}

TEST_F(PlanDialogTest, AFullStoreOnlyOverwritesAndNeverEdits) {
    for (int i = 0; i < 20; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/usr/share/plans/user/%02d-CUSTOM%02d.dat", i, i);
        std::ofstream(real(name)) << "x";
    }
    gui_object* dialog = open(plan_save_dialog_create(&txt_saving_plan, learned, "CUSTOM"));
    auto* rec = static_cast<gui_plan_dialog_record*>(dialog->data);
    EXPECT_TRUE(rec->full);
    draw(dialog);
    save_shot("plan-full");
    EXPECT_TRUE(rec->overwrite);
    press(dialog, {GUI_KEY_END});
    EXPECT_EQ(rec->editing, 0);
    press(dialog, {GUI_KEY_OK});  // no stored plan under the number: nothing is saved
    EXPECT_FALSE(fs::exists(real("/usr/share/plans/user/20-CUSTOM20.dat")));
    EXPECT_EQ(gui_context.focus, dialog);
}

// ---- question window ----

TEST_F(DialogsTest, QuestionWindowRunsItsActionOnOk) {
    gui_save_background();
    gui_object* question =
        open(question_dialog_create(gui_tables.firmware_update.entries.data(), 5, count_action));
    EXPECT_STREQ(question->name, "");
    draw(question);
    save_shot("question");
    EXPECT_EQ(reference_mismatches("question"), 0);
    EXPECT_EQ(gui_send_key(question, GUI_KEY_UP), -1);
    screen->dirty = 0;
    EXPECT_EQ(gui_send_key(question, GUI_KEY_OK), 0);
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(screen->dirty, 1);
    gui_context.focus = question;
    screen->dirty = 0;
    EXPECT_EQ(gui_send_key(question, GUI_KEY_BACK), 0);
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(screen->dirty, 1);
}

}  // namespace

// The band changed to satellite while the window of a terrestrial learning was open: the satellite
// list has no place for it, so OK refuses the save before anything is written. The window stays
// with the error, the console says why, the lists stay and the user folder holds no file of it;
// back on the terrestrial band the same OK stores it.
TEST_F(PlanDialogTest, ASaveRefusedForTheOtherBandWritesNoFile) {
    gui_object* dialog = open(plan_save_dialog_create(&txt_saving_plan, learned, "CUSTOM"));
    auto* rec = static_cast<gui_plan_dialog_record*>(dialog->data);
    const int ter_before = plan_store.ter_count, sat_before = plan_store.sat_count;
    config.band = BAND_SATELLITE;
    testing::internal::CaptureStdout();
    press(dialog, {GUI_KEY_OK});
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Plan CUSTOM00 de otra banda"), std::string::npos) << console;
    EXPECT_NE(console.find("Error saving plan"), std::string::npos) << console;
    EXPECT_TRUE(rec->failed);
    EXPECT_FALSE(fs::exists(real("/usr/share/plans/user/00-CUSTOM00.dat")));
    EXPECT_EQ(plan_store.ter_count, ter_before);
    EXPECT_EQ(plan_store.sat_count, sat_before);
    EXPECT_EQ(gui_context.focus, dialog);

    config.band = BAND_TERRESTRIAL;
    press(dialog, {GUI_KEY_OK});
    EXPECT_FALSE(rec->failed);
    EXPECT_TRUE(fs::exists(real("/usr/share/plans/user/00-CUSTOM00.dat")));
    EXPECT_EQ(plan_store.ter_count, ter_before + 1);
    EXPECT_EQ(gui_context.focus, screen);
}
