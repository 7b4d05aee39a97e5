// The screen assembly: every launcher item's screen and kind, the selection, the start screen
// restored from the configuration and saved again with the plans and channel, the title texts, the
// datalogs of a long OK and of the remote save, and the main "Setup" menu's own entries.
#include "app/screen_assembly.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <regex>
#include <string>

#include "app/main_setup.h"
#include "app/media_screens.h"
#include "app/startup_steps.h"
#include "app/startup_windows.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/refresh.h"
#include "core/system_flags.h"
#include "core/versions.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/save_windows.h"
#include "platform/platform.h"
#include "player/grabber.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "remote/web_export.h"
#include "tests/app/screens_fixture.h"
#include "tests/app/settings_fixture.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/gui_display.h"

namespace fs = std::filesystem;
namespace {

class ScreenAssemblyTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        first_start = 0;
        factory_mode = 0;
        create_screens();
    }
    void TearDown() override {
        screen_assembly_destroy();
        param_controls_destroy();  // the screens' "Setup" menus
        SettingsTest::TearDown();
    }
    // A configuration file as a writer of that version left it.
    void write_config(const config_record& record, const char* version = kProgramVersion) {
        config_record image = record;
        snprintf(image.version, sizeof image.version, "%s", version);
        image.config_magic_code = kConfigMagic;
        std::vector<uint8_t> bytes(kConfigFileMax);
        const int length = serialize_config(&image, bytes.data());
        rootfs_writable root;
        plat_mkdir("/etc/QV7", 0700);
        FILE* file = fopen(real(kConfigPath).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, static_cast<size_t>(length), file);
        fclose(file);
    }
    config_record saved() {
        config_record record{};
        EXPECT_EQ(config_load(&record), 1);
        return record;
    }
    // The names of a menu's rows, in order.
    static std::vector<std::string> row_names(const gui_object* menu) {
        std::vector<std::string> names;
        for (const gui_object* row : gui_menu_of(menu)->rows) names.push_back(row->name);
        return names;
    }
    static gui_object* row_named(const gui_object* menu, const std::string& name) {
        for (gui_object* row : gui_menu_of(menu)->rows)
            if (name == row->name) return row;
        return nullptr;
    }
};

TEST_F(ScreenAssemblyTest, EveryLauncherItemHasItsScreenAndKind) {
    for (int item = 0; item < LAUNCHER_ITEMS; ++item) ASSERT_NE(launcher_screen(item), nullptr) << item;
    for (int item = 0; item <= 7; ++item) EXPECT_EQ(screen_kind(launcher_screen(item)), item);
    EXPECT_EQ(screen_kind(launcher_screen(LAUNCHER_VIDEO_CAMERA)), -1);
    EXPECT_EQ(screen_kind(launcher_screen(LAUNCHER_SETUP)), -1) << "the Setup menu is no full screen";
    EXPECT_EQ(screen_kind(home_screen()), SCREEN_KIND_HOME);
    EXPECT_EQ(screen_kind(nullptr), -1);
    EXPECT_EQ(gui_context.focus, home_screen());
    EXPECT_EQ(gui_context.root, home_screen());
    EXPECT_EQ(launcher_screen(LAUNCHER_CHANNEL_INFO)->parent, home_screen());
    EXPECT_EQ(home_screen()->child, launcher_screen(LAUNCHER_SETUP));
}

// Freeing the screens leaves no thread a pointer to the Mpeg or Video camera screen.
TEST_F(ScreenAssemblyTest, FreeingTheScreensDetachesTheMediaScreens) {
    ASSERT_EQ(media_screens().mpeg, launcher_screen(LAUNCHER_MPEG));
    ASSERT_EQ(camera_screen.screen, launcher_screen(LAUNCHER_VIDEO_CAMERA));
    screen_assembly_destroy();
    EXPECT_EQ(media_screens().mpeg, nullptr);
    EXPECT_EQ(media_screens().camera, nullptr);
    EXPECT_EQ(camera_screen.screen, nullptr);
    EXPECT_EQ(camera_screen.set_present, nullptr);
    web_mpeg_view view;
    EXPECT_EQ(mpeg_web_view(&view), 0);
}

