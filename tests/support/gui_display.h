// Test fixture: the display on SDL's dummy driver over a fresh bench root (fonts and icons from
// data/), with the wall clock at 09:41 UTC and the default configuration in English, and helpers that look at
// the screen: pixels, saved shots to look at and kept references compared within a colour tolerance.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

// The pixels of a PNG file that differ from tests/gui/references/NAME.png by more than the
// tolerance in a channel; -1 when either cannot be read or their sizes differ.
int png_reference_mismatches(const std::string& png_path, const std::string& name, int tolerance = 8);

// The screen of the QV7 running on a bench root as shown (400 x 240 RGB, the GUI plane over the
// video plane), through the bench's "shot" request; empty when none came.
std::vector<uint8_t> qv7_shot_rgb(const std::string& root);
// The pixels of tests/gui/references/NAME.png as RGB; empty when it cannot be read.
std::vector<uint8_t> reference_rgb(const std::string& name);
// Keeps the screen of the QV7 running on a bench root as QV7_BUILD_DIR/tests/gui-shots/NAME.png, to
// look at.
void keep_qv7_shot(const std::string& root, const std::string& name);

// Loads the bench root's plans, profiles and SCR definitions, as start-up does, over a fresh
// measurement record; true when plans and profiles were found.
bool load_bench_stores();

// The display on SDL's dummy driver over a fresh bench root, the default configuration in English,
// for a program without a test fixture (the benchmarks); the root is removed at the end.
struct benchmark_display {
    std::string root;
    benchmark_display();
    ~benchmark_display();
    benchmark_display(const benchmark_display&) = delete;
    benchmark_display& operator=(const benchmark_display&) = delete;
};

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
