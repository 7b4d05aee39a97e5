// title_items: the meter's right-hand items of the toolkit's title bar, which start-up registers:
// the band letter, the service mark, the temperatures and the LNB supply (with its measured voltage
// and current on the home screen).
//
// GUI thread under the GUI mutex.
#pragma once

struct gui_object;

// Registers the items with the title bar, in their order from the right, in place of any
// registered before; home is the home screen. Start-up, before the first draw.
void title_items_register(gui_object* home);