TEST_F(ScreenAssemblyTest, SelectingAnItemFocusesItsScreenAndTheSavedStartScreenFollows) {
    screen_select(LAUNCHER_SYSTEM_SCAN, 1);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SYSTEM_SCAN));
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_SYSTEM_SCAN);
    screen_select(10, 0);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SYSTEM_SCAN)) << "items above 9 do nothing";
    screen_select(LAUNCHER_SETUP, 0);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SETUP));
    EXPECT_EQ(launcher_screen(LAUNCHER_SETUP)->parent, home_screen());

    gui_set_focus(home_screen());
    EXPECT_EQ(start_screen_to_save(), -1);
    gui_object* shutdown = shutdown_window_get();
    shutdown->parent = home_screen();
    gui_set_focus(shutdown);
    EXPECT_EQ(start_screen_to_save(), -1) << "the power-off window over the home screen";
    screen_select(LAUNCHER_ECHOES, 0);
    shutdown->parent = gui_context.focus;
    gui_set_focus(shutdown);
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_ECHOES);
}

TEST_F(ScreenAssemblyTest, TheStoredStartScreenOpensUnlessItIsLearningOrUnset) {
    plans_load();
    profiles_load();
    struct start_case {
        int stored;
        int item;  // -1: the home screen
    };
    const start_case kCases[] = {{0, 0}, {6, 6}, {9, 9}, {5, -1}, {-1, -1}, {65535, -1}};
    for (const start_case& c : kCases) {
        config_record record{};
        config_defaults(&record);
        record.start_screen = c.stored;
        write_config(record);
        load_last_channel();
        gui_object* expected = c.item < 0 ? home_screen() : launcher_screen(c.item);
        EXPECT_EQ(gui_context.focus, expected) << c.stored;
        EXPECT_EQ(gui_context.root, expected) << c.stored;
    }
}

TEST_F(ScreenAssemblyTest, AFirstStartOpensTheWelcomeWindowOverTheHomeScreen) {
    first_start = 1;
    gui_context = gui_context_t{};
    create_screens();
    plans_load();
    config_record record{};
    config_defaults(&record);
    record.start_screen = 0;
    write_config(record);
    load_last_channel();
    ASSERT_NE(first_start_window(), nullptr);
    EXPECT_EQ(gui_context.focus, first_start_window());
    EXPECT_EQ(first_start_window()->parent, home_screen());
    EXPECT_EQ(gui_context.root, home_screen());
    EXPECT_EQ(config.start_screen, -1);
    first_start = 0;
}

TEST_F(ScreenAssemblyTest, TheLastPlansChannelAndScreenAreSavedAndRestored) {
    plans_load();
    profiles_load();
    config.band = BAND_TERRESTRIAL;
    config.plan = plan_index_by_name("OIRT", 0);
    plan_set_current(config.plan);
    channel_set_current(5);
    const channel_record before = current_channel;
    screen_select(LAUNCHER_CHANNEL_INFO, 0);
    save_last_channel();

    const config_record file = saved();
    EXPECT_EQ(file.start_screen, LAUNCHER_CHANNEL_INFO);
    EXPECT_STREQ(file.ter_plan_name, "OIRT");
    EXPECT_EQ(file.ter_channel, before.id);
    EXPECT_EQ(file.ter_frequency, before.frequency);

    // The next start: a new plan sorted first renumbers the list; the name finds the plan.
    write_plan("00-First", false, {{474000000}}, PLANS_DIR);
    plan_store_clear();
    channel_instances_reset();
    gui_context = gui_context_t{};
    create_screens();
    plans_load();
    load_last_channel();
    EXPECT_STREQ(plan_store.current->name, "OIRT");
    EXPECT_EQ(current_channel.frequency, before.frequency);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_CHANNEL_INFO));
}

