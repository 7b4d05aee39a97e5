// The Channel Info screen against the factory "Standard" profile: the cells of each standard, their
// values and verdict marks, the header, the keys, and the screen itself against kept references.
#include "gui/screens/channel_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"
#include "tests/support/gui_display.h"

namespace {

const SDL_Color kGreenMark = {40, 190, 60, 0};
const SDL_Color kOrangeMark = {246, 164, 0, 0};
const SDL_Color kRedMark = {220, 30, 30, 0};

channel_record digital(int standard, bool locked, bool satellite = false) {
    channel_record c{};
    c.kind = CHANNEL_KIND_DIGITAL;
    c.standard = code_from<channel_standard_code>(standard);
    c.lock = locked ? 1 : 0;
    c.satellite = satellite ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL;
    c.constellation = CONSTELLATION_64QAM;
    for (int& layer : c.isdbt_constellation) layer = -1;
    c.orbital_position = kOrbitalUnknown;
    snprintf(c.name, sizeof c.name, "%s", satellite ? "H11362" : "21");
    c.frequency = satellite ? 11362000 : 474000000;
    c.bandwidth = 8000000;
    return c;
}

std::vector<std::string> labels_of(const std::vector<measure_cell_view>& cells) {
    std::vector<std::string> labels;
    for (const auto& cell : cells) labels.push_back(cell.label);
    return labels;
}

int g_stepped = 0;
channel_record g_stepped_to{};
channel_record* record_step_up(int n) {
    g_stepped = n;
    return &g_stepped_to;
}
channel_record* record_step_down(int n) {
    g_stepped = -n;
    return &g_stepped_to;
}
gui_object* g_long_window = nullptr;
gui_object* open_long_window(gui_object*) {
    return g_long_window;
}

class ChannelInfoTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
        profile_set_active(profile_select_by_name("Standard"));
        ASSERT_STREQ(profile_get_active()->names[0], "Standard");
        level_units_apply_offset(0);
        display_units = 0;
        config.mode = MODE_CHANNEL;
        config.sat_freq_display = SAT_DISPLAY_REAL;
        param_controls_create();
        home = gui_object_create("HOME", GUI_TYPE_SCREEN, nullptr);
        channel = digital(1, true);
        screen = channel_info_screen_create(&txt_channel_info, &channel);
        gui_object_set_parent(screen, home);
        gui_context.root = home;
        gui_context.focus = screen;
    }
    void TearDown() override {
        gui_object_destroy(screen);
        gui_object_destroy(home);
        param_controls_destroy();
        profile_store_clear();
        GuiDisplayTest::TearDown();
    }
    const channel_info_record& draw() {
        screen->dirty = 1;
        gui_draw(screen, nullptr);
        return *channel_info_of(screen);
    }
    // The verdict mark's colour in the middle of a cell's mark box.
    bool mark_is(const measure_cell_view& cell, SDL_Color colour) {
        return count_colour(cell.box.x, cell.box.y + 6, cell.box.x + 14, cell.box.y + cell.box.h - 6, colour,
                            12) > 20;
    }

    gui_object* home = nullptr;
    gui_object* screen = nullptr;
    channel_record channel{};
};

