// Test fixture: the display on SDL's dummy driver over a fresh bench root (fonts and icons from
// data/), with the wall clock at 09:41 UTC and the default configuration in English, and helpers that look at
// the screen: pixels, saved shots to look at and kept references compared within a colour tolerance.
#pragma once

#include <SDL/SDL.h>

#include <string>

#include "tests/support/bench_root.h"

// The pixels of a PNG file that differ from tests/gui/references/NAME.png by more than the
// tolerance in a channel; -1 when either cannot be read or their sizes differ.
int png_reference_mismatches(const std::string& png_path, const std::string& name, int tolerance = 8);

// Loads the bench root's plans, profiles and SCR definitions, as start-up does, over a fresh
// measurement record; true when plans and profiles were found.
bool load_bench_stores();

class GuiDisplayTest : public BenchRootTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The colour of a screen pixel (16-bit pixels: about 8 per channel of rounding).
    SDL_Color pixel(int x, int y) const;
    // True when a pixel is within tolerance of a colour.
    bool pixel_is(int x, int y, SDL_Color colour, int tolerance = 8) const;
    // The number of pixels of a box (both corners inside) within tolerance of a colour.
    int count_colour(int x1, int y1, int x2, int y2, SDL_Color colour, int tolerance = 8) const;
    // Saves the screen as QV7_BUILD_DIR/tests/gui-shots/NAME.png, to look at.
    void save_shot(const std::string& name) const;
    // The pixels that differ from tests/gui/references/NAME.png by more than the tolerance in a
    // channel; -1 when the reference cannot be read. QV7_UPDATE_REFERENCES=1 writes it instead.
    int reference_mismatches(const std::string& name, int tolerance = 8) const;
};