TEST_F(ScreenAssemblyTest, AnOldWriterKeepsTheStoredPlanIndex) {
    write_plan("00-First", false, {{474000000}}, PLANS_DIR);
    plans_load();
    config_record record{};
    config_defaults(&record);
    record.band = BAND_TERRESTRIAL;
    record.plan = 1;  // the id of the second plan
    snprintf(record.ter_plan_name, sizeof record.ter_plan_name, "OIRT");
    for (const char* version : {"1.13.00001", "1.31.00006"}) {
        write_config(record, version);
        load_last_channel();
        const bool by_name = std::string(version) == "1.31.00006";
        EXPECT_EQ(config.plan, by_name ? plan_index_by_name("OIRT", 0) : 1) << version;
    }
}

TEST_F(ScreenAssemblyTest, TitleTextsFitTheirBufferWhateverTheAirBrings) {
    channel_record& c = current_channel;
    c.lock = 1;
    snprintf(c.network_name, sizeof c.network_name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    c.orbital_position = 192;
    config.band = BAND_SATELLITE;
    config.mode = MODE_FREQUENCY;
    config.sat_freq_display = SAT_DISPLAY_REAL;
    c.satellite = CHANNEL_SATELLITE;
    c.frequency = 11778000;
    gui_object* mpeg = launcher_screen(LAUNCHER_MPEG);
    // The name gives way to the 29 characters: the parentheses and the position stay.
    EXPECT_STREQ(title_text(mpeg), "11.778 GHz (ABCDEFGHIJ 19.2˚)");
    c.orbital_position = kOrbitalUnknown;
    EXPECT_STREQ(title_text(mpeg), "11.778 GHz (ABCDEFGHIJKLMNOP)");
    c.network_name[0] = '\0';
    EXPECT_STREQ(title_text(mpeg), "11.778 GHz");
    c.lock = 0;
    config.sat_freq_display = SAT_DISPLAY_IF;
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    c.polarisation = POL_HORIZONTAL;
    EXPECT_STREQ(title_text(mpeg), "2028.0 MHz UNLOCK") << "the IF of a universal LNB's low band";
    config.band = BAND_TERRESTRIAL;
    c.satellite = CHANNEL_TERRESTRIAL;
    c.frequency = 474000000;
    EXPECT_STREQ(title_text(mpeg), "474.00 MHz UNLOCK");
    config.mode = MODE_CHANNEL;
    snprintf(c.name, sizeof c.name, "CH21");
    EXPECT_STREQ(title_text(mpeg), "CH21 UNLOCK");

    config.span = 3;
    EXPECT_STREQ(title_text(launcher_screen(LAUNCHER_SPECTRUM)), "Span:50MHz");
    EXPECT_EQ(title_text(home_screen()), nullptr);
    EXPECT_EQ(title_text(launcher_screen(LAUNCHER_VIDEO_CAMERA)), nullptr);

    write_plan("KuBoth", true, {{10800000, 0}, {10900000, 1}});
    load_plans();
    config.band = BAND_SATELLITE;
    plan_set_current(plan_index_by_name("KuBoth", 1));
    config.pol_filter = POL_HORIZONTAL;
    EXPECT_STREQ(title_text(launcher_screen(LAUNCHER_CHANNEL_INFO)), "KuBoth-HL");
    config.pol_filter = POL_FILTER_ALL;
    EXPECT_STREQ(title_text(launcher_screen(LAUNCHER_SYSTEM_SCAN)), "KuBoth");
}

TEST_F(ScreenAssemblyTest, TheConstellationAndEchoesTitlesShowTheLockedSignal) {
    channel_record& c = current_channel;
    gui_object* constellation = launcher_screen(LAUNCHER_CONSTELLATION);
    gui_object* echoes = launcher_screen(LAUNCHER_ECHOES);
    c.lock = 0;
    EXPECT_STREQ(title_text(constellation), "UNLOCK");
    EXPECT_STREQ(title_text(echoes), "UNLOCK");
    c.lock = 1;
    c.constellation = CONSTELLATION_QPSK;
    c.symbol_rate = 27500;
    EXPECT_STREQ(title_text(constellation), "QPSK 27500");
    c.symbol_rate = 1;  // DVB-T and DVB-T2 carry no symbol rate
    EXPECT_STREQ(title_text(constellation), "QPSK");
    c.symbol_rate = 27500;
    EXPECT_STREQ(title_text(constellation), "QPSK 27500");
    c.symbol_rate = 0;  // ISDB-T sets neither figure: no other channel's stays in the title
    EXPECT_STREQ(title_text(constellation), "");
    c.symbol_rate = 1;
    c.constellation = CONSTELLATION_UNKNOWN;
    EXPECT_STREQ(title_text(constellation), "");
    c.standard = STANDARD_DVB_T;
    c.fft_mode = 3;
    c.guard_interval = 3;
    c.cell_id = 5;
    EXPECT_STREQ(title_text(echoes), "8K,1/4,cID 5");
    c.standard = STANDARD_ISDB_T;
    c.fft_mode = 2;
    c.guard_interval = 1;
    EXPECT_STREQ(title_text(echoes), "4K,1/16");
    c.fft_mode = 9;  // a code without a name
    EXPECT_STREQ(title_text(echoes), ",1/16");
}

TEST_F(ScreenAssemblyTest, ALongOkOpensTheDatalogOfTheScreenThatSavesOne) {
    plans_load();
    gui_object* spectrum = launcher_screen(LAUNCHER_SPECTRUM);
    screen_select(LAUNCHER_SPECTRUM, 0);
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_OK_LONG), 0);
    gui_object* window = gui_context.focus;
    ASSERT_NE(window, spectrum);
    const auto* log = gui_record_of<gui_log_dialog_record>(window, GUI_TYPE_WINDOW);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->type, LOG_SPECTRUM);
    EXPECT_EQ(window->parent, spectrum);
    EXPECT_EQ(log->payload->channel, &current_channel);

    screen_select(LAUNCHER_SATELLITE_TEST, 0);
    const std::string said = captured_stdout(
        [] { EXPECT_EQ(screen_log_dialog(launcher_screen(LAUNCHER_SATELLITE_TEST)), nullptr); });
    EXPECT_NE(said.find("TODO: not implemented"), std::string::npos);
}