TEST_F(ChannelInfoTest, EachStandardHasItsCells) {
    struct cells_case {
        const char* name;
        channel_record channel;
        std::vector<std::string> labels;
        int first_y, pitch;
    };
    channel_record isdbt_locked = digital(7, true);
    isdbt_locked.isdbt_constellation[0] = 3;
    isdbt_locked.isdbt_constellation[2] = 1;
    channel_record isdbt_three = isdbt_locked;
    isdbt_three.isdbt_constellation[1] = 2;
    channel_record analog{};
    analog.kind = CHANNEL_KIND_ANALOG;
    channel_record analog_sat = analog;
    analog_sat.satellite = CHANNEL_SATELLITE;
    const cells_case cases[] = {
        {"DVB-T", digital(1, true), {"Power", "C/N", "MER", "CBER", "VBER"}, 75, 25},
        {"DVB-T2", digital(2, true), {"Power", "C/N", "LKM", "MER", "LDPCBER", "BCHBER"}, 75, 25},
        {"DVB-C", digital(3, true), {"Power", "C/N", "MER", "CBER"}, 75, 25},
        {"DVB-S", digital(5, true, true), {"Power", "C/N", "MER", "CBER", "VBER"}, 75, 25},
        {"DVB-S2", digital(6, true, true), {"Power", "C/N", "LKM", "MER", "LDPCBER", "BCHBER"}, 75, 25},
        {"ISDB-T unlocked", digital(7, false), {"Power", "C/N", "MER"}, 72, 25},
        {"ISDB-T A and C",
         isdbt_locked,
         {"Power", "C/N", "MER", "CBER A", "VBER A", "CBER C", "VBER C"},
         72,
         22},
        {"ISDB-T three layers",
         isdbt_three,
         {"Power", "C/N", "MER", "CBER A", "VBER A", "CBER B", "VBER B", "CBER C", "VBER C"},
         72,
         18},
        {"J.83-B", digital(9, true), {"Power", "C/N", "MER", "PreBER", "PstBER"}, 75, 25},
        {"analog", analog, {"Video", "Audio", "V/A", "C/N"}, 75, 25},
        {"analog satellite", analog_sat, {"Level"}, 100, 25},
    };
    for (const auto& c : cases) {
        channel = c.channel;
        const auto& record = draw();
        EXPECT_EQ(labels_of(record.cells), c.labels) << c.name;
        for (size_t i = 0; i < record.cells.size(); ++i)
            EXPECT_EQ(record.cells[i].box.y, c.first_y + static_cast<int>(i) * c.pitch)
                << c.name << " row " << i;
    }
    // A channel not classified shows the header only.
    channel = channel_record{};
    EXPECT_TRUE(draw().cells.empty());
    // The indices behind the labels of a DVB-T2 and a J.83-B channel.
    channel = digital(2, true);
    std::vector<int> indices;
    for (const auto& cell : draw().cells) indices.push_back(cell.index);
    EXPECT_EQ(indices, (std::vector<int>{0, 4, 6, 5, 16, 17}));
    channel = digital(9, true);
    indices.clear();
    for (const auto& cell : draw().cells) indices.push_back(cell.index);
    EXPECT_EQ(indices, (std::vector<int>{0, 4, 5, 7, 19}));
}

TEST_F(ChannelInfoTest, ValuesCarryTheProfileVerdictsAsMarksAndTheBarColour) {
    channel.level = 625;  // 57.0 .. 75.0 dBµV is good
    channel.cn = 310;     // good from 25.0 dB
    channel.mer = 215;    // 20.0 .. 23.0 dB is marginal
    channel.cber = 435;   // 3.5E-4: between 5.0E-5 and 5.0E-4, marginal
    channel.vber = 935;   // 3.5E-9: good
    const auto& record = draw();
    ASSERT_EQ(record.cells.size(), 5u);
    struct expected_cell {
        const char* value;
        const char* unit;
        int verdict;
        SDL_Color mark;
    };
    const expected_cell expected[] = {
        {"62.5", "dBµV", VERDICT_GOOD, kGreenMark},    {"31.0", "dB", VERDICT_GOOD, kGreenMark},
        {"21.5", "dB", VERDICT_MARGINAL, kOrangeMark}, {"3.5E-4", "", VERDICT_MARGINAL, kOrangeMark},
        {"<1.0E-8", "", VERDICT_GOOD, kGreenMark},
    };
    for (size_t i = 0; i < record.cells.size(); ++i) {
        EXPECT_EQ(record.cells[i].value, expected[i].value) << i;
        EXPECT_EQ(record.cells[i].unit, expected[i].unit) << i;
        EXPECT_EQ(record.cells[i].verdict, expected[i].verdict) << i;
        EXPECT_TRUE(mark_is(record.cells[i], expected[i].mark)) << i;
    }
    // The power bar: green segments up to the level, none above it.
    const SDL_Color kGreenBar = {0, 255, 0, 0};
    EXPECT_GT(count_colour(250, 200, 385, 212, kGreenBar), 500);
    EXPECT_EQ(count_colour(250, 35, 385, 60, kGreenBar), 0);
    // A weak channel turns the bar red.
    channel.level = 300;
    draw();
    EXPECT_GT(count_colour(250, 200, 385, 212, {255, 0, 0, 0}), 500);
    EXPECT_TRUE(mark_is(channel_info_of(screen)->cells[0], kRedMark));
    // dBm and a level offset: the level text follows the unit and carries the mark of the offset.
    display_units = 2;
    channel.level_offset = 3;
    EXPECT_EQ(draw().cells[0].value, "*-78.7");
    EXPECT_EQ(channel_info_of(screen)->cells[0].unit, "dBm");
}

