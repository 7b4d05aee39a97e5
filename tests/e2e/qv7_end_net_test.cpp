// The ends of QV7 on the bench that are not a power-off: SIGINT, SIGTERM, the window's close button
// and a lost display connection each end it as a remote quit does: the configuration saved, every
// worker thread stopped and joined, status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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
    // The end of a remote quit: status 0, the configuration saved, every thread stopped in time.
    void expect_ended_as_a_remote_quit() {
        EXPECT_EQ(wait_exit(kGenerousSeconds), 0);
        struct stat st {};
        EXPECT_EQ(stat(real("/etc/QV7/config").c_str(), &st), 0) << "the configuration was not saved";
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

TEST_F(QV7EndTest, SigintAndSigtermEndItAsARemoteQuit) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        start_and_forget_the_configuration();
        ASSERT_EQ(kill(pid_, signal), 0);
        expect_ended_as_a_remote_quit();
    }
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