TEST_F(ScreenAssemblyTest, TheRemoteSaveWritesTheFocusedScreensDatalog) {
    plans_load();
    EXPECT_EQ(screen_log_save("RLOG", 0), 0) << "the home screen saves none";
    screen_select(LAUNCHER_CHANNEL_INFO, 0);
    EXPECT_EQ(screen_log_save("RLOG", 0), 1);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(real(kLogFolder))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("RLOG_", 0) == 0 && entry.path().extension() == ".log") ++found;
    }
    EXPECT_EQ(found, 1);
    EXPECT_NE(read_text("/media/data/logs/files").find("RLOG_"), std::string::npos);
}

TEST_F(ScreenAssemblyTest, TheMeasurementScreensStepTheTuningAndGoBackHome) {
    config.band = BAND_TERRESTRIAL;
    config.mode = MODE_FREQUENCY;
    current_channel.frequency = 474000000;
    gui_object* info = launcher_screen(LAUNCHER_CHANNEL_INFO);
    screen_select(LAUNCHER_CHANNEL_INFO, 0);
    gui_send_key(info, GUI_KEY_RIGHT);
    EXPECT_EQ(config.ter_frequency, 474050000u);
    gui_send_key(info, GUI_KEY_LEFT);
    gui_send_key(info, GUI_KEY_LEFT);
    EXPECT_EQ(config.ter_frequency, 473950000u);
    const uint32_t before = config.ter_frequency;
    gui_send_key(launcher_screen(LAUNCHER_SYSTEM_SCAN), GUI_KEY_RIGHT);
    EXPECT_EQ(config.ter_frequency, before) << "the scan moves its selection, not the tuning";
    gui_send_key(info, GUI_KEY_BACK);
    EXPECT_EQ(gui_context.focus, home_screen());
}

