// bench_hooks: what only the bench flavour of QV7 does once its display is open. The program ends
// as a remote quit does on SIGINT and SIGTERM, on the window's close button (the display library's
// quit event, which the key pad thread reads) and when the connection to the X server is lost; and
// the control requests "key NAME..." (SDL key events with the device's scan codes, as the key pad's
// keyboard gives them) and "shot" (the screen as shown, as a PNG: the GUI plane composed over the
// video plane by the bench's display controller).
#include <SDL/SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
#include "core/threads.h"
#include "gui/gui.h"
#include "platform/key_scancodes.h"
#include "platform/platform.h"
#include "remote/monitor.h"

namespace {

// The end of a remote quit: the monitor's stop flag, and the GUI thread woken to see it. No lock is
// taken: the caller may be the GUI thread itself, inside the display library.
void quit_as_remote_quit() {
    flag_set(*monitor_stop_flag(), 1);
    gui_signal();
}

// A signal only raises the flag (an atomic store); the GUI thread sees it within its idle wait.
int* g_quit_flag = nullptr;
void on_quit_signal(int) {
    flag_set(*g_quit_flag, 1);
}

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

// SIGINT, SIGTERM and the quit event of the display library (the window's close button) end the
// program; so does a lost X connection.
BENCH_DISPLAY_HOOK(quit) {
    g_quit_flag = monitor_stop_flag();
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    keypad_set_hooks({quit_as_remote_quit});
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        XSetIOErrorHandler(display_io_error);
        XSetIOErrorExitHandler(info.info.x11.display, display_lost, nullptr);
    }
}

// Waits (up to 10 s) until the key pad thread has read every key event pushed and the GUI thread
// has taken the key from the one-slot mailbox, so that the next key is never dropped however
// loaded the machine is. True when both happened.
bool wait_key_taken() {
    constexpr int kStepMs = 10, kLimitMs = 10000;
    for (int waited = 0; waited <= kLimitMs; waited += kStepMs) {
        SDL_Event pending[4];
        const int queued = SDL_PeepEvents(pending, 4, SDL_PEEKEVENT, SDL_KEYDOWNMASK | SDL_KEYUPMASK);
        if (queued == 0 && key_mailbox.load() == -1) return true;
        SDL_Delay(kStepMs);
    }
    return false;
}

// "key NAME...": one key-down and key-up per name, at least 250 ms apart, each sent only when the
// key before it was taken (the key pad's mailbox holds one key); the reply comes when the last was
// taken.
BENCH_CONTROL(key) {
    if (args.empty()) {
        *reply = "usage: key NAME...";
        return 1;
    }
    for (const auto& name : args) {
        if (!find_key(name)) {
            *reply = "unknown key " + name;
            return 1;
        }
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        *reply = "the display is not open";
        return 1;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const key_name& key = *find_key(args[i]);
        if (!push_key(key, SDL_KEYDOWN) || !push_key(key, SDL_KEYUP)) {
            *reply = "event queue full";
            return 1;
        }
        if (i + 1 < args.size()) SDL_Delay(250);
        if (!wait_key_taken()) {
            *reply = "key " + args[i] + " not taken";
            return 1;
        }
    }
    *reply = std::to_string(args.size()) + " keys";
    return 0;
}

// "shot": the screen as shown, the GUI plane composed over the video plane, written as the
// screenshot key writes it to kBenchShotPath (the client copies it).
BENCH_CONTROL(shot) {
    (void)args;
    gui_lock();  // the screen is drawn and flipped under the GUI mutex
    SDL_Surface* copy = gui_context.screen ? SDL_CreateRGBSurface(SDL_SWSURFACE, gui_context.screen->w,
                                                                  gui_context.screen->h, 24, 0x0000FF,
                                                                  0x00FF00, 0xFF0000, 0)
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
