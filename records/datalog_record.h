// Datalog types: what a datalog file holds and where it was saved from.
#pragma once

enum log_type : int {
    LOG_SINGLE_CHANNEL = 0,  // one channel of a measurement screen, with the screen's plan
    LOG_SCAN = 1,            // every channel of a scanned plan
    LOG_SPECTRUM = 2,        // as LOG_SINGLE_CHANNEL, from the spectrum screen; no workbook twin
    LOG_CONSTELLATION = 3,   // as LOG_SINGLE_CHANNEL, from the constellation screen
};
constexpr int LOG_TYPE_COUNT = 4;