TEST_F(ScreenAssemblyTest, TheMainSetupMenuHoldsItsOwnEntriesInOrder) {
    const std::vector<std::string> kRows = {"Restore Powering",    "Time and Date", "Energy",
                                            "USB Storage",         "VNC server",    "Update firmware",
                                            "Reset configuration", "About SW",      "About HW"};
    EXPECT_EQ(row_names(launcher_screen(LAUNCHER_SETUP)), kRows);
    const gui_object* energy = row_named(launcher_screen(LAUNCHER_SETUP), "Energy");
    EXPECT_EQ(row_names(energy), (std::vector<std::string>{"Auto suspension", "Auto shutdown"}));

    factory_mode = 1;
    gui_context = gui_context_t{};
    create_screens();
    EXPECT_EQ(row_names(launcher_screen(LAUNCHER_SETUP)).back(), "Manufacturer reset");
    factory_mode = 0;
}

TEST_F(ScreenAssemblyTest, ResetConfigurationChangesOnlyTheRecordInMemory) {
    config.volume = 9;
    config.units = UNITS_DBM;
    gui_object* reset = row_named(launcher_screen(LAUNCHER_SETUP), "Reset configuration");
    ASSERT_NE(reset, nullptr);
    gui_send_key(reset, GUI_KEY_OK);
    config_record defaults{};
    config_defaults(&defaults);
    EXPECT_EQ(config.volume, defaults.volume);
    EXPECT_EQ(config.units, defaults.units);
    EXPECT_FALSE(fs::exists(real(kConfigPath))) << "saved only at the next save";
}

TEST_F(ScreenAssemblyTest, TheAboutRowsShowTheVersionsAndTheUnit) {
    EXPECT_STREQ(about_sw_value(0), kProgramVersion);
    EXPECT_STREQ(about_hw_value(0), "- - -") << "an unset model reference";
    EXPECT_STREQ(about_hw_value(1), "No serial");
    EXPECT_TRUE(std::regex_match(about_hw_value(2), std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
        << about_hw_value(2);
    EXPECT_TRUE(std::regex_match(about_hw_value(3), std::regex(R"(-?\d+,-?\d+,-?\d+,...)")))
        << about_hw_value(3);
}

TEST_F(ScreenAssemblyTest, TheDateAndTimeEntriesSetTheClockAndTheRtc) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm local {};
    local.tm_year = 127;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    const std::string said = captured_stdout([&] { EXPECT_EQ(clock_set_local(local), 0); });
    EXPECT_NE(said.find("Cambiada la hora a 03/04/27 05:06"), std::string::npos) << said;
    timeval now{};
    plat_wall_time(&now);
    EXPECT_NEAR(static_cast<double>(now.tv_sec), 1804136760.0, 5.0);
}

}  // namespace

// The same from a bench root with the factory stores and the shared controls.
namespace {

class ScreenAssemblyDisplayTest : public AssembledScreensTest {
  protected:
    void SetUp() override {
        AssembledScreensTest::SetUp();
        config.band = BAND_TERRESTRIAL;
        config.plan = 0;
        plan_set_current(0);
        start_screen_restore(-1);
    }
};

TEST_F(ScreenAssemblyDisplayTest, EveryItemHasItsScreenAndItsKind) {
    const int kinds[LAUNCHER_ITEMS] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -1};
    for (int item = 0; item < LAUNCHER_ITEMS; ++item) {
        gui_object* target = launcher_screen(item);
        ASSERT_NE(target, nullptr) << item;
        EXPECT_EQ(target->parent, home_screen()) << item;
        EXPECT_EQ(screen_kind(target), kinds[item]) << item;
        EXPECT_EQ(launcher_items[item].enabled, 1) << item;
    }
    EXPECT_EQ(launcher_screen(LAUNCHER_SETUP)->type, GUI_TYPE_MENU);
    EXPECT_EQ(home_screen()->child, launcher_screen(LAUNCHER_SETUP));
    EXPECT_EQ(screen_kind(home_screen()), 10);
    EXPECT_EQ(screen_kind(nullptr), -1);
    EXPECT_EQ(refresh_slow_screen, launcher_screen(LAUNCHER_CHANNEL_INFO));
    EXPECT_NE(channel_info_of(launcher_screen(LAUNCHER_CHANNEL_INFO)), nullptr);
    // The Learning Plan screen has no menu of its own; Spectrum has its "Setup".
    EXPECT_EQ(launcher_screen(LAUNCHER_LEARNING_PLAN)->child, nullptr);
    EXPECT_NE(launcher_screen(LAUNCHER_SPECTRUM)->child, nullptr);
}

