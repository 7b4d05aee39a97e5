// Test fixture: QV7 itself, run as a child process on the test's bench root (SDL's dummy display,
// or an X server the test starts), its console in ROOT/tmp/qv7.out. The child and the X server are
// killed when the fixture ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/bench_root.h"
#include "tests/support/screen_reader.h"

// The test clock: a test whose fixture sets test_clock_ before it starts QV7 runs the meter on the
// test clock of a whole program (QV7_TEST_CLOCK=skip, bench/seam/bench.h): the meter's timers and
// passes last what the Parts say in its own time, which skips ahead whenever the meter only waits.
// Such a test waits in the meter's time where it waits for the meter's passes (meter_sleep,
// meter_now) and in real time for events (wait_until, showing), whose bounds stay real.
class QV7ProcessTest : public BenchRootTest {
  protected:
    void TearDown() override;
    // Starts build/bin/QV7 on this root: headless, or on the X display given (":N"). Its console
    // goes to console_fd_ when a test set one, else to ROOT/tmp/qv7.out.
    void start_qv7(const std::string& display = "");
    // The exit status of QV7 (128 + N for signal N) within the given time; -1 while it still runs.
    int wait_exit(int seconds);
    // Waits until QV7's remote service answers (its start has reached the worker threads); false
    // when QV7 ended first or the wait's bound passed.
    bool wait_answering();
    // Ends QV7 with a remote quit (CMD_QUIT); its exit status.
    int quit_qv7();
    // Sends a signal to the running QV7 (never to another process: false when none runs).
    bool signal_qv7(int signal);
    // True once every worker thread of QV7 runs (the last one started is qv7_mpeg), within the time.
    bool wait_running(int seconds);
    // Starts QV7 headless and waits until the bench answers and the named screen is shown.
    void start_qv7_showing(const std::string& name);
    // Presses keys on the running QV7 through qv7-bench (names such as "OK" or "DOWN DOWN").
    void keys(const std::string& names);
    // The screen as the running QV7 shows it.
    shown_screen screen() { return read_screen(root_); }
    // Waits until the shown screen is the named one.
    bool showing(const std::string& name);
    // Opens a launcher item of the home screen, shown, with UP and DOWN, then OK; fails the test
    // unless the named screen follows.
    void open_home_item(int item, const std::string& name);
    // Waits for a screen that satisfies a condition; the last one read.
    shown_screen showing(const std::function<bool(const shown_screen&)>& condition, int ms = kEventWaitMs) {
        return read_screen_when(root_, condition, ms);
    }
    // The same within ms of the meter's time: for a wait on the meter's own cycles (its bound is a
    // number of them), which on the test clock ends as soon as the meter has run them.
    shown_screen showing_in_meter_time(const std::function<bool(const shown_screen&)>& condition, int ms);
    // Starts Xvfb on a display of its choosing in this network namespace (its abstract socket only:
    // nothing is written under /tmp); the display name (":N"), or "" when it did not come up.
    std::string start_x_server();
    // Kills the X server at once, as a crash would.
    void kill_x_server();

    // The meter's clock: the real monotonic clock plus what its test clock has skipped (the real
    // clock itself when the meter runs on it, or none runs).
    std::chrono::steady_clock::time_point meter_now() const;
    // Waits until the meter's clock has moved on by ms: never longer than ms of real time.
    void meter_sleep(int ms) const;

    pid_t pid_ = -1;
    pid_t x_pid_ = -1;
    int console_fd_ = -1;
    bool test_clock_ = false;
};
