// Test helper: what a running QV7 shows and where its tuners are, read through the bench's "screen"
// and "tuned" requests, and the flash bytes that spare a bench root the first-start window.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

// One measurement cell as drawn.
struct shown_cell {
    std::string value, unit;
    int verdict = -2;
    // The number in the value text (-1000 for a text without one, such as "___").
    double number() const;
};

// A service of the Mpeg screen's table: its name, class (1 TV, 0 radio, other data) and scrambled
// mark.
struct shown_service {
    std::string name;
    int service_class = -2, scrambled = -2;
};

// The screen as drawn: the focused object, its screen kind, the home screen's selected item, the
// title-bar text and, on the measurement screens, the header and the cells in their order; on the
// graph and list screens what their plot or chart showed, by key; on the Mpeg screen its state
// (count, selected, playing, info, list, first, last) and service table, on the Video camera screen
// its state (present, playing), by key too.
struct shown_screen {
    std::string name;
    int kind = -2, item = -2;
    std::string title;
    std::string header[2];
    std::vector<std::string> labels;
    std::map<std::string, shown_cell> cells;
    std::map<std::string, std::string> marks;
    std::vector<shown_service> services;
    // The title bar's battery as drawn: its percentage (-1 none, -2 not read) and the figure on its
    // icon ("" while it charges).
    int battery = -2;
    std::string battery_figure;
    // The numbers of a mark ("1,-2" -> {1, -2}; empty for a mark not shown).
    std::vector<int> numbers(const std::string& key) const;
    int number(const std::string& key, size_t at = 0) const;  // -1000 for none
    // A state value, or -2 when the screen has none of that name.
    int value(const std::string& name) const;
};

// The screen of the QV7 running on a bench root (empty when none answers).
shown_screen read_screen(const std::string& root);
// Waits (by default the events' bound, in ms) for a screen of the QV7 running on a bench root that
// satisfies a condition; the last one read.
shown_screen read_screen_when(const std::string& root, const std::function<bool(const shown_screen&)>& condition,
                              int ms = kEventWaitMs);
// Where an input's tuner is (Hz; the IF on the satellite input), -1 when none answers.
long long read_tuned(const std::string& root, bool satellite);
// What the satellite cable carries: the satellite tuner's IF (Hz), the LNB supply (tenths of a volt,
// 0 off) and the 22 kHz tone; all -1 when none answers.
struct satellite_cable {
    long long if_hz = -1;
    int supply_dv = -1, tone = -1;
};
satellite_cable read_satellite_cable(const std::string& root);
// Writes a byte at each offset of a bench root's flash image (its real path): the zone and language
// bytes of the factory data spare a root the first-start window.
void set_flash_bytes(const std::string& flash_path, std::initializer_list<long> offsets, char value);
