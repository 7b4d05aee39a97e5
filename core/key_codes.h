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
    // Codes the key pad never produces that the home screen and the measurement screens still take
    // as steps: 7 next, 8 previous, and the pairs 25/26, 27/28, 29/30 (previous/next).
    GUI_KEY_STEP_NEXT = 7,
    GUI_KEY_STEP_PREVIOUS = 8,
    GUI_KEY_PREVIOUS_25 = 25,
    GUI_KEY_NEXT_26 = 26,
    GUI_KEY_PREVIOUS_27 = 27,
    GUI_KEY_NEXT_28 = 28,
    GUI_KEY_PREVIOUS_29 = 29,
    GUI_KEY_NEXT_30 = 30,
};
