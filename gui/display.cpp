// gui display: the SDL screen, the fonts, the icon cache and the screen primitives.
#include <SDL/SDL_gfxPrimitives.h>
#include <SDL/SDL_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/gui.h"
#include "platform/platform.h"

namespace {

constexpr int kScreenWidth = 400;
constexpr int kScreenHeight = 240;
constexpr int kScreenDepth = 16;
constexpr const char* kFontPath = "/usr/share/fonts/DejaVuSansMono-Roman.ttf";
constexpr const char* kVirtualSizePath = "/sys/class/graphics/fb0/virtual_size";

struct font_spec {
    gui_font_id id;
    int points;
    bool bold;
};

// The order in which the fonts are opened; the first that fails stops start-up.
const font_spec kFontOrder[FONT_COUNT] = {
    {FONT_10, 10, false},       {FONT_12, 12, false},       {FONT_14, 14, false}, {FONT_15B_DIALOG, 15, true},
    {FONT_16, 16, false},       {FONT_16B, 16, true},       {FONT_18, 18, false}, {FONT_21, 21, false},
    {FONT_22, 22, false},       {FONT_23, 23, false},       {FONT_24, 24, false}, {FONT_28, 28, false},
    {FONT_15B_LABEL, 15, true}, {FONT_15B_VALUE, 15, true},
};

struct icon_slot {
    std::string path;  // empty: free
    SDL_Surface* surface = nullptr;
};
icon_slot g_icons[GUI_ICON_SLOTS];

// Set once the connection to the display has gone: nothing is flipped or closed on it any more.
std::atomic<bool> g_display_lost{false};

void display_library_quit() {
    // No other thread may be inside the library while it closes (the bench's control requests).
    plat_display_closing();
    if (!g_display_lost) SDL_Quit();
}

SDL_Surface* screen() {
    return gui_context.screen;
}

uint8_t red_of(uint32_t rgba) {
    return static_cast<uint8_t>(rgba >> 24);
}
uint8_t green_of(uint32_t rgba) {
    return static_cast<uint8_t>(rgba >> 16);
}
uint8_t blue_of(uint32_t rgba) {
    return static_cast<uint8_t>(rgba >> 8);
}
uint8_t alpha_of(uint32_t rgba) {
    return static_cast<uint8_t>(rgba);
}

// Renders the text (blended) and blits it at x, y; the caller chose the place.
void blit_text(const char* text, int x, int y, TTF_Font* font, SDL_Color colour) {
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text, colour);
    if (!rendered) return;
    gui_blit(rendered, x, y);
    SDL_FreeSurface(rendered);
}

// Horizontal offset of a width inside a box for an alignment; negative when it does not fit.
int horizontal_offset(int box_w, int item_w, int align) {
    if (align == GUI_ALIGN_RIGHT) return box_w - item_w;
    if (align == GUI_ALIGN_CENTRE) return (box_w - item_w) / 2;
    return 0;
}

bool text_usable(const char* text, TTF_Font* font) {
    return text && *text && font && screen();
}

}  // namespace

int gui_display_rotation_check() {
    char word[32] = {};
    FILE* file = plat_fopen(kVirtualSizePath, "r");
    if (!file) return 0;
    int read = fscanf(file, "%31s", word);
    fclose(file);
    if (read == 1 && strcmp(word, "240,400") == 0) {
        setenv("SDL_VIDEO_FBCON_ROTATION", "CW", 1);
        return 1;
    }
    return 0;
}

int gui_init() {
    gui_display_rotation_check();
    plat_display_prepare();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        fprintf(stderr, "Error init SDL: %s\n", SDL_GetError());
        return -1;
    }
    static bool quit_registered = false;
    if (!quit_registered) quit_registered = atexit(display_library_quit) == 0;
    gui_context.screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, SDL_SWSURFACE);
    if (!gui_context.screen) {
        printf("Error setting video mode: %s\n", SDL_GetError());
        return -1;
    }
    plat_display_opened();
    if (SDL_EnableKeyRepeat(400, 30) < 0) printf("Error init SDL_EnableKeyRepeat: %s\n", SDL_GetError());
    SDL_ShowCursor(SDL_DISABLE);
    if (TTF_Init() < 0) {
        fprintf(stderr, "Error in TFT_Init\n");
        return -1;
    }
    const std::string font_path = plat_path(kFontPath);
    for (const auto& spec : kFontOrder) {
        TTF_Font* font = TTF_OpenFont(font_path.c_str(), spec.points);
        if (!font) {
            printf("TTF_OpenFont: %s\n", TTF_GetError());
            return -1;
        }
        if (spec.bold) TTF_SetFontStyle(font, TTF_STYLE_BOLD);
        gui_context.fonts[spec.id] = font;
    }
    gui_context.focus = nullptr;
    gui_context.root = nullptr;
    printf("Init icons cache (%d)\n", GUI_ICON_SLOTS);
    for (auto& slot : g_icons) slot = icon_slot{};
    return 0;
}

