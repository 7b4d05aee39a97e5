// bench_hooks: what only the bench flavour of QV7 does. From its start on, SIGINT, SIGTERM and
// SIGHUP end the program as a remote quit does, and a closed console never ends it; once its display
// is open, so do the window's close button (the display library's quit event, which the key pad
// thread reads) and a lost connection to the X server. The window, titled, shows the panel as the
// board does (the GUI plane over the video plane); the control requests "key NAME..." (SDL key
// events with the device's scan codes, as the key pad's keyboard gives them) and "shot" (the screen
// as shown, as a PNG: the GUI plane composed over the video plane by the bench's display controller)
// are served, and "ping" answers once keys are. Its console is written line by line, as the
// device's serial console is.
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "bench/control_client.h"
#include "bench/models/display.h"
#include "bench/seam/bench.h"
#include "core/gui_lock.h"
#include "core/key_mailbox.h"
#include "core/keypad.h"
#include "core/screenshot.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "gui/gui.h"
#include "platform/key_scancodes.h"
#include "platform/platform.h"
#include "remote/monitor.h"

namespace {

// The device's console is a serial line, which the C library writes line by line; on the bench it
// is a file, which it would write in blocks, so that a line could stay unseen for as long as the
// program printed little. Set before anything is printed.
const bool g_console_by_line = [] { return setvbuf(stdout, nullptr, _IOLBF, 0) == 0; }();

// The end of a remote quit: the monitor's stop flag, and the GUI thread woken to see it. No lock is
// taken: the caller may be the GUI thread itself, inside the display library.
void quit_as_remote_quit() {
    flag_set(*monitor_stop_flag(), 1);
    gui_signal();
}

// A signal only raises the flag (an atomic store); the GUI thread sees it within its idle wait, or
// its first pass when the signal came during the start.
void on_quit_signal(int) {
    flag_set(remote_quit_request, 1);
}

// A write to a closed console (a pipe whose reader went, a terminal that was closed) fails and the
// line is lost; the program goes on, its shutdown too. A handler rather than SIG_IGN: the programs
// it starts get the default back at their exec.
void on_broken_pipe(int) {}

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal closed) end the program as a remote quit does,
// from its first moment on: the configuration saved, every thread stopped, status 0.
const bool g_signals_handled = [] {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_quit_signal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = on_broken_pipe;
    sigaction(SIGPIPE, &action, nullptr);
    return true;
}();

// After a lost display the libraries' own clean-up at the program's end (the display library's, the
// GL library's) would wait for ever on the dead connection. Registered last, this runs first when
// the program ends: the bench's control channel is closed and the program ends with its status.
void end_without_the_display(int status, void*) {
    fflush(nullptr);
    bench_control_stop();
    _exit(status);
}

// Xlib's last word on a lost connection: instead of exit() in whichever thread met the error, the
// program is asked to end, and Xlib returns; every later call on the dead display fails at once.
void display_lost(Display*, void*) {
    static std::once_flag once;
    std::call_once(once, [] {
        keypad_display_lost();
        gui_display_lost();
        on_exit(end_without_the_display, nullptr);
        puts("Display connection lost");
        fflush(stdout);
    });
    quit_as_remote_quit();
}

// The error comes first to this handler, for every connection the display library opened (it keeps
// more than the one it shows): each gets the exit handler above.
int display_io_error(Display* display) {
    XSetIOErrorExitHandler(display, display_lost, nullptr);
    return 0;
}

struct key_name {
    const char* name;
    uint8_t scancode;  // the Linux input key number the device's keyboard driver reports
    SDLKey sym;
};

const key_name kKeys[] = {
    {"OK", KEY_SCAN_OK, SDLK_RETURN},       {"UP", KEY_SCAN_UP, SDLK_UP},
    {"DOWN", KEY_SCAN_DOWN, SDLK_DOWN},     {"BACK", KEY_SCAN_BACK, SDLK_BACKSPACE},
    {"HOME", KEY_SCAN_HOME, SDLK_HOME},     {"END", KEY_SCAN_END, SDLK_END},
    {"LEFT", KEY_SCAN_LEFT, SDLK_LEFT},     {"RIGHT", KEY_SCAN_RIGHT, SDLK_RIGHT},
    {"POWER", KEY_SCAN_POWER, SDLK_ESCAPE}, {"ESC", KEY_SCAN_POWER, SDLK_ESCAPE},
};

const key_name* find_key(const std::string& name) {
    for (const auto& key : kKeys)
        if (name == key.name) return &key;
    return nullptr;
}

bool push_key(const key_name& key, Uint8 type) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = key.scancode;
    event.key.keysym.sym = key.sym;
    return SDL_PushEvent(&event) == 0;
}

}  // namespace

// The quit event of the display library (the window's close button) ends the program; so does a
// lost X connection.
BENCH_DISPLAY_HOOK(quit) {
    keypad_set_hooks({quit_as_remote_quit});
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        XSetIOErrorHandler(display_io_error);
        XSetIOErrorExitHandler(info.info.x11.display, display_lost, nullptr);
    }
}

