// bench_hooks: the bench's control requests on the display, compiled into QV7 in the bench flavour
// only: "key NAME..." (SDL key events with the device's scan codes, as the key pad's keyboard gives
// them) and "shot" (the screen as shown, as a PNG: the GUI plane composed over the video plane by
// the bench's display controller).
#include <png.h>

#include <cstring>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/models/display.h"
#include "bench/seam/bench.h"
#include "core/gui_lock.h"
#include "gui/gui.h"
#include "platform/platform.h"

namespace {

struct key_name {
    const char* name;
    uint8_t scancode;  // the Linux input key number the device's keyboard driver reports
    SDLKey sym;
};

const key_name kKeys[] = {
    {"OK", 28, SDLK_RETURN},      {"UP", 103, SDLK_UP},       {"DOWN", 108, SDLK_DOWN},
    {"BACK", 14, SDLK_BACKSPACE}, {"HOME", 102, SDLK_HOME},   {"END", 107, SDLK_END},
    {"LEFT", 105, SDLK_LEFT},     {"RIGHT", 106, SDLK_RIGHT}, {"POWER", 1, SDLK_ESCAPE},
    {"ESC", 1, SDLK_ESCAPE},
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

// Writes the surface, composed over the video plane, as a 400x240 8-bit RGB PNG.
bool write_rgb_png(const std::string& path, SDL_Surface* surface) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, surface->w, surface->h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(static_cast<size_t>(surface->w) * 3);
        SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y) {
            for (int x = 0; x < surface->w; ++x) {
                const auto* pixels = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
                Uint32 value = 0;
                memcpy(&value, pixels + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
                SDL_GetRGB(value, surface->format, &row[x * 3], &row[x * 3 + 1], &row[x * 3 + 2]);
            }
            bench_display_get().compose(row.data(), y, 1);
            png_write_row(png, row.data());
        }
        SDL_UnlockSurface(surface);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(out) == 0 && ok;
}

}  // namespace

// "key NAME...": one key-down and key-up per name, 250 ms apart so that the key pad's one-slot
// mailbox takes each.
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
    }
    *reply = std::to_string(args.size()) + " keys";
    return 0;
}

// "shot": the screen as shown, written to ROOT/var/run/bench-shot.png (the client copies it).
BENCH_CONTROL(shot) {
    (void)args;
    const std::string path = plat_root() + "/var/run/bench-shot.png";
    gui_lock();  // the screen is drawn and flipped under the GUI mutex
    bool ok = gui_context.screen && write_rgb_png(path, gui_context.screen);
    gui_unlock();
    *reply = ok ? path : "no screen";
    return ok ? 0 : 1;
}