void gui_quit() {
    plat_display_closing();
    for (auto& font : gui_context.fonts) {
        if (font) TTF_CloseFont(font);
        font = nullptr;
    }
    if (TTF_WasInit()) TTF_Quit();
    for (auto& slot : g_icons) {
        if (slot.surface) SDL_FreeSurface(slot.surface);
        slot = icon_slot{};
    }
    if (gui_context.background) SDL_FreeSurface(gui_context.background);
    gui_context = gui_context_t{};
    display_library_quit();
}

void gui_display_lost() {
    g_display_lost = true;
}

void gui_clear() {
    if (screen()) SDL_FillRect(screen(), nullptr, SDL_MapRGB(screen()->format, 0, 0, 0));
}

void gui_flip() {
    if (screen() && !g_display_lost && !plat_display_present()) SDL_Flip(screen());
}

void gui_refresh() {
    if (screen() && !g_display_lost) plat_display_refresh();
}

void gui_box(int x1, int y1, int x2, int y2, uint32_t rgba) {
    if (!screen()) return;
    boxRGBA(screen(), static_cast<Sint16>(x1), static_cast<Sint16>(y1), static_cast<Sint16>(x2),
            static_cast<Sint16>(y2), red_of(rgba), green_of(rgba), blue_of(rgba), alpha_of(rgba));
}

void gui_frame(int x1, int y1, int x2, int y2, uint32_t rgba) {
    if (!screen()) return;
    rectangleRGBA(screen(), static_cast<Sint16>(x1), static_cast<Sint16>(y1), static_cast<Sint16>(x2),
                  static_cast<Sint16>(y2), red_of(rgba), green_of(rgba), blue_of(rgba), alpha_of(rgba));
}

void gui_line(int x1, int y1, int x2, int y2, uint32_t rgba) {
    if (!screen()) return;
    lineRGBA(screen(), static_cast<Sint16>(x1), static_cast<Sint16>(y1), static_cast<Sint16>(x2),
             static_cast<Sint16>(y2), red_of(rgba), green_of(rgba), blue_of(rgba), alpha_of(rgba));
}

void gui_filled_circle(int x, int y, int radius, uint32_t rgba) {
    if (!screen()) return;
    filledCircleRGBA(screen(), static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Sint16>(radius),
                     red_of(rgba), green_of(rgba), blue_of(rgba), alpha_of(rgba));
}

