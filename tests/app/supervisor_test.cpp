// The supervisor loop driven from outside on the test clock: keys through the mailbox, the dark
// screen, the timers, the power button, alerts, notices and remote mode.
#include "app/supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/startup_windows.h"
#include "bench/seam/bench.h"
#include "core/backlight.h"
#include "core/config.h"
#include "core/events.h"
#include "core/gui_lock.h"
#include "core/key_mailbox.h"
#include "core/threads.h"
#include "gui/gui.h"
#include "remote/monitor_codes.h"
#include "tests/support/bench_root.h"

namespace {

std::vector<int> g_keys;  // keys that reached the screen
int screen_key(gui_object* object, int key) {
    object->dirty = 1;
    g_keys.push_back(key);
    return 0;
}
int deaf_key(gui_object*, int) {
    return -1;
}  // ignores BACK and everything else

class SupervisorTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        gui_context = gui_context_t{};
        screen = gui_object_create("screen", GUI_TYPE_SCREEN, nullptr);
        gui_object_set_key(screen, screen_key);
        gui_context.root = gui_context.focus = screen;
        g_keys.clear();
        for (int* flag : {&screen_off, &key_wakes_only, &measure_pause, &remote_mode, &power_button_request,
                          &restart_request, &factory_reset_request, &alert_lnb_supply_off, &factory_mode,
                          &power_off_pending})
            *flag = 0;
        for (auto* flag : {&events_record.low_battery, &events_record.empty_battery,
                           &events_record.wrong_supply, &events_record.lnb_short_circuit,
                           &events_record.lnb_over_current, &events_record.external_voltage})
            flag->store(0);
        config.autosuspend = config.autopoweroff = 0;
        // The loop starts with the backlight lit, as the hardware start leaves it (a backlight that
        // an earlier test darkened is not written again when the loop darkens it).
        backlight_reset();
        backlight_on();
        key_mailbox = -1;
        supervisor_set_idle_wait(1);
        supervisor_init();
    }
    void TearDown() override {
        gui_context = gui_context_t{};
        gui_object_destroy(screen);
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    // One pass, after ms of test clock; the exit (the GUI mutex is given back on an exit).
    int pass(uint64_t ms = 0, int key = -1) {
        bench_clock_advance_us(ms * 1000);
        if (key != -1) key_mailbox = key;
        int exit = supervisor_pass();
        if (exit != SUPERVISOR_CONTINUE) gui_unlock();
        return exit;
    }
    gui_object* screen = nullptr;
};

TEST_F(SupervisorTest, KeyReachesTheFocusAndEmptiesTheMailbox) {
    EXPECT_EQ(pass(0, GUI_KEY_OK), SUPERVISOR_CONTINUE);
    EXPECT_EQ(g_keys, std::vector<int>{GUI_KEY_OK});
    EXPECT_EQ(key_mailbox, -1);
    EXPECT_EQ(screen->dirty, 0);  // drawn in the pass
}

TEST_F(SupervisorTest, ScreenGoesDarkAfterAutosuspendAndTheNextKeyOnlyLightsIt) {
    config.autosuspend = 5;
    pass(300000);
    EXPECT_EQ(screen_off, 0);  // strictly more than 5 minutes
    pass(1);
    EXPECT_EQ(screen_off, 1);
    EXPECT_EQ(key_wakes_only, 1);
    pass(10, GUI_KEY_OK);
    EXPECT_TRUE(g_keys.empty());  // swallowed
    EXPECT_EQ(screen_off, 0);
    pass(10, GUI_KEY_DOWN);
    EXPECT_EQ(g_keys, std::vector<int>{GUI_KEY_DOWN});
}

TEST_F(SupervisorTest, InRemoteModeTheBacklightGoesOffButTheScreenIsNotMarkedDark) {
    config.autosuspend = 5;
    remote_mode = REMOTE_HOME;
    pass(300001);
    EXPECT_EQ(screen_off, 0);
    EXPECT_EQ(key_wakes_only, 1);
    EXPECT_EQ(measure_pause, 1);
}

