// The Constellation screen on the dummy display: where the points land with and without zoom, what
// an unlocked channel shows, the cells of each standard, the keys, and the screen against kept
// references.
#include "gui/screens/constellation_screen.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_menu.h"
#include "gui/screens/param_controls.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "tests/gui/graph_screen_fixture.h"

namespace {

const SDL_Color kYellow = {255, 255, 0, 0};
const SDL_Color kBlack = {0, 0, 0, 0};
constexpr int kCapacity = 4000;

channel_record locked(int standard) {
    channel_record c = locked_dvbt();
    c.standard = code_from<channel_standard_code>(standard);
    return c;
}

class ConstellationScreenTest : public GraphScreenTest {
  protected:
    void SetUp() override {
        GraphScreenTest::SetUp();
        config.zoom_constellation = 0;
        channel = locked(1);
        screen = constellation_screen_create(&txt_constellation, &channel, points, kCapacity);
        gui_object_set_parent(screen, home);
        gui_context.focus = screen;
    }
    void TearDown() override {
        gui_object_destroy(screen);
        GraphScreenTest::TearDown();
    }
    const constellation_record& draw() {
        draw_as_focus(screen);
        return *constellation_screen_of(screen);
    }
    // Puts n points into the buffer and hands their count to the screen.
    void put(const std::vector<std::pair<int, int>>& iq) {
        for (size_t k = 0; k < iq.size(); ++k) {
            points[2 * k] = static_cast<int8_t>(iq[k].first);
            points[2 * k + 1] = static_cast<int8_t>(iq[k].second);
        }
        constellation_set_count(screen, static_cast<int>(2 * iq.size()));
    }