TEST_F(ScreenAssemblyDisplayTest, ScreensAreSelectedByItemAndTheStartScreenIsRestoredAndSaved) {
    screen_select(LAUNCHER_SPECTRUM, 0);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SPECTRUM));
    EXPECT_EQ(gui_launcher_get_selected(home_screen()), LAUNCHER_SPECTRUM);
    screen_select(10, 1);  // above 9: nothing
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_SPECTRUM));
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_SPECTRUM);

    start_screen_restore(LAUNCHER_CONSTELLATION);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_CONSTELLATION));
    EXPECT_EQ(gui_context.root, launcher_screen(LAUNCHER_CONSTELLATION));
    EXPECT_EQ(start_screen_to_save(), LAUNCHER_CONSTELLATION);
    start_screen_restore(-1);
    EXPECT_EQ(gui_context.focus, home_screen());
    EXPECT_EQ(gui_context.root, home_screen());
    EXPECT_EQ(start_screen_to_save(), -1);
    // The power-off window over the home screen still saves the home screen.
    gui_object* shutdown = shutdown_window_get();
    gui_object_set_parent(shutdown, home_screen());
    gui_context.focus = shutdown;
    EXPECT_EQ(start_screen_to_save(), -1);
}

TEST_F(ScreenAssemblyDisplayTest, TheStoredProfileIdAndStartScreenAreRestored) {
    config_record stored{};
    config_defaults(&stored);
    stored.qprofile = 8;  // the id of "Standard", the last of four profiles
    stored.start_screen = LAUNCHER_CHANNEL_INFO;
    ASSERT_EQ(config_save(&stored), 1);
    load_last_channel();
    ASSERT_NE(profile_store.active, nullptr);
    EXPECT_STREQ(profile_store.active->names[0], "Standard");
    EXPECT_EQ(config.qprofile, profile_store.active_index);
    EXPECT_EQ(gui_context.focus, launcher_screen(LAUNCHER_CHANNEL_INFO));
    EXPECT_EQ(gui_context.root, launcher_screen(LAUNCHER_CHANNEL_INFO));
}

TEST_F(ScreenAssemblyDisplayTest, TheTitleShowsThePlanWithThePolarisationOfASatellitePlan) {
    gui_object* info = launcher_screen(LAUNCHER_CHANNEL_INFO);
    EXPECT_STREQ(title_text(info), "CCIR");
    config.band = BAND_SATELLITE;
    config.sat_plan = plan_index_by_name("Astra19", 1);
    plan_set_current(config.sat_plan);
    config.pol_filter = POL_FILTER_ALL;
    EXPECT_STREQ(title_text(info), "Astra19");
    config.pol_filter = POL_HORIZONTAL;
    EXPECT_STREQ(title_text(info), "Astra19-HL");
    // Mpeg shows the tuning and the lock; the Video camera screen has no title text.
    config.mode = MODE_CHANNEL;
    current_channel.lock = 0;
    EXPECT_EQ(std::string(title_text(launcher_screen(LAUNCHER_MPEG))),
              std::string(current_channel.name) + " UNLOCK");
    EXPECT_EQ(title_text(launcher_screen(LAUNCHER_VIDEO_CAMERA)), nullptr);
    config.span = 3;
    EXPECT_STREQ(title_text(launcher_screen(LAUNCHER_SPECTRUM)), "Span:50MHz");
}

TEST_F(ScreenAssemblyDisplayTest, LongOkOnChannelInfoOpensTheSavingLogWindowAndTheSatelliteTestNone) {
    gui_object* info = launcher_screen(LAUNCHER_CHANNEL_INFO);
    gui_context.focus = info;
    gui_object* window = screen_log_dialog(info);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->type, GUI_TYPE_WINDOW);
    // From its "Setup" menu the same window comes through "Save datalog".
    gui_context.focus = info->child;
    info->child->parent = info;
    gui_object* again = screen_log_dialog(info->child);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(screen_log_dialog(launcher_screen(LAUNCHER_SATELLITE_TEST)), nullptr);
}

}  // namespace