TEST_F(SupervisorTest, ShortPowerPressOpensTheWindowAndTheReleaseClosesItAndReachesTheScreen) {
    testing::internal::CaptureStdout();
    pass(0, GUI_KEY_POWER);
    EXPECT_EQ(gui_context.focus, shutdown_window_get());
    pass(500, GUI_KEY_POWER);
    pass(500, GUI_KEY_POWER_RELEASED);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Reset shutdown timer\nShutdown timer = 0\n"), std::string::npos);
    EXPECT_NE(out.find("Shutdown timer = 5\n"), std::string::npos);
    EXPECT_NE(out.find("GUI_EVENT_QUIT_ABORT\n"), std::string::npos);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(g_keys, std::vector<int>{GUI_KEY_POWER_RELEASED});
    EXPECT_EQ(power_button_request, 0);
}

TEST_F(SupervisorTest, HeldPowerButtonPowersOffAfterTheRelease) {
    testing::internal::CaptureStdout();
    int exit = SUPERVISOR_CONTINUE;
    for (int i = 0; i < 21 && exit == SUPERVISOR_CONTINUE; ++i) exit = pass(i ? 100 : 0, GUI_KEY_POWER);
    EXPECT_EQ(exit, SUPERVISOR_CONTINUE);  // 2.0 s is not more than 2.0 s
    // The key pad delivers the release while the loop waits for it: once the loop has switched the
    // backlight off, which it does as it begins to wait.
    const size_t backlight_writes = bench_log_lines("backlight.log").size();
    std::thread keypad([&] {
        EXPECT_TRUE(wait_until([&] { return bench_log_lines("backlight.log").size() > backlight_writes; }));
        key_mailbox_deliver(GUI_KEY_POWER_RELEASED);
    });
    exit = pass(100, GUI_KEY_POWER);
    keypad.join();
    EXPECT_EQ(exit, SUPERVISOR_POWER_OFF);
    EXPECT_EQ(power_button_request, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Shutdown timer = 21\n"), std::string::npos);
    EXPECT_NE(out.find("Apagado por botón\nEsperando a que suelte el botón\nBotón soltado\n"),
              std::string::npos);
}

// The power button comes before every remote request: while its window counts, a restart raised
// meanwhile waits (and is taken once a short press is released); once the power-off is chosen, the
// meter powers off whatever was raised.
TEST_F(SupervisorTest, WhileThePowerButtonCountsARestartWaitsAndAChosenPowerOffDropsIt) {
    EXPECT_EQ(pass(0, GUI_KEY_POWER), SUPERVISOR_CONTINUE);
    EXPECT_EQ(power_off_pending, 1);
    restart_request = 1;
    EXPECT_EQ(pass(500, GUI_KEY_POWER), SUPERVISOR_CONTINUE);
    EXPECT_EQ(pass(500, GUI_KEY_POWER_RELEASED), SUPERVISOR_RESTART) << "the window closed";
    EXPECT_EQ(power_off_pending, 0);

    restart_request = 0;
    int exit = SUPERVISOR_CONTINUE;
    for (int i = 0; i < 21 && exit == SUPERVISOR_CONTINUE; ++i) {
        exit = pass(i ? 100 : 0, GUI_KEY_POWER);
        if (i == 15) restart_request = 1;
    }
    EXPECT_EQ(exit, SUPERVISOR_CONTINUE);
    std::thread keypad([&] {
        EXPECT_TRUE(wait_until([] { return flag_get(power_button_request) == 1; }));
        key_mailbox_deliver(GUI_KEY_POWER_RELEASED);
    });
    EXPECT_EQ(pass(100, GUI_KEY_POWER), SUPERVISOR_POWER_OFF);
    keypad.join();
    EXPECT_EQ(power_off_pending, 1) << "the remote side refuses restarts from now on";
}

TEST_F(SupervisorTest, PowerOffWaitsForTheReleaseAtMostFiveSeconds) {
    power_button_request = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pass(), SUPERVISOR_POWER_OFF);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Botón no soltado: apagando\n"), std::string::npos);
}

