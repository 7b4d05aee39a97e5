// The title bar's right-hand items as start-up registers them: the band letter, the service mark,
// the temperatures and the LNB supply, drawn by the toolkit on the test display.
#include "gui/screens/title_items.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/events.h"
#include "core/factory.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "tests/support/gui_display.h"

namespace {

constexpr SDL_Color kWhite = {255, 255, 255, 0};
constexpr SDL_Color kRed = {255, 0, 0, 0};
constexpr SDL_Color kGrey = {160, 160, 160, 0};

class TitleItemsTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        gui_set_battery_source(&battery, &charging);
        lnb_record = lnb_state{};
        scr_active_set(0);
        config.band = BAND_TERRESTRIAL;
        config.ter_network = NETWORK_AERIAL;
        factory_mode = 0;
        debug_mode[0] = 0;
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        screen = gui_object_create("Spectrum", GUI_TYPE_SCREEN, nullptr);
        menu = gui_menu_create(&txt_setup, nullptr, 0);
        menu->parent = screen;
        title_items_register(home);
    }
    void TearDown() override {
        gui_title_bar_clear_items();
        gui_set_battery_source(nullptr, nullptr);
        for (gui_object* object : {menu, screen, home}) gui_object_destroy(object);
        lnb_record = lnb_state{};
        config.band = BAND_TERRESTRIAL;
        config.ter_network = NETWORK_AERIAL;
        factory_mode = 0;
        debug_mode[0] = 0;
        GuiDisplayTest::TearDown();
    }
    void draw(gui_object* object) {
        gui_clear();
        gui_draw_title_bar(object);
    }
    // The pixels of a colour between x from and the right end of the items (left of the clock).
    int colour_left_of_items(int from, SDL_Color colour) const {
        SDL_Surface* battery_image = gui_get_icon("/usr/share/icons/Bateria.png");
        return count_colour(from, 0, 385 - (battery_image ? battery_image->w : 0) - 30, 21, colour, 12);
    }

    int battery = 55, charging = 0;
    gui_object *home = nullptr, *screen = nullptr, *menu = nullptr;
};

TEST_F(TitleItemsTest, SatelliteBandWithTheSupplyOnAndTheToneIsTheReferenceBar) {
    lnb_record.set_voltage = 180;
    lnb_record.tone = 1;
    config.band = BAND_SATELLITE;
    draw(menu);
    save_shot("title-bar");
    EXPECT_EQ(reference_mismatches("title-bar"), 0);
}

TEST_F(TitleItemsTest, EachItemShowsOnlyWhileItsStateSaysSo) {
    // Terrestrial, no supply, no service mark, no debug display: the grey band box alone.
    draw(menu);
    EXPECT_GT(colour_left_of_items(150, kGrey), 20);
    const int red_alone = colour_left_of_items(150, kRed);
    const int white_alone = colour_left_of_items(150, kWhite);
    EXPECT_EQ(red_alone, 0);

    struct row {
        const char* what;
        void (*set)();
        SDL_Color colour;
        int alone;  // the pixels of that colour with nothing set
    } rows[] = {
        {"service mark", [] { factory_mode = 1; }, kRed, red_alone},
        {"supply", [] { lnb_record.set_voltage = 130; }, kWhite, white_alone},
        {"temperatures",
         [] {
             debug_mode[0] = 1;
             events_record.temperature = 452;
         },
         kWhite, white_alone},
    };
    for (const auto& r : rows) {
        r.set();
        draw(menu);
        EXPECT_GT(colour_left_of_items(150, r.colour), r.alone + 10) << r.what;
        factory_mode = 0;
        lnb_record = lnb_state{};
        debug_mode[0] = 0;
        events_record.temperature = 0;
    }
}

TEST_F(TitleItemsTest, TheHomeScreenAlsoShowsTheMeasuredSupply) {
    lnb_record.set_voltage = 180;
    lnb_record.measured_voltage = 18200;
    lnb_record.measured_current = 150;
    draw(menu);
    const int elsewhere = colour_left_of_items(0, kWhite);
    draw(home);
    const int on_home = colour_left_of_items(0, kWhite);
    // "18V(18.2V,150mA)" takes a far wider box than "18V".
    EXPECT_GT(on_home, elsewhere + 100);
}

}  // namespace