namespace {

// True once the key pad is served: its thread runs (it starts after the screens are built and
// the first picture is shown), so a key sent now reaches the focused window.
bool keys_served() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "qv7_keypad") return true;
    }
    return false;
}

// A key waits until the one before it was handled (the window it closed may install a zone's plans).
constexpr int kStepMs = 10, kKeyLimitMs = 20000;

bool wait_keys_served() {
    for (int waited = 0; waited <= kKeyLimitMs && !bench_display_use::closing(); waited += kStepMs) {
        if (keys_served()) return true;
        SDL_Delay(kStepMs);
    }
    return false;
}

int queued_key_events() {
    SDL_Event pending[4];
    return SDL_PeepEvents(pending, 4, SDL_PEEKEVENT, SDL_KEYDOWNMASK | SDL_KEYUPMASK);
}

// Waits (up to 20 s) until the key pad thread has read every key event pushed and the GUI thread
// has taken the key from the one-slot mailbox, so that the next key is never dropped however
// loaded the machine is. True when the key was delivered after `delivered` keys and taken; false
// when it was not taken in time, when the key pad read its events and never delivered it, or when
// the program closes its display meanwhile.
bool wait_key_taken(uint64_t delivered) {
    for (int waited = 0; waited <= kKeyLimitMs && !bench_display_use::closing(); waited += kStepMs) {
        const bool read = queued_key_events() == 0;
        const bool arrived = key_mailbox_deliveries() > delivered;
        if (read && !arrived) return false;  // the key pad reads a key-down before its key-up
        if (read && key_mailbox.load() == -1) return true;
        SDL_Delay(kStepMs);
    }
    return false;
}

}  // namespace

// Until the key pad is served "ping" answers that the program is still starting.
[[maybe_unused]] const bool g_ready_registered = (bench_control_set_ready(keys_served), true);

namespace {

// Whether the names from `from` on are keys that can be pressed once the key pad is served (keys
// sent while the program still starts wait until it is); the reply says why not.
bool pressable(const std::vector<std::string>& args, size_t from, std::string* reply) {
    if (args.size() <= from) {
        *reply = "no key named";
        return false;
    }
    for (size_t i = from; i < args.size(); ++i) {
        if (!find_key(args[i])) {
            *reply = "unknown key " + args[i];
            return false;
        }
    }
    if (!wait_keys_served()) {
        *reply = "the key pad is not served yet";
        return false;
    }
    return true;
}

// Whether the display, held once the key pad is served, takes key events; the reply says why not.
bool display_takes_keys(const bench_display_use& display, std::string* reply) {
    if (display.held() && SDL_WasInit(SDL_INIT_VIDEO)) return true;
    *reply = "the display is closed";
    return false;
}

}  // namespace

// "key NAME...": one key-down and key-up per name, at least 250 ms apart, each sent only when the
// key before it was taken (the key pad's mailbox holds one key); the reply comes when the last was
// taken. Keys sent while the program still starts wait until the key pad is served.
BENCH_CONTROL(key) {
    if (!pressable(args, 0, reply)) return 1;
    const bench_display_use display;
    if (!display_takes_keys(display, reply)) return 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const key_name& key = *find_key(args[i]);
        const uint64_t delivered = key_mailbox_deliveries();
        if (!push_key(key, SDL_KEYDOWN) || !push_key(key, SDL_KEYUP)) {
            *reply = "event queue full";
            return 1;
        }
        if (i + 1 < args.size()) SDL_Delay(250);
        if (!wait_key_taken(delivered)) {
            *reply = "key " + args[i] + " not taken";
            return 1;
        }
    }
    *reply = std::to_string(args.size()) + " keys";
    return 0;
}

// "press MS NAME...": the keys as a user presses them, one key-down and key-up per name every MS
// milliseconds, whether or not the meter has taken the key before; the reply comes when the last
// was pressed.
BENCH_CONTROL(press) {
    const int pace = args.empty() ? 0 : std::atoi(args[0].c_str());
    if (pace <= 0 || pace > 10000) {
        *reply = "usage: press MS NAME...";
        return 1;
    }
    if (!pressable(args, 1, reply)) return 1;
    const bench_display_use display;
    if (!display_takes_keys(display, reply)) return 1;
    for (size_t i = 1; i < args.size(); ++i) {
        const key_name& key = *find_key(args[i]);
        if (!push_key(key, SDL_KEYDOWN) || !push_key(key, SDL_KEYUP)) {
            *reply = "event queue full";
            return 1;
        }
        if (i + 1 < args.size()) SDL_Delay(static_cast<Uint32>(pace));
    }
    *reply = std::to_string(args.size() - 1) + " keys pressed";
    return 0;
}

