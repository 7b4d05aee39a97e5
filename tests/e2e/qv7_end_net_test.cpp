// The ends of QV7 on the bench that are not a power-off: SIGINT, SIGTERM, SIGHUP (also while it
// starts), the window's close button and a lost display connection each end it as a remote quit
// does: the configuration saved, every worker thread stopped and joined, status 0. A console that
// went away (a pipe whose reader ended) costs its lines, never the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "tests/support/qv7_process.h"

// Last: its macros (None, Bool, Status) would change the test framework's headers.
#include <X11/Xlib.h>

namespace {

constexpr int kGenerousSeconds = 60;

class QV7EndTest : public QV7ProcessTest {
  protected:
    // Once QV7 runs, its stored configuration is removed, so that only the end can write it again.
    void start_and_forget_the_configuration(const std::string& display = "") {
        start_qv7(display);
        ASSERT_TRUE(wait_running(kGenerousSeconds));
        ::unlink(real("/etc/QV7/config").c_str());
    }
    // Status 0 and the configuration saved.
    void expect_saved_and_status_0() {
        EXPECT_EQ(wait_exit(kGenerousSeconds), 0);
        struct stat st {};
        EXPECT_EQ(stat(real("/etc/QV7/config").c_str(), &st), 0) << "the configuration was not saved";
    }
    // The end of a remote quit: status 0, the configuration saved, every thread stopped in time.
    void expect_ended_as_a_remote_quit() {
        expect_saved_and_status_0();
        const std::string out = read_text("/tmp/qv7.out");
        // A thread still busy when the end comes (the demodulator's firmware loads in the first
        // moments) may print between a stop's words and its "OK": a thread stopped in time is one
        // whose stop began and did not report it was not responding.
        for (const char* line :
             {"Apagado remoto\n", "Guardando configuración en /etc/QV7/config",
              "qv7_keypad_stop: cancelling thread ... ", "qv7_sound_stop: cancelling thread ...",
              "qv7_constellation_stop: cancelling thread ..."})
            EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
        EXPECT_EQ(out.find("not responding"), std::string::npos) << out;
    }
};

TEST_F(QV7EndTest, SigintSigtermAndSighupEndItAsARemoteQuit) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        start_and_forget_the_configuration();
        ASSERT_TRUE(signal_qv7(signal));
        expect_ended_as_a_remote_quit();
    }
}

// A signal while QV7 still starts (its control socket served, its key pad not yet) is kept until
// the supervisor loop runs, which then ends the program as a remote quit does.
TEST_F(QV7EndTest, ASignalWhileItStartsEndsItAsARemoteQuitOnceItRuns) {
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ::unlink(real("/etc/QV7/config").c_str());
        start_qv7();
        std::string reply;
        ASSERT_TRUE(
            wait_until([&] { return bench_control_request(root_, "ping", &reply) >= 0; }, kEventWaitMs));
        ASSERT_TRUE(signal_qv7(signal));
        EXPECT_NE(reply.find("starting"), std::string::npos) << "QV7 was up before the signal: " << reply;
        expect_ended_as_a_remote_quit();
    }
}

// Its console a pipe whose reader has gone: the lines are lost, the program runs on, and its end
// is a remote quit's all the same.
TEST_F(QV7EndTest, AConsoleThatWentAwayNeverEndsIt) {
    int console[2];
    ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
    console_fd_ = console[1];
    start_qv7();
    ::close(console[1]);
    console_fd_ = -1;
    ASSERT_TRUE(wait_running(kGenerousSeconds));
    ::unlink(real("/etc/QV7/config").c_str());
    ::close(console[0]);
    // A few screens' worth of console lines into the closed pipe.
    std::string reply;
    ASSERT_EQ(bench_control_request(root_, "key DOWN DOWN UP UP", &reply), 0) << reply;
    ASSERT_EQ(wait_exit(1), -1) << "QV7 ended when its console went away";
    ASSERT_TRUE(signal_qv7(SIGTERM));
    expect_saved_and_status_0();
}

// Asks every top-level window that takes WM_DELETE_WINDOW to close, as a window manager does for
// the close button; false while there is none yet.
bool press_close_buttons(Display* display) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    bool pressed = false;
    for (unsigned i = 0; i < count; ++i) {
        Atom* atoms = nullptr;
        int n = 0;
        if (!XGetWMProtocols(display, children[i], &atoms, &n)) continue;
        for (int a = 0; a < n; ++a) {
            if (atoms[a] != delete_window) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            pressed = XSendEvent(display, children[i], False, NoEventMask, &event) != 0 || pressed;
        }
        XFree(atoms);
    }
    if (children) XFree(children);
    XFlush(display);
    return pressed;
}

TEST_F(QV7EndTest, TheWindowsCloseButtonEndsItAsARemoteQuit) {
    const std::string display = start_x_server();
    ASSERT_FALSE(display.empty()) << read_text("/tmp/xvfb.out");
    start_and_forget_the_configuration(display);
    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    bool pressed = false;
    for (int i = 0; i < kGenerousSeconds * 10 && !pressed; ++i) {
        pressed = press_close_buttons(connection);
        if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(connection);
    ASSERT_TRUE(pressed) << "no window of QV7 on " << display;
    expect_ended_as_a_remote_quit();
}

TEST_F(QV7EndTest, ALostDisplayEndsItAsARemoteQuitWithoutASpin) {
    const std::string display = start_x_server();
    ASSERT_FALSE(display.empty()) << read_text("/tmp/xvfb.out");
    start_and_forget_the_configuration(display);
    kill_x_server();
    expect_ended_as_a_remote_quit();
    EXPECT_NE(read_text("/tmp/qv7.out").find("Display connection lost\n"), std::string::npos);
}

}  // namespace
