// keypad: key codes from keyboard events and the power button, and the thread qv7_keypad.
#include "core/keypad.h"

#include <SDL/SDL.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/factory.h"
#include "core/i2c.h"
#include "core/key_mailbox.h"
#include "core/threads.h"
#include "core/utils.h"
#include "platform/key_scancodes.h"
#include "platform/platform.h"

namespace {

constexpr uint64_t kButtonReadMs = 500;
// The longest a key waits for the mailbox before it is dropped.
constexpr uint64_t kPendingKeyMs = 2000;

worker_thread g_worker{"qv7_keypad"};
const worker_stop_texts kStopTexts = {"qv7_keypad_stop: cancelling thread ... ", "pthread_join", nullptr,
                                      true, true};
pthread_mutex_t* g_gui_mutex = nullptr;
pthread_cond_t* g_gui_cond = nullptr;
std::atomic<int>* g_mailbox = nullptr;

keypad_hooks g_hooks{};
std::atomic<bool> g_display_lost{false};

int g_repeats = 0;  // key-down events since the last key-up
bool g_button_held = false;
// A keyboard key that found the mailbox full, and since when it waits.
int g_pending = GUI_KEY_NONE;
uint64_t g_pending_since = 0;

// Codes of the accelerating keys by pass period: {at most 50, at most 75, below 101, slower}.
struct step_codes {
    int fastest, faster, fast, plain;
};
constexpr step_codes kRightCodes{GUI_KEY_RIGHT_1000, GUI_KEY_RIGHT_100, GUI_KEY_RIGHT_10, GUI_KEY_RIGHT};
constexpr step_codes kLeftCodes{GUI_KEY_LEFT_1000, GUI_KEY_LEFT_100, GUI_KEY_LEFT_10, GUI_KEY_LEFT};

int step_code(const step_codes& codes, int period) {
    if (period <= 50) return codes.fastest;
    if (period <= 75) return codes.faster;
    if (period < 101) return codes.fast;
    return codes.plain;
}

// The keys by their scan codes (each key but UP and DOWN also as its code + 8).
struct key_entry {
    int scancode;
    int code;  // GUI_KEY_NONE for a key decided elsewhere
};
constexpr int kAlt = KEY_SCAN_ALTERNATE;
constexpr key_entry kKeys[] = {
    {KEY_SCAN_OK, GUI_KEY_OK},       {KEY_SCAN_OK + kAlt, GUI_KEY_OK},
    {KEY_SCAN_UP, GUI_KEY_UP},       {KEY_SCAN_DOWN, GUI_KEY_DOWN},
    {KEY_SCAN_BACK, GUI_KEY_BACK},   {KEY_SCAN_BACK + kAlt, GUI_KEY_BACK},
    {KEY_SCAN_HOME, GUI_KEY_HOME},   {KEY_SCAN_HOME + kAlt, GUI_KEY_HOME},
    {KEY_SCAN_POWER, GUI_KEY_POWER}, {KEY_SCAN_POWER + kAlt, GUI_KEY_POWER},
};

// A key of the two scan codes of this base code.
bool is_key(int scancode, int base) {
    return scancode == base || scancode == base + kAlt;
}
bool is_end(int scancode) {
    return is_key(scancode, KEY_SCAN_END);
}
bool is_right(int scancode) {
    return is_key(scancode, KEY_SCAN_RIGHT);
}
bool is_left(int scancode) {
    return is_key(scancode, KEY_SCAN_LEFT);
}
bool is_power(int scancode) {
    return is_key(scancode, KEY_SCAN_POWER);
}

int pressed_code(int scancode, int period) {
    if (is_end(scancode)) return flag_get(factory_mode) ? GUI_KEY_NONE : GUI_KEY_END;
    if (is_right(scancode)) return step_code(kRightCodes, period);
    if (is_left(scancode)) return step_code(kLeftCodes, period);
    for (const auto& k : kKeys)
        if (k.scancode == scancode) return k.code;
    return GUI_KEY_NONE;
}

int released_code(int scancode) {
    if (is_end(scancode) && flag_get(factory_mode)) {
        int code = g_repeats == 1 ? GUI_KEY_END : GUI_KEY_SCREENSHOT;
        g_repeats = 0;
        return code;
    }
    g_repeats = 0;
    // The keyboard's power key has a release too: without it the supervisor, which powers off or
    // closes the shutdown window on the release, would wait for one that never comes.
    return is_power(scancode) ? GUI_KEY_POWER_RELEASED : GUI_KEY_NONE;
}

// The power button's press and release as the mailbox takes them (a press that finds it full is
// dropped: the next pass sends another while the button is held).
void deliver(int key) {
    if (g_mailbox) key_mailbox_deliver_to(*g_mailbox, g_gui_mutex, g_gui_cond, key);
}

// A keyboard key waits for the mailbox, and no new key is read meanwhile: keys pressed while the
// GUI thread is busy (a band change that switches the LNB supply and the DiSEqC port) reach it in
// their order instead of being lost. One that waited too long is dropped.
void deliver_keyboard(int key, uint64_t now) {
    if (key != GUI_KEY_NONE) {
        g_pending = key;
        g_pending_since = now;
    }
    if (g_pending == GUI_KEY_NONE || !g_mailbox) return;
    if (key_mailbox_deliver_to(*g_mailbox, g_gui_mutex, g_gui_cond, g_pending) ||
        now - g_pending_since > kPendingKeyMs)
        g_pending = GUI_KEY_NONE;
}

// The key pad's serial block; its hardware version goes to the factory data when it changed.
void read_keypad_identity() {
    char serial[14] = {};
    uint16_t version = 0;
    if (keypad_readsn(serial, &version) < 0) {
        fputs("keypad_readsn error\n", stderr);
        return;
    }
    printf("Keypad SN=%s HWver %d\n", serial, version);
    uint8_t stored[2] = {};
    bool same = file_read_at(kFactoryDataPath, stored, 2, kFactoryHwverOffset) == 2 &&
                (stored[0] | (stored[1] << 8)) == version;
    if (!same) keypad_hwver_write(version);  // flash wears: write only a change
}

void* keypad_main(void*) {
    worker_name_self(g_worker.name);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    read_keypad_identity();
    uint8_t status = 0;
    read_keypad_status(&status);
    uint64_t last_button_read = monotonic_ms();
    while (!flag_get(g_worker.stop_flag)) {
        uint64_t start = monotonic_ms();
        int period = keypad_period_for(g_repeats);
        int key = g_pending == GUI_KEY_NONE ? read_key(&period) : GUI_KEY_NONE;
        if (start - last_button_read > kButtonReadMs || g_button_held) {
            last_button_read = start;
            int pressed = 0;
            if (read_power_button(&pressed) >= 0) {  // a failed read keeps the last state
                if (pressed) {
                    g_button_held = true;
                    key = GUI_KEY_POWER;
                } else {
                    if (g_button_held) key = GUI_KEY_POWER_RELEASED;
                    g_button_held = false;
                }
            }
        }
        if (key == GUI_KEY_POWER || key == GUI_KEY_POWER_RELEASED)
            deliver(key);
        else
            deliver_keyboard(key, start);
        uint64_t took = monotonic_ms() - start;
        if (took <= static_cast<uint64_t>(period))
            sleep_ms(static_cast<unsigned>(period - took));
        else
            sched_yield();
    }
    read_keypad_status(&status);
    return nullptr;
}

}  // namespace