    int8_t points[kCapacity] = {};
    channel_record channel{};
    gui_object* screen = nullptr;
};

TEST_F(ConstellationScreenTest, PointsLandWhereTheirZoomPutsThem) {
    struct place_case {
        const char* name;
        int i, q, zoom, standard;
        bool drawn;
        int x, y;
    };
    const place_case cases[] = {
        {"DVB-C corner", 96, -96, 0, 3, true, 294 + 94, 131 + 94},
        {"DVB-T edge", 127, 0, 0, 1, true, 294 + 95, 131},
        {"DVB-T origin", 0, 0, 0, 1, true, 294, 131},
        {"DVB-C beyond the plot", 127, 0, 0, 3, false, 0, 0},  // 127 x 192 / 196 = 124
        {"J.83-B like DVB-C", -96, 96, 0, 9, true, 294 - 94, 131 - 94},
        {"zoom 1: I < 0, Q > 0", -64, 64, 1, 1, true, 390 - 96, 227 - 96},
        {"zoom 1 takes no other quadrant", 64, 64, 1, 1, false, 0, 0},
        {"zoom 2: I > 0, Q > 0", 64, 32, 2, 1, true, 198 + 96, 227 - 48},
        {"zoom 2: I = 0 is never drawn", 0, 32, 2, 1, false, 0, 0},
        {"zoom 2: the smallest step of DVB-C", 1, 32, 2, 3, true, 198 + 1, 227 - 62},
        {"zoom 3: I < 0, Q < 0", -32, -64, 3, 1, true, 390 - 48, 35 + 96},
        {"zoom 4: I > 0, Q < 0", 100, -100, 4, 1, true, 198 + 150, 35 + 150},
        {"zoom 4: the edge of the quadrant", 127, -20, 4, 1, true, 198 + 190, 35 + 30},
        {"zoom 4 on DVB-C: beyond", 100, -20, 4, 3, false, 0, 0},  // 100 x 384 / 196 = 195
    };
    for (const auto& c : cases) {
        gui_point centre{};
        const bool drawn = constellation_point_place(c.i, c.q, c.zoom,
                                                     code_from<channel_standard_code>(c.standard), &centre);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (drawn && c.drawn) {
            EXPECT_EQ(centre.x, c.x) << c.name;
            EXPECT_EQ(centre.y, c.y) << c.name;
        }
    }
}

TEST_F(ConstellationScreenTest, TheLockedChannelsPointsAreDrawnAsPixelsOrZoomedDots) {
    put({{64, 64}, {-64, 64}, {-64, -64}, {64, -64}});
    const constellation_record& record = draw();
    ASSERT_EQ(record.dots.size(), 4u);
    EXPECT_TRUE(pixel_is(294 + 48, 131 - 48, kYellow));
    EXPECT_TRUE(pixel_is(294 + 49, 131 - 48, kBlack)) << "a single pixel without zoom";
    // Zoom 2 keeps only the I > 0, Q > 0 point, as a 3 x 3 dot.
    config.zoom_constellation = 2;
    draw();
    ASSERT_EQ(record.dots.size(), 1u);
    const int x = 198 + 96, y = 227 - 96;
    EXPECT_EQ(count_colour(x - 1, y - 1, x + 1, y + 1, kYellow), 9);
    EXPECT_TRUE(pixel_is(x + 2, y, kBlack));
    // A count of 0 clears the plot; a count is held to the buffer.
    constellation_set_count(screen, 0);
    EXPECT_EQ(screen->dirty, 1);
    EXPECT_TRUE(draw().dots.empty());
    constellation_set_count(screen, 1 << 20);
    EXPECT_EQ(record.count, kCapacity);
}

TEST_F(ConstellationScreenTest, AnUnlockedChannelShowsTheCellsButNoPoints) {
    put({{64, 64}, {-64, 64}});
    channel.lock = 0;
    const constellation_record& record = draw();
    EXPECT_TRUE(record.dots.empty());
    EXPECT_EQ(count_colour(198, 35, 390, 227, kYellow), 0);
    EXPECT_EQ(record.cells.size(), 5u);
}

TEST_F(ConstellationScreenTest, EachStandardHasItsCells) {
    struct cells_case {
        const char* name;
        channel_record channel;
        std::vector<std::string> labels;
    };
    channel_record isdbt = locked(7);
    isdbt.isdbt_constellation[0] = 3;
    isdbt.isdbt_constellation[2] = 1;
    channel_record isdbt_unlocked = isdbt;
    isdbt_unlocked.lock = 0;
    const cells_case cases[] = {
        {"DVB-T", locked(1), {"Pwr", "C/N", "MER", "CBER", "VBER"}},
        {"DVB-S", locked(5), {"Pwr", "C/N", "MER", "CBER", "VBER"}},
        {"DVB-T2", locked(2), {"Pwr", "C/N", "MER", "LBER", "BBER"}},
        {"DVB-S2", locked(6), {"Pwr", "C/N", "MER", "LBER", "BBER"}},
        {"J.83-B", locked(9), {"Pwr", "C/N", "MER", "PreBER", "PstBER"}},
        {"DVB-C", locked(3), {"Pwr", "C/N", "MER", "CBER"}},
        {"ISDB-T, layers A and C", isdbt, {"Pwr", "C/N", "MER", "CBER A", "CBER C"}},
        {"ISDB-T unlocked", isdbt_unlocked, {"Pwr", "C/N", "MER"}},
    };
    for (const auto& c : cases) {
        channel = c.channel;
        const constellation_record& record = draw();
        std::vector<std::string> labels;
        for (const auto& cell : record.cells) labels.push_back(cell.label);
        EXPECT_EQ(labels, c.labels) << c.name;
        for (size_t i = 0; i < record.cells.size(); ++i) {
            EXPECT_EQ(record.cells[i].box.y, 75 + 25 * static_cast<int>(i)) << c.name;
            EXPECT_EQ(record.cells[i].box.w, 180);
        }
    }
    // The cells' indices of a DVB-T2 channel.
    channel = locked(2);
    std::vector<int> indices;
    for (const auto& cell : draw().cells) indices.push_back(cell.index);
    EXPECT_EQ(indices, (std::vector<int>{0, 4, 5, 16, 17}));
}

TEST_F(ConstellationScreenTest, KeysStepTheTuningWithoutMarkingTheScreenDirty) {
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_RIGHT), -1) << "no handler";
    constellation_set_step_up(screen, record_step_up);
    constellation_set_step_down(screen, record_step_down);
    struct step_case {
        int mode, key, stepped;
    };
    const step_case cases[] = {
        {0, GUI_KEY_RIGHT, 1},      {0, GUI_KEY_RIGHT_10, 2},     {0, GUI_KEY_RIGHT_1000, 5},
        {0, GUI_KEY_LEFT_100, -3},  {1, GUI_KEY_STEP_NEXT, 1},    {1, GUI_KEY_RIGHT_10, 10},
        {1, GUI_KEY_LEFT_100, -50}, {1, GUI_KEY_LEFT_1000, -100},
    };
    for (const auto& c : cases) {
        config.mode = code_from<config_mode_code>(c.mode);
        screen->dirty = 0;
        EXPECT_EQ(gui_send_key(screen, c.key), 0);
        EXPECT_EQ(g_stepped, c.stepped) << c.key;
        EXPECT_EQ(screen->dirty, 0);
        EXPECT_EQ(constellation_screen_of(screen)->channel, &g_stepped_to);
    }
    // Up and down do nothing here.
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_UP), -1);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_DOWN), -1);
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_OK), -1);
    // END opens its "Setup" menu; BACK and HOME go back.
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_END), 0);
    ASSERT_EQ(gui_context.focus, screen->child);
    EXPECT_EQ(gui_menu_of(screen->child)->count,
              8);  // Band, plan, Powering, DiSEqC, SCR, Zoom, Tuning, Save datalog
    EXPECT_EQ(screen->child->active, 1);
    gui_context.focus = screen;
    EXPECT_EQ(gui_send_key(screen, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, home);
    // The grid words are stored only.
    constellation_set_grid(screen, 3);
    constellation_set_word3(screen, 7);
    EXPECT_EQ(constellation_screen_of(screen)->grid, 3);
    EXPECT_EQ(constellation_screen_of(screen)->word3, 7);
}

// A 64QAM cloud of a MER near 30 dB, without zoom and with the first quadrant magnified.
// The header keeps off the plot (x 197 on): a long network name received from the air is cut
// before it.
TEST_F(ConstellationScreenTest, TheHeaderEndsBeforeThePlot) {
    const SDL_Color kOrange = {246, 164, 0, 0};
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "Television Digital Terrestre");
    draw();
    save_shot("constellation-long-network");
    EXPECT_GT(count_colour(10, 59, 196, 74, kOrange, 40), 20);
    EXPECT_EQ(count_colour(197, 59, 390, 74, kOrange, 40), 0) << "the network name runs into the plot";
}

TEST_F(ConstellationScreenTest, TheScreenMatchesItsReferences) {
    std::vector<std::pair<int, int>> cloud;
    unsigned seed = 7;
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 7) - 3;
    };
    for (int n = 0; n < 2000; ++n) {
        const int i = (n % 8) * 32 - 112 + noise();
        const int q = (n / 8 % 8) * 32 - 112 + noise();
        cloud.push_back({i, q});
    }
    put(cloud);
    draw();
    save_shot("constellation-64qam");
    EXPECT_EQ(reference_mismatches("constellation-64qam"), 0);
    config.zoom_constellation = 1;
    draw();
    save_shot("constellation-zoom1");
    EXPECT_EQ(reference_mismatches("constellation-zoom1"), 0);
}

}  // namespace
