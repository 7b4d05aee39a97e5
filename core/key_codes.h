// key_codes: the key codes of the GUI toolkit, shared by the key pad thread and the widgets.
#pragma once

// Key codes handed to the key functions.
enum gui_key : int {
    GUI_KEY_NONE = -1,
    GUI_KEY_OK = 0,
    GUI_KEY_UP = 1,
    GUI_KEY_DOWN = 2,
    GUI_KEY_BACK = 3,
    GUI_KEY_HOME = 4,
    GUI_KEY_END = 5,
    GUI_KEY_POWER = 6,
    GUI_KEY_OK_LONG = 9,
    GUI_KEY_SCREENSHOT = 14,
    GUI_KEY_POWER_RELEASED = 18,
    GUI_KEY_LEFT_10 = 19,
    GUI_KEY_RIGHT_10 = 20,
    GUI_KEY_LEFT_100 = 21,
    GUI_KEY_RIGHT_100 = 22,
    GUI_KEY_LEFT_1000 = 23,
    GUI_KEY_RIGHT_1000 = 24,
    GUI_KEY_RIGHT = 31,
    GUI_KEY_LEFT = 32,
};
