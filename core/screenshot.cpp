// screenshot: PNG through libpng. write_png stays plain C: libpng reports errors with longjmp,
// which must not jump over objects that have destructors.
#include "core/screenshot.h"

#include <SDL/SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

constexpr int kScreenWidth = 400;
constexpr int kScreenHeight = 240;

void png_error_handler(png_structp png, png_const_charp message) {
    fprintf(stderr, "libpng: %s\n", message);
    png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp message) { fprintf(stderr, "libpng warning: %s\n", message); }

}  // namespace

int write_png(const char* path, SDL_Surface* surface) {
    FILE* file = plat_fopen(path, "wb");
    if (!file) {
        perror("fopen error");
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_handler, png_warning_handler);
    if (!png) {
        puts("png_create_write_struct error!");
        fclose(file);
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        puts("png_create_info_struct error!");
        png_destroy_write_struct(&png, nullptr);
        fclose(file);
        return -1;
    }
    png_bytep* rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return -1;
    }
    int colour_type = surface->format->palette ? PNG_COLOR_TYPE_PALETTE
                      : surface->format->Amask ? PNG_COLOR_TYPE_RGB_ALPHA
                                               : PNG_COLOR_TYPE_RGB;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface->w), static_cast<png_uint_32>(surface->h), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (surface->format->palette) {
        // A palette image needs its palette in the file, or no reader can show it.
        SDL_Palette* palette = surface->format->palette;
        png_color colours[256];
        int count = palette->ncolors < 256 ? palette->ncolors : 256;
        for (int i = 0; i < count; ++i) {
            colours[i].red = palette->colors[i].r;
            colours[i].green = palette->colors[i].g;
            colours[i].blue = palette->colors[i].b;
        }
        png_set_PLTE(png, info, colours, count);
    }
    png_write_info(png, info);
    png_set_packing(png);
    rows = static_cast<png_bytep*>(malloc(sizeof(png_bytep) * static_cast<size_t>(surface->h)));
    if (!rows) png_error(png, "out of memory");
    for (int y = 0; y < surface->h; ++y) rows[y] = static_cast<png_bytep>(surface->pixels) + y * surface->pitch;
    png_write_image(png, rows);
    png_write_end(png, info);
    free(rows);
    png_destroy_write_struct(&png, &info);
    if (fclose(file) != 0) return -1;
    return 0;
}

int save_screenshot(const char* path, SDL_Surface* screen) {
    // Byte order R, G, B in memory, as PNG wants it.
    SDL_Surface* copy = SDL_CreateRGBSurface(SDL_SWSURFACE, kScreenWidth, kScreenHeight, 24, 0x0000FF, 0x00FF00,
                                             0xFF0000, 0);
    if (!copy) return -1;
    SDL_BlitSurface(screen, nullptr, copy, nullptr);
    int result = SDL_MUSTLOCK(copy) ? (SDL_LockSurface(copy), write_png(path, copy)) : write_png(path, copy);
    if (SDL_MUSTLOCK(copy)) SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    return result;
}