void gui_draw_dots(const gui_point* centres, int count, int size, SDL_Color colour) {
    SDL_Surface* surface = screen();
    if (!surface || !centres || count <= 0 || size <= 0) return;
    const Uint32 value = SDL_MapRGB(surface->format, colour.r, colour.g, colour.b);
    const int bytes = surface->format->BytesPerPixel;
    const int half = size / 2;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    for (int i = 0; i < count; ++i) {
        const int x1 = std::max(centres[i].x - half, 0), x2 = std::min(centres[i].x + half, surface->w - 1);
        const int y1 = std::max(centres[i].y - half, 0), y2 = std::min(centres[i].y + half, surface->h - 1);
        for (int y = y1; y <= y2; ++y) {
            Uint8* row = pixels + y * surface->pitch;
            for (int x = x1; x <= x2; ++x) {
                // Copied by bytes: a pixel's store is then never assumed aligned.
                if (bytes == 2) {
                    const Uint16 pixel = static_cast<Uint16>(value);
                    memcpy(row + x * 2, &pixel, 2);
                } else if (bytes == 4) {
                    memcpy(row + x * 4, &value, 4);
                } else {
                    memcpy(row + x * bytes, &value, static_cast<size_t>(bytes));
                }
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

bool gui_text_size(const char* text, TTF_Font* font, int* w, int* h) {
    int text_w = 0, text_h = 0;
    const bool ok = text && *text && font && TTF_SizeUTF8(font, text, &text_w, &text_h) == 0;
    if (w) *w = ok ? text_w : 0;
    if (h) *h = ok ? text_h : 0;
    return ok;
}

int gui_text_width(const char* text, TTF_Font* font) {
    int w = 0;
    gui_text_size(text, font, &w, nullptr);
    return w;
}

void gui_save_background() {
    if (!screen()) return;
    gui_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, gui_rgba(5, 5, 5, 192));
    if (gui_context.background) SDL_FreeSurface(gui_context.background);
    gui_context.background = SDL_DisplayFormat(screen());
}

void gui_draw_text(const char* text, int x, int y, TTF_Font* font, SDL_Color colour) {
    if (!text_usable(text, font)) return;
    blit_text(text, x, y, font, colour);
}

void gui_draw_text_aligned(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                           SDL_Color colour) {
    if (!text_usable(text, font)) return;
    int text_w = 0, text_h = 0;
    if (TTF_SizeUTF8(font, text, &text_w, &text_h) != 0) return;
    int off_x = horizontal_offset(w, text_w, align);
    if (off_x < 0) off_x = 0;
    int off_y = 0;
    if (align != GUI_ALIGN_TOP_LEFT) off_y = (h - text_h) / 2 < 0 ? 0 : (h - text_h) / 2;
    blit_text(text, x + off_x, y + off_y, font, colour);
}

void gui_draw_text_baseline(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                            SDL_Color colour) {
    if (!text_usable(text, font)) return;
    int text_w = 0, text_h = 0;
    if (TTF_SizeUTF8(font, text, &text_w, &text_h) != 0) return;
    int off_x = 0;
    if (align == GUI_ALIGN_RIGHT || align == GUI_ALIGN_CENTRE) {
        off_x = horizontal_offset(w, text_w, align);
        if (off_x < 0) {
            printf("Warning offx %d<0 in %s\n", off_x, text);
            off_x = 0;
        }
    }
    int off_y = h - TTF_FontAscent(font);
    blit_text(text, x + off_x, y + (off_y >= 0 ? off_y : 0), font, colour);
}

void gui_draw_text_boxed(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                         SDL_Color colour, uint32_t box_rgba) {
    if (!text_usable(text, font)) return;
    int text_w = 0, text_h = 0;
    if (TTF_SizeUTF8(font, text, &text_w, &text_h) != 0) return;
    int off_x = horizontal_offset(w, text_w, align);
    if (off_x < 0) {
        printf("Warning offx %d<0 in %s\n", off_x, text);
        off_x = 0;
    }
    int off_y = 0;
    if (align != GUI_ALIGN_TOP_LEFT) off_y = (h - text_h) / 2 < 0 ? 0 : (h - text_h) / 2;
    const int tx = x + off_x, ty = y + off_y;
    gui_box(tx - 1, ty + 1, tx + text_w + 1, ty + text_h - 2, box_rgba);
    blit_text(text, tx, ty, font, colour);
}

SDL_Surface* gui_get_icon(const char* path) {
    if (!path || !*path) return nullptr;
    for (auto& slot : g_icons) {
        if (slot.path.empty()) {
            SDL_Surface* surface = IMG_Load(plat_path(path).c_str());
            if (!surface) return nullptr;  // left free: retried on the next lookup
            slot.path = path;
            slot.surface = surface;
            return surface;
        }
        if (slot.path == path) return slot.surface;
    }
    struct stat st {};
    if (plat_stat(path, &st) == 0) puts("Warning: icons cache FULL!!!!");
    return nullptr;
}

void gui_blit(SDL_Surface* surface, int x, int y) {
    if (!surface || !screen()) return;
    SDL_Rect place = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(surface, nullptr, screen(), &place);
}

namespace {

// Places an image in a box; warn_wide prints the warning of an image wider than the box.
void place_image(SDL_Surface* surface, int x, int y, int w, int h, int align, bool warn_wide, bool low) {
    if (!surface) return;
    int off_x = horizontal_offset(w, surface->w, align);
    if (off_x < 0) {
        if (warn_wide) printf("Warning offx %d<0\n", off_x);
        off_x = 0;
    }
    int off_y = 0;
    if (align != GUI_ALIGN_TOP_LEFT) off_y = low ? h - surface->h : (h - surface->h) / 2;
    if (off_y < 0) off_y = 0;
    if (low) off_y += 3;
    gui_blit(surface, x + off_x, y + off_y);
}

}  // namespace

void gui_draw_image_aligned(SDL_Surface* surface, int x, int y, int w, int h, int align) {
    place_image(surface, x, y, w, h, align, true, false);
}

void gui_draw_icon_aligned(const char* path, int x, int y, int w, int h, int align) {
    place_image(gui_get_icon(path), x, y, w, h, align, false, false);
}

void gui_draw_icon_low(const char* path, int x, int y, int w, int h, int align) {
    place_image(gui_get_icon(path), x, y, w, h, align, false, true);
}

void gui_gradient_fill(int x, int y, int w, int h, uint32_t from_rgba, uint32_t to_rgba) {
    if (!screen() || h <= 0 || w <= 0) return;
    float r = red_of(from_rgba), g = green_of(from_rgba), b = blue_of(from_rgba);
    const float dr = (static_cast<float>(red_of(to_rgba)) - r) / static_cast<float>(h);
    const float dg = (static_cast<float>(green_of(to_rgba)) - g) / static_cast<float>(h);
    const float db = (static_cast<float>(blue_of(to_rgba)) - b) / static_cast<float>(h);
    for (int row = 0; row < h; ++row) {
        SDL_Rect line = {static_cast<Sint16>(x), static_cast<Sint16>(y + row), static_cast<Uint16>(w), 1};
        SDL_FillRect(screen(), &line,
                     SDL_MapRGB(screen()->format, static_cast<Uint8>(r), static_cast<Uint8>(g),
                                static_cast<Uint8>(b)));
        r += dr;
        g += dg;
        b += db;
    }
}

void gui_set_battery_source(const int* percentage, const int* second) {
    gui_context.battery_percent = percentage;
    gui_context.battery_second = second;
}