TEST_F(SupervisorTest, AutomaticPowerOffAfterItsWindowUnlessAKeyArrives) {
    config.autopoweroff = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pass(60001), SUPERVISOR_CONTINUE);  // beep, window, 2 s wait
    EXPECT_EQ(gui_context.focus, shutdown_window_get());
    EXPECT_EQ(pass(1000), SUPERVISOR_CONTINUE);
    pass(500, GUI_KEY_UP);  // a key cancels the countdown and closes the window
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(pass(60001), SUPERVISOR_CONTINUE);
    EXPECT_EQ(pass(2000), SUPERVISOR_CONTINUE);
    EXPECT_EQ(pass(101), SUPERVISOR_POWER_OFF);  // more than 2.0 s after the wait
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Iniciando autoapagado\n"), std::string::npos);
    EXPECT_NE(out.find("Cancelando autoapagado\n"), std::string::npos);
}

TEST_F(SupervisorTest, FaultAlertShowsTwoSecondsThenPausesFiveWhileTheFaultLasts) {
    events_record.lnb_short_circuit = 1;
    pass(5000);
    EXPECT_EQ(gui_context.overlay, nullptr);  // not in the first 5 s
    pass(1);
    gui_object* alert = gui_context.overlay;
    ASSERT_NE(alert, nullptr);
    pass(1999);
    EXPECT_EQ(gui_context.overlay, alert);
    pass(1);
    EXPECT_EQ(gui_context.overlay, nullptr);  // shown for more than 2 s
    pass(4999);
    EXPECT_EQ(gui_context.overlay, nullptr);
    pass(1);
    EXPECT_EQ(gui_context.overlay, alert);  // back after the 5-s gap
    events_record.lnb_short_circuit = 0;
    pass(1);
    EXPECT_EQ(gui_context.overlay, nullptr);
}

TEST_F(SupervisorTest, NoticeStaysUntilAKeyThatDoesNotReachTheScreen) {
    alert_lnb_supply_off = 1;
    pass();
    ASSERT_NE(gui_context.overlay, nullptr);
    pass(60000);
    EXPECT_NE(gui_context.overlay, nullptr);
    pass(0, GUI_KEY_OK);
    EXPECT_EQ(gui_context.overlay, nullptr);
    EXPECT_EQ(alert_lnb_supply_off, 0);
    EXPECT_TRUE(g_keys.empty());
}

TEST_F(SupervisorTest, RemoteModeDropsEveryKeyButBackAndEscapesADeafPopup) {
    gui_object* popup = gui_object_create("popup", GUI_TYPE_POPUP, nullptr);
    gui_object_set_key(popup, deaf_key);
    gui_context.focus = popup;
    remote_mode = 3;
    pass(0, GUI_KEY_OK);
    EXPECT_EQ(gui_context.focus, screen);  // bounded BACKs, then the root
    EXPECT_NE(gui_context.overlay, nullptr);
    EXPECT_TRUE(g_keys.empty());
    pass(0, GUI_KEY_BACK);
    EXPECT_EQ(remote_mode, 0);
    EXPECT_EQ(gui_context.overlay, nullptr);
    EXPECT_TRUE(g_keys.empty());  // BACK only ended remote mode
    gui_object_destroy(popup);
}

TEST_F(SupervisorTest, TheMeasurementsPauseOnlyWhileRemoteModeShowsTheHomeScreen) {
    // The remote side moves from the home screen to a screen of its choice, or back; the threads
    // measure again as soon as a screen other than the home one is shown.
    struct step {
        int mode, pause;
    } steps[] = {{255, 1}, {1, 0}, {255, 1}, {7, 0}, {255, 1}, {255, 1}, {0, 0}};
    for (const step& s : steps) {
        SCOPED_TRACE("remote mode " + std::to_string(s.mode));
        remote_mode = s.mode;
        pass();
        EXPECT_EQ(measure_pause, s.pause);
    }
}

TEST_F(SupervisorTest, ExitRequestsEndTheLoop) {
    restart_request = 1;
    EXPECT_EQ(pass(), SUPERVISOR_RESTART);
    restart_request = 0;
    factory_reset_request = 1;
    EXPECT_EQ(pass(), SUPERVISOR_POWER_OFF);
    factory_reset_request = 0;
    events_record.empty_battery = 1;
    EXPECT_EQ(pass(), SUPERVISOR_CONTINUE);
    EXPECT_EQ(pass(20000), SUPERVISOR_CONTINUE);
    EXPECT_EQ(pass(1), SUPERVISOR_POWER_OFF);
}

}  // namespace