TEST_F(ChannelInfoTest, AnUnlockedChannelShowsNoRatiosAndBadErrorMarks) {
    channel = digital(1, false);
    channel.level = 480;
    channel.cn = -250;  // "more than 25.0"
    const auto& record = draw();
    ASSERT_EQ(record.cells.size(), 5u);
    EXPECT_EQ(record.cells[1].value, ">25.0");
    EXPECT_EQ(record.cells[2].value, "___");
    EXPECT_EQ(record.cells[3].value, "___");
    EXPECT_EQ(record.cells[4].value, "___");
    EXPECT_TRUE(mark_is(record.cells[3], kRedMark));
    EXPECT_TRUE(mark_is(record.cells[4], kRedMark));
    // No standard icon while unlocked; a locked DVB-T shows its own.
    EXPECT_EQ(standard_icon_path(STANDARD_DVB_C2, false), nullptr);
    EXPECT_STREQ(standard_icon_path(STANDARD_DVB_S2, true), "/usr/share/icons/dvbs2_mini.png");
    const SDL_Color kDvbtBlue = {30, 120, 200, 0};
    EXPECT_EQ(count_colour(120, 27, 216, 58, kDvbtBlue), 0);
    channel.lock = 1;
    draw();
    EXPECT_GT(count_colour(120, 27, 216, 58, kDvbtBlue), 100);
}

TEST_F(ChannelInfoTest, TheHeaderShowsTheChannelOrTheFrequencyAndTheNetworkOrThePosition) {
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "TDT Norte");
    EXPECT_EQ(draw().header[0], "CH 21");
    EXPECT_EQ(channel_info_of(screen)->header[1], "474.000 MHz TDT Norte");
    config.mode = MODE_FREQUENCY;
    EXPECT_EQ(draw().header[0], "474.000");
    EXPECT_EQ(channel_info_of(screen)->header[1], "MHz TDT Norte");
    // A name longer than the room is cut between characters before the level bar (from x 10 to
    // its frame at 247, less a gap).
    channel.lock = 1;
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "Televisión Digital Terrestre");
    const std::string cut = draw().header[1];
    EXPECT_LT(cut.size(), std::string("MHz Televisión Digital Terrestre").size());
    EXPECT_EQ(cut.rfind("MHz Televisión Digital", 0), 0u) << cut;
    EXPECT_LE(gui_text_width(cut.c_str(), gui_context.fonts[FONT_15B_LABEL]), 247 - 10 - 6);
    channel.lock = 0;
    EXPECT_EQ(draw().header[1], "MHz");

    // Satellite: real frequency in GHz, or the IF in MHz with one decimal.
    config.mode = MODE_CHANNEL;
    channel = digital(6, true, true);
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "ASTRA");
    channel.orbital_position = 192;
    EXPECT_EQ(draw().header[1].substr(0, 10), "11.362 GHz");
    config.sat_freq_display = SAT_DISPLAY_IF;
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    EXPECT_EQ(draw().header[1].substr(0, 10), "1612.0 MHz");
    // The network name and the orbital position take turns every 1.5 s.
    bench_clock_set_virtual(true, true);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(draw().header[1].substr(10));
        bench_clock_advance_us(1600 * 1000);
    }
    bench_clock_set_virtual(false);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    for (const auto& extra : seen) EXPECT_TRUE(extra == " ASTRA" || extra == " 19.2˚E") << extra;
    // Without a name the position shows in both turns; West positions as W.
    channel.network_name[0] = '\0';
    channel.orbital_position = -8;
    EXPECT_EQ(draw().header[1].substr(10), " 0.8˚W");
}