namespace {

// The window shows the panel as the board does: the GUI plane (the framebuffer: the program draws
// into gui_context.screen, 16 bits a pixel as on the device) composed over the video plane by the
// bench's display controller, at full depth as the display hardware does it.
struct panel_window {
    SDL_Surface* window = nullptr;    // the display library's video surface, 32 bits a pixel
    SDL_Surface* gui_rgb = nullptr;   // the GUI plane as last shown, RGB bytes
    SDL_Surface* composed = nullptr;  // the panel: the GUI plane over the video plane, RGB bytes
    uint64_t shown_changes = 0;       // the display controller's changes when it was composed
};
panel_window g_panel;

SDL_Surface* rgb_surface(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
}

// Composes the GUI plane as last shown over the video plane and puts the panel in the window.
void show_panel() {
    bench_display& display = bench_display_get();
    g_panel.shown_changes = display.changes();  // a change while composing shows again
    SDL_BlitSurface(g_panel.gui_rgb, nullptr, g_panel.composed, nullptr);
    SDL_LockSurface(g_panel.composed);
    auto* pixels = static_cast<uint8_t*>(g_panel.composed->pixels);
    for (int y = 0; y < g_panel.composed->h; ++y) display.compose(pixels + y * g_panel.composed->pitch, y, 1);
    SDL_UnlockSurface(g_panel.composed);
    SDL_BlitSurface(g_panel.composed, nullptr, g_panel.window, nullptr);
    SDL_Flip(g_panel.window);
}

bool present_panel() {
    SDL_BlitSurface(gui_context.screen, nullptr, g_panel.gui_rgb, nullptr);
    show_panel();
    return true;
}

void refresh_panel() {
    if (bench_display_get().changes() != g_panel.shown_changes) show_panel();
}

// No window: the display library's dummy driver, or its off-screen one, which it falls back to when
// no display server answers.
bool headless() {
    char driver[32] = {};
    return !SDL_VideoDriverName(driver, sizeof driver) || strcmp(driver, "dummy") == 0 ||
           strcmp(driver, "offscreen") == 0;
}

}  // namespace

// The window's title names the program and its bench root. With a window, the program draws into a
// plane of its own and the window shows the panel; every new video picture wakes the GUI thread to
// show it (a wake-up lost while that thread is busy is made good by the next picture). Headless,
// the screen stays the display library's own surface.
BENCH_DISPLAY_HOOK(panel) {
    const std::string title = "QV7 - " + plat_root();
    SDL_WM_SetCaption(title.c_str(), "QV7");
    SDL_Surface* screen = gui_context.screen;
    // A DISPLAY with no X server behind it (a stale one) leaves the display library without a
    // window: the meter runs headless.
    const char* display = getenv("DISPLAY");
    if (headless() && display && *display && !getenv("SDL_VIDEODRIVER"))
        printf(
            "bench: no X server answers at DISPLAY=%s: QV7 runs headless (its screen: qv7-bench shot %s "
            "FILE.png)\n",
            display, plat_root().c_str());
    if (headless() || !screen) return;
    const SDL_PixelFormat* format = screen->format;
    const int w = screen->w, h = screen->h, depth = format->BitsPerPixel;
    SDL_Surface* plane =
        SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, depth, format->Rmask, format->Gmask, format->Bmask, 0);
    g_panel.gui_rgb = rgb_surface(w, h);
    g_panel.composed = rgb_surface(w, h);
    SDL_Surface* window =
        plane && g_panel.gui_rgb && g_panel.composed ? SDL_SetVideoMode(w, h, 32, SDL_SWSURFACE) : nullptr;
    if (!window) {  // the screen stays as the program asked for it (a new mode frees the old one)
        fprintf(stderr, "bench: the window cannot show the panel: %s\n", SDL_GetError());
        for (SDL_Surface* surface : {plane, g_panel.gui_rgb, g_panel.composed})
            if (surface) SDL_FreeSurface(surface);
        g_panel = {};
        if (plane) gui_context.screen = SDL_SetVideoMode(w, h, depth, SDL_SWSURFACE);
        return;
    }
    g_panel.window = window;
    gui_context.screen = plane;
    bench_display_get().set_listener([] { gui_signal(); });
    bench_display_set_presenter({present_panel, refresh_panel});
}

// "shot": the screen as shown, the GUI plane composed over the video plane, written as the
// screenshot key writes it to kBenchShotPath (the client copies it).
BENCH_CONTROL(shot) {
    (void)args;
    const bench_display_use display;
    if (!display.held()) {
        *reply = "no screen";
        return 1;
    }
    gui_lock();  // the screen is drawn and flipped under the GUI mutex
    SDL_Surface* copy = gui_context.screen
                            ? SDL_CreateRGBSurface(SDL_SWSURFACE, gui_context.screen->w,
                                                   gui_context.screen->h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0)
                            : nullptr;
    if (copy) SDL_BlitSurface(gui_context.screen, nullptr, copy, nullptr);
    gui_unlock();
    bool ok = false;
    if (copy) {
        SDL_LockSurface(copy);
        auto* pixels = static_cast<uint8_t*>(copy->pixels);
        for (int y = 0; y < copy->h; ++y) bench_display_get().compose(pixels + y * copy->pitch, y, 1);
        ok = write_png(kBenchShotPath, copy) == 0;
        SDL_UnlockSurface(copy);
        SDL_FreeSurface(copy);
    }
    *reply = ok ? plat_path(kBenchShotPath) : "no screen";
    return ok ? 0 : 1;
}
