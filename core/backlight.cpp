// backlight: on and off through the brightness file.
#include "core/backlight.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform.h"

namespace {

int g_state = -1;  // neither on nor off at start, so the first call always writes

// Writes the brightness; true when the file took it.
bool write_brightness(int value) {
    int fd = plat_open(kBacklightPath, O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    char text[8];
    int length = snprintf(text, sizeof text, "%d", value);
    bool written = plat_write(fd, text, static_cast<size_t>(length)) == length;
    plat_close(fd);
    return written;
}

// A panel whose file could not be written keeps its old state, so the next call tries again.
void set_backlight(int state, int brightness) {
    if (g_state == state) return;
    if (write_brightness(brightness)) g_state = state;
}

}  // namespace

void backlight_on() { set_backlight(1, 0); }
void backlight_off() { set_backlight(0, 10); }
int backlight_state() { return g_state; }
void backlight_reset() { g_state = -1; }