// The header writes "CH" and the channel's number whether the plan names its channels "CH21" or
// "21"; names of another form follow "CH" as they are.
TEST_F(ChannelInfoTest, TheHeaderNamesAChannelOnceWhateverFormItsPlanGives) {
    struct name_case {
        const char* name;
        const char* header;
    };
    const name_case kCases[] = {{"CH21", "CH 21"},   {"21", "CH 21"}, {"CH 5", "CH 5"},
                                {"CH119", "CH 119"}, {"E5", "CH E5"}, {"H11362", "CH H11362"},
                                {"CHAR", "CH CHAR"}, {"CH", "CH CH"}};
    for (const name_case& c : kCases) {
        snprintf(channel.name, sizeof channel.name, "%s", c.name);
        EXPECT_EQ(draw().header[0], c.header) << c.name;
    }
}

// Tuning by frequency, the unit under the frequency stays clear of the first measurement row, and
// a long network name after it ends before the level bar, as on the channel tuning's line.
TEST_F(ChannelInfoTest, TheUnitLineTuningByFrequencyKeepsOffTheFirstRowAndTheBar) {
    config.mode = MODE_FREQUENCY;
    channel.level = 625;
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "Television Digital Terrestre");
    draw();
    save_shot("channel-info-by-frequency");
    // Between the header's second line (from y 59) and the first row of cells (from y 75) a row of
    // the column stays dark.
    std::string rows;
    for (int y = 59; y <= 100; ++y) {
        bool inked = false;
        for (int x = 10; x <= 217 && !inked; ++x) {
            const SDL_Color c = pixel(x, y);
            inked = c.r + c.g + c.b > 120;
        }
        rows += inked ? '#' : '.';
    }
    // The header's ink, at least 3 dark rows, then the cells' ink.
    const size_t header_end = rows.find('.', rows.find('#')), cells_start = rows.find('#', header_end);
    ASSERT_NE(header_end, std::string::npos) << rows;
    ASSERT_NE(cells_start, std::string::npos) << rows;
    EXPECT_GE(cells_start - header_end, 3u) << "the unit line touches the first row: " << rows;
    // Nothing of the header right of the bar's frame (x 247) but the frame itself.
    EXPECT_EQ(count_colour(241, 59, 246, 82, kOrangeMark, 40), 0) << "the network name runs into the bar";
}

