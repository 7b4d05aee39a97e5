// Test helpers: the room a text takes in the toolkit's fonts (its advance, and the columns its
// drawing inks), for the checks that hold every text against the field it is drawn in.
#pragma once

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui.h"

// Pixels between the inks of a label and what follows it.
inline constexpr int kTextInkGap = 4;

// The advance of a text in a font (0 for an empty text).
inline int text_width(gui_font_id font, const std::string& text) {
    int w = 0, h = 0;
    if (text.empty() || TTF_SizeUTF8(gui_context.fonts[font], text.c_str(), &w, &h) != 0) return 0;
    return w;
}

// The first and last columns (the last exclusive) that a text's drawing inks.
struct text_ink {
    int left = 0, right = 0;
};
inline text_ink text_ink_of(gui_font_id font, const std::string& text) {
    // Rendering is slow and the checks ask for the same texts again and again. Kept by the font's
    // name: every display opens the same face for it, and a font opened again may take the address
    // of one of another size.
    static std::map<std::pair<gui_font_id, std::string>, text_ink> known;
    const auto key = std::make_pair(font, text);
    if (auto found = known.find(key); found != known.end()) return found->second;
    text_ink out;
    SDL_Color white = {255, 255, 255, 0};
    SDL_Surface* s =
        text.empty() ? nullptr : TTF_RenderUTF8_Blended(gui_context.fonts[font], text.c_str(), white);
    if (!s) return out;
    SDL_LockSurface(s);
    out.left = s->w;
    for (int y = 0; y < s->h; ++y) {
        const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
        for (int x = 0; x < s->w; ++x) {
            Uint32 pixel;
            memcpy(&pixel, row + x * 4, sizeof pixel);
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, s->format, &r, &g, &b, &a);
            if (a < 32) continue;
            out.left = std::min(out.left, x);
            out.right = std::max(out.right, x + 1);
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    if (out.right == 0) out.left = 0;  // blanks only
    known[key] = out;
    return out;
}

// The pixels from the start of a left-aligned text to the end of a right-aligned one when their
// inks keep kTextInkGap between them.
inline int side_by_side(gui_font_id left_font, const std::string& left, gui_font_id right_font,
                        const std::string& right) {
    if (right.empty()) return text_width(left_font, left);
    if (left.empty()) return text_width(right_font, right);
    return text_ink_of(left_font, left).right + kTextInkGap + text_width(right_font, right) -
           text_ink_of(right_font, right).left;
}

// The UTF-8 characters of a text.
inline std::vector<std::string> utf8_characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}