int keypad_period_for(int repeats) {
    if (repeats < 5) return 200;
    if (repeats < 10) return 100;
    if (repeats < 15) return 75;
    if (repeats < 25) return 50;
    return 25;
}

int read_key(int* period) {
    *period = keypad_period_for(g_repeats);
    SDL_Event event;
    while (!g_display_lost && SDL_PollEvent(&event)) {
        int code = GUI_KEY_NONE;
        if (event.type == SDL_QUIT && g_hooks.quit) {
            g_hooks.quit();
        } else if (event.type == SDL_KEYUP) {
            code = released_code(event.key.keysym.scancode);
        } else if (event.type == SDL_KEYDOWN) {
            ++g_repeats;
            code = pressed_code(event.key.keysym.scancode, *period);
        }
        if (code != GUI_KEY_NONE) return code;
    }
    return GUI_KEY_NONE;
}

void keypad_set_hooks(const keypad_hooks& hooks) {
    g_hooks = hooks;
}

void keypad_display_lost() {
    g_display_lost = true;
}

int keypad_thread_start(pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond, std::atomic<int>* key_mailbox) {
    g_gui_mutex = gui_mutex;
    g_gui_cond = gui_cond;
    g_mailbox = key_mailbox;
    return worker_create(g_worker, keypad_main);
}

void keypad_thread_flag_stop() {
    worker_flag_stop(g_worker);
}

void qv7_keypad_stop() {
    if (g_worker.running) worker_stop(g_worker, kStopTexts);
}

void keypad_reset() {
    g_hooks = {};
    g_display_lost = false;
    g_repeats = 0;
    g_button_held = false;
    g_pending = GUI_KEY_NONE;
}