TEST_F(ChannelInfoTest, KeysStepTheTuningOpenTheSetupAndGoHome) {
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_RIGHT), -1) << "no handler yet";
    channel_info_set_step_up(screen, record_step_up);
    channel_info_set_step_down(screen, record_step_down);
    struct step_case {
        int mode, key, stepped;
    };
    const step_case cases[] = {
        {0, GUI_KEY_RIGHT, 1},        {0, GUI_KEY_STEP_NEXT, 1},      {0, GUI_KEY_RIGHT_10, 2},
        {0, GUI_KEY_RIGHT_100, 3},    {0, GUI_KEY_RIGHT_1000, 5},     {0, GUI_KEY_LEFT, -1},
        {0, GUI_KEY_LEFT_1000, -5},   {1, GUI_KEY_RIGHT_10, 10},      {1, GUI_KEY_RIGHT_100, 50},
        {1, GUI_KEY_RIGHT_1000, 100}, {1, GUI_KEY_STEP_PREVIOUS, -1}, {1, GUI_KEY_LEFT_10, -10},
    };
    for (const auto& c : cases) {
        config.mode = code_from<config_mode_code>(c.mode);
        g_stepped = 0;
        channel_info_of(screen)->channel = &channel;
        EXPECT_EQ(gui_send_key(screen, c.key), 0) << c.key;
        EXPECT_EQ(g_stepped, c.stepped) << "mode " << c.mode << " key " << c.key;
        EXPECT_EQ(channel_info_of(screen)->channel, &g_stepped_to);
    }
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_UP), -1);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_DOWN), -1);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_OK), -1);

    // END opens the "Setup" menu of Channel Info; BACK there comes back, and BACK goes home.
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_END), 0);
    gui_object* menu = gui_context.focus;
    EXPECT_EQ(menu, screen->child);
    EXPECT_EQ(menu->parent, screen);
    EXPECT_EQ(menu->active, 1);
    gui_send_key(menu, GUI_KEY_BACK);
    EXPECT_EQ(gui_context.focus, screen);
    EXPECT_EQ(screen->dirty, 1);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_HOME), 0);
    EXPECT_EQ(gui_context.focus, home);

    // Long OK opens what its handler returns over the screen.
    gui_context.focus = screen;
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_OK_LONG), 0);
    EXPECT_EQ(gui_context.focus, screen);
    g_long_window = gui_object_create("window", GUI_TYPE_WINDOW, nullptr);
    channel_info_set_ok_long(screen, open_long_window);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_OK_LONG), 0);
    EXPECT_EQ(gui_context.focus, g_long_window);
    EXPECT_EQ(g_long_window->parent, screen);
    gui_object_destroy(g_long_window);
    g_long_window = nullptr;
}

// The screens as they look, kept as references: a DVB-T, a DVB-S2 and an analog channel.
TEST_F(ChannelInfoTest, TheScreenMatchesItsReferences) {
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    channel.level = 625;
    channel.cn = 310;
    channel.mer = 302;
    channel.cber = 435;
    channel.vber = 935;
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "MUX 1");
    draw();
    save_shot("channel-info-dvbt");
    EXPECT_EQ(reference_mismatches("channel-info-dvbt"), 0);

    channel = digital(6, true, true);
    channel.level = 680;
    channel.cn = 145;
    channel.mer = 140;
    channel.link_margin = 42;
    channel.ldpc_ber = 310;
    channel.bch_ber = 0;
    channel.constellation = CONSTELLATION_8PSK;
    draw();
    save_shot("channel-info-dvbs2");
    EXPECT_EQ(reference_mismatches("channel-info-dvbs2"), 0);

    channel = channel_record{};
    channel.kind = CHANNEL_KIND_ANALOG;
    snprintf(channel.name, sizeof channel.name, "%s", "E5");
    channel.frequency = 175250000;
    channel.analog_level = 720;
    channel.audio_level = 590;
    channel.va = 130;
    channel.analog_cn = 460;
    draw();
    save_shot("channel-info-analog");
    EXPECT_EQ(reference_mismatches("channel-info-analog"), 0);

    // A weak DVB-T channel in dBm, in French and in Russian: the six characters of the level take
    // their room, the French label gives way to its brief form, the Russian one holds beside them.
    channel = digital(1, true);
    channel.level = 58;
    channel.cn = 12;
    channel.mer = 31;
    channel.cber = 210;
    channel.vber = 435;
    display_units = 2;
    struct shot {
        int lang;
        const char* name;
        const char* label;
    };
    for (const shot& c : {shot{LANG_FRENCH, "channel-info-dbm-fr", "Niv."},
                          shot{LANG_RUSSIAN, "channel-info-dbm-ru", "Мощн."}}) {
        config.lang = code_from<language_code>(c.lang);
        draw();
        save_shot(c.name);
        EXPECT_EQ(reference_mismatches(c.name), 0);
        EXPECT_EQ(channel_info_of(screen)->cells[0].value, "-102.9");
        EXPECT_EQ(channel_info_of(screen)->cells[0].shown_label, c.label);
    }
    config.lang = LANG_ENGLISH;
    display_units = 0;
}

}  // namespace
