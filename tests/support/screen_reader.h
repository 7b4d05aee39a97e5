// Test helper: what a running QV7 shows and where its tuners are, read through the bench's "screen"
// and "tuned" requests, and the flash bytes that spare a bench root the first-start window.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// One measurement cell as drawn.
struct shown_cell {
    std::string value, unit;
    int verdict = -2;
    // The number in the value text (-1000 for a text without one, such as "___").
    double number() const;
};

// The screen as drawn: the focused object, its screen kind, the home screen's selected item, the
// title-bar text and, on Channel Info, the header and the cells in their order.
struct shown_screen {
    std::string name;
    int kind = -2, item = -2;
    std::string title;
    std::string header[2];
    std::vector<std::string> labels;
    std::map<std::string, shown_cell> cells;
};

// The screen of the QV7 running on a bench root (empty when none answers).
shown_screen read_screen(const std::string& root);
// Where an input's tuner is (Hz; the IF on the satellite input), -1 when none answers.
long long read_tuned(const std::string& root, bool satellite);
// Writes a byte at each offset of a bench root's flash image (its real path): the zone and language
// bytes of the factory data spare a root the first-start window.
void set_flash_bytes(const std::string& flash_path, std::initializer_list<long> offsets, char value);
