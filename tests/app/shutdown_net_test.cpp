// The whole life of the program in a child process: start-up, a held power button on the test
// clock, the shutdown with the threads stopped in their order, and the board going off.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/startup.h"
#include "app/supervisor.h"
#include "bench/seam/bench.h"
#include "core/gui_lock.h"
#include "core/key_mailbox.h"
#include "core/threads.h"
#include "gui/gui.h"
#include "tests/support/bench_root.h"

namespace {

// The key pad's part: the power button held, 100 ms of test clock per key, each key taken by the
// supervisor before the next (however slowly the program started), until it asks for the
// power-off; then released, again whenever the release was taken.
void hold_power_button() {
    const auto taken_or_off = [] { return key_mailbox == -1 || flag_get(power_button_request) != 0; };
    while (flag_get(power_button_request) == 0) {
        key_mailbox_deliver(GUI_KEY_POWER);
        wait_until(taken_or_off);
        bench_clock_advance_us(100000);
    }
    for (;;) {
        key_mailbox_deliver(GUI_KEY_POWER_RELEASED);
        wait_until([] { return key_mailbox == -1; });
    }
}

class ShutdownTest : public BenchRootTest {};

TEST_F(ShutdownTest, HeldPowerButtonStopsTheThreadsInOrderAndSwitchesTheBoardOff) {
    const std::string out_path = real("/tmp/qv7.out");
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!freopen(out_path.c_str(), "w", stdout)) _exit(100);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        bench_clock_set_virtual(true, true);  // the GUI thread and the test move the clock
        std::thread(hold_power_button).detach();
        char name[] = "QV7";
        char* argv[] = {name, nullptr};
        qv7_main(1, argv);
        _exit(101);  // never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kBenchPowerOffStatus);
    EXPECT_LT(took, std::chrono::seconds(10));

    const std::string out = read_text("/tmp/qv7.out");
    // The countdown runs past 2 s (more than 20 tenths) before the power-off.
    int highest = -1;
    size_t at = std::string::npos;
    for (size_t p = out.find("Shutdown timer = "); p != std::string::npos;
         p = out.find("Shutdown timer = ", p + 1)) {
        highest = std::max(highest, atoi(out.c_str() + p + 17));
        at = p;
    }
    ASSERT_GT(highest, 20) << out;
    // Each stop line in its order; another thread (the demodulator's firmware load, say) may print
    // between a stop's announcement and its "OK".
    for (const std::string step :
         {"Apagado por botón", "Botón soltado", "qv7_keypad_stop: cancelling thread ... |OK",
          "qv7_monitor_stop: waiting for thread ...|OK", "qv7_spectrum_stop: cancelling thread ...|OK",
          "qv7_events_stop: cancelling thread ...|OK", "qv7_sound_stop: cancelling thread ...|OK",
          "qv7_constellation_stop: cancelling thread ...|OK"}) {
        const size_t bar = step.find('|');
        for (const std::string& part : {step.substr(0, bar), bar == std::string::npos ? "" : step.substr(bar + 1)}) {
            if (part.empty()) continue;
            size_t next = out.find(part, at);
            ASSERT_NE(next, std::string::npos) << step << "\n" << out;
            at = next + part.size();
        }
    }
    EXPECT_EQ(out.find("Force kill"), std::string::npos);

    const auto stubs = bench_log_lines("stubs.log");
    ASSERT_GE(stubs.size(), 3u);
    EXPECT_EQ(stubs[0], "fix_vt ");
    EXPECT_EQ(stubs[1].rfind("fsck.fat -a ", 0), 0u);
    EXPECT_EQ(stubs[2], "save-rtc.sh ");
    EXPECT_EQ(bench_log_lines("watchdog.log").front(), "timeout 5");
    // The power microcontroller obeys the switch-off before the watchdog would reset the board.
    EXPECT_EQ(bench_log_lines("power.log").back(), "off power microcontroller switch-off");
    // The root file system went back to read-only after the clock was saved.
    const auto mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_EQ(mounts[mounts.size() - 2], "remount / rw 0");
    EXPECT_EQ(mounts.back(), "remount / ro 0");
}

}  // namespace
