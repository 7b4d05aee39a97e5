// key_scancodes: the Linux input key numbers that the key pad's keyboard driver reports (the scan
// codes of the display library's key events), as the key pad thread reads them and the bench sends
// them. Each key but UP and DOWN also arrives as its number + 8.
#pragma once

constexpr int KEY_SCAN_POWER = 1;  // the keyboard's power key (ESC)
constexpr int KEY_SCAN_BACK = 14;
constexpr int KEY_SCAN_OK = 28;
constexpr int KEY_SCAN_HOME = 102;
constexpr int KEY_SCAN_UP = 103;
constexpr int KEY_SCAN_LEFT = 105;
constexpr int KEY_SCAN_RIGHT = 106;
constexpr int KEY_SCAN_END = 107;
constexpr int KEY_SCAN_DOWN = 108;
constexpr int KEY_SCAN_ALTERNATE = 8;  // added to give the key's second number
