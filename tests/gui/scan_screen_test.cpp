// The System Scan, Learning Plan and Satellite Test screens on the dummy display: the chart's scale
// and bars, the rows and the selection, the details of the selected channel, the learning box and
// its keys, the Satellite Test's message and "# Channels" list, and the screens against kept
// references.
#include "gui/screens/scan_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "measure/scan.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"
#include "tests/gui/graph_screen_fixture.h"

namespace {

const SDL_Color kGreen = {0, 128, 0, 0};
const SDL_Color kYellow = {255, 255, 0, 0};
const SDL_Color kRed = {255, 0, 0, 0};
const SDL_Color kWhite = {255, 255, 255, 0};

// The n-th channel of a DVB-T plan, not locked (as the scan leaves it without digital tuning).
channel_record dvbt(int n, int level) {
    channel_record c = locked_dvbt();
    c.id = static_cast<uint16_t>(n);
    c.lock = 0;
    snprintf(c.name, sizeof c.name, "%u", static_cast<unsigned short>(21 + n));
    c.frequency = 474000000u + 8000000u * static_cast<uint32_t>(n);
    c.level = level;
    return c;
}

channel_record pal(int n, int level, int audio) {
    channel_record c = dvbt(n, 0);
    c.kind = CHANNEL_KIND_ANALOG;
    c.standard = STANDARD_ANALOG;
    c.analog_level = level;
    c.audio_level = audio;
    c.va = level - audio;
    c.analog_cn = 460;
    return c;
}

// A satellite channel of a polarisation class (0 V low, 1 H low, 2 V high, 3 H high).
channel_record dvbs(int n, int polarisation, int level) {
    channel_record c = dvbt(n, level);
    c.standard = STANDARD_DVB_S;
    c.satellite = CHANNEL_SATELLITE;
    c.polarisation = code_from<channel_pol_code>(polarisation);
    c.frequency = 10700000u + 20000u * static_cast<uint32_t>(n);
    snprintf(c.name, sizeof c.name, "S%d", n);
    return c;
}

class ScanScreenTest : public GraphScreenTest {
  protected:
    void SetUp() override {
        GraphScreenTest::SetUp();
        config.pol_filter = POL_FILTER_ALL;
        config.scan_reflev = 0;
        config.scan_digital = 0;
        config.tpo_offset = 0;
        config.scan_channels = 2;
        scan = gui_scan_screen_create(&txt_system_scan, nullptr, 0, 0, 31);
        learn = gui_scan_screen_create(&txt_learning_plan, nullptr, 0, 0, 31);
        scan_screen_set_mode(learn, kScanModeLearning);
        sat = sat_test_screen_create(&txt_satellite_test, nullptr, 0, 0, 31);
        for (gui_object* screen : {scan, learn, sat}) gui_object_set_parent(screen, home);
        gui_context.focus = scan;
    }
    void TearDown() override {
        for (gui_object* object : {scan, learn, sat}) gui_object_destroy(object);
        GraphScreenTest::TearDown();
    }
    const scan_record& draw(gui_object* screen) {
        draw_as_focus(screen);
        return *scan_screen_of(screen);
    }
    // The list handed to a screen, owned by the test: the lists shown before stay alive.
    static std::shared_ptr<channel_record> unowned(channel_record* records) {
        return std::shared_ptr<channel_record>(std::shared_ptr<void>{}, records);
    }
    void show(gui_object* screen, std::vector<channel_record> list) {
        shown_before.push_back(std::move(channels));
        channels = std::move(list);
        scan_screen_set_plan(screen, unowned(channels.data()), static_cast<int>(channels.size()),
                             static_cast<int>(channels.size()));
    }
    std::vector<std::string> labels(const scan_record& record) {
        std::vector<std::string> out;
        for (const auto& cell : record.cells) out.push_back(cell.label);
        return out;
    }

    std::vector<channel_record> channels;  // the list shown last
    std::vector<std::vector<channel_record>> shown_before;
    gui_object *scan = nullptr, *learn = nullptr, *sat = nullptr;
};

TEST_F(ScanScreenTest, TheAutomaticScaleRoundsTheHighestVisibleLevelUpToTenDb) {
    struct scale_case {
        int highest, bottom, top;
    };
    for (const auto& c : {scale_case{453, 100, 600}, scale_case{721, 300, 800}, scale_case{800, 300, 800},
                          scale_case{120, 100, 600}, scale_case{1015, 600, 1100}}) {
        show(scan, {dvbt(0, 300), dvbt(1, c.highest), dvbt(2, 200)});
        const scan_record& record = draw(scan);
        EXPECT_EQ(record.chart_bottom, c.bottom) << c.highest;
        EXPECT_EQ(record.chart_top, c.top) << c.highest;
        EXPECT_EQ(scan_screen_get_rows(scan), c.top / 10);
    }
    // An analog channel counts with its video level; the Satellite Test always with its level.
    show(scan, {pal(0, 745, 600), dvbt(1, 300)});
    EXPECT_EQ(draw(scan).chart_top, 800);
    show(sat, {pal(0, 745, 600), dvbt(1, 300)});
    EXPECT_EQ(draw(sat).chart_top, 600);
    // A fixed reference: index x 100 + 500, lowered by the level offset.
    config.scan_reflev = 3;
    config.tpo_offset = 2;
    EXPECT_EQ(draw(scan).chart_top, 3 * 100 + 500 - 20);
}

TEST_F(ScanScreenTest, BarsStandForTheLevelsInTheirVerdictColours) {
    // Standard profile: DVB-T power is good from 45.0 dBuV up to 70.0, marginal around.
    show(scan, {dvbt(0, 625), dvbt(1, 300), dvbt(2, 900), dvbt(3, 50)});
    const scan_record& record = draw(scan);
    ASSERT_EQ(record.bars.size(), 4u);
    // Four rows a page: a pitch of 93 pixels, a gap of 3 and edges of 1.
    EXPECT_EQ(record.bars[0].x1, 15 + 3);
    EXPECT_EQ(record.bars[0].x2, 15 + 3 + 93 - 6 - 1);
    EXPECT_EQ(record.bars[1].x1, 15 + 3 + 93);
    // Heights over the 40..90 dB scale.
    EXPECT_EQ(record.bars[0].height, 105 * (625 - 400) / 500);
    EXPECT_EQ(record.bars[1].height, 0);
    EXPECT_EQ(record.bars[3].height, 0);
    for (size_t i = 0; i < record.bars.size(); ++i) {
        const channel_record& c = channels[i];
        EXPECT_EQ(record.bars[i].verdict, measure_verdict(c, MEASURE_POWER)) << i;
    }
    // (The first row is the selected one, under a translucent white box.)
    const SDL_Color kColours[] = {kGreen, kYellow, kRed};
    for (size_t i = 1; i < record.bars.size(); ++i) {
        const scan_bar& bar = record.bars[i];
        if (bar.height <= 3) continue;
        EXPECT_TRUE(pixel_is((bar.x1 + bar.x2) / 2, kChartBase - 3, kColours[bar.verdict], 12)) << i;
    }
    // With a fixed scale a level above the chart stops 2 pixels below its top.
    config.scan_reflev = 4;  // 40..90 dBuV
    channels[2].level = 901;
    EXPECT_EQ(draw(scan).bars[2].height, 103);
}

TEST_F(ScanScreenTest, DigitalTuningJudgesEveryValueOfTheChannel) {
    channel_record noisy = dvbt(0, 625);
    noisy.mer = 120;  // bad MER, good power
    show(scan, {noisy});
    EXPECT_EQ(draw(scan).bars[0].verdict, measure_verdict(noisy, MEASURE_POWER));
    config.scan_digital = 1;
    EXPECT_EQ(draw(scan).bars[0].verdict, VERDICT_BAD);
    // The learning ignores the demodulator's values.
    show(learn, {noisy});
    scan_screen_set_state(learn, kScanDone);
    EXPECT_EQ(draw(learn).bars[0].verdict, measure_verdict(noisy, MEASURE_POWER));
}

TEST_F(ScanScreenTest, AnAnalogChannelHasItsSoundAsAWhiteInsetBar) {
    show(scan, {pal(0, 745, 620), pal(1, 700, 570)});
    const scan_record& record = draw(scan);
    ASSERT_EQ(record.bars.size(), 2u);
    EXPECT_EQ(record.bars[0].audio_height, 105 * (620 - 300) / 500);
    const scan_bar& bar = record.bars[1];  // not the selected row
    const SDL_Color p = pixel((bar.x1 + bar.x2) / 2, kChartBase - 2);
    EXPECT_TRUE(pixel_is((bar.x1 + bar.x2) / 2, kChartBase - 2, kWhite, 12))
        << int(p.r) << " " << int(p.g) << " " << int(p.b);
    // An inset of 2 on a pitch above 10: the edge keeps the level's colour.
    EXPECT_FALSE(pixel_is(bar.x1, kChartBase - 2, kWhite, 12));
}

TEST_F(ScanScreenTest, FewRowsStillMakeTenRowsAPageAndNoneShowsNoChannels) {
    show(scan, {dvbt(0, 600), dvbt(1, 610), dvbt(2, 620)});
    scan_screen_set_count(scan, 3);
    const scan_record& record = draw(scan);
    EXPECT_EQ(record.per_page, 10);
    ASSERT_EQ(record.bars.size(), 3u);
    EXPECT_EQ(record.bars[1].x1 - record.bars[0].x1, 37);
    // An empty list (a plan whose filter leaves no channel) draws "No channels" and no details.
    show(scan, {});
    const scan_record& empty = draw(scan);
    EXPECT_TRUE(empty.bars.empty());
    EXPECT_TRUE(empty.cells.empty());
    EXPECT_EQ(scan_screen_get_channel(scan), nullptr);
    EXPECT_GT(count_colour(15, 207, 139, 232, kWhite, 40), 30);
    scan_screen_set_plan(scan, nullptr, 5, 5);
    EXPECT_TRUE(draw(scan).bars.empty());
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_RIGHT), 0);
}

TEST_F(ScanScreenTest, TheSelectionMovesScrollsAndNamesTheCurrentChannel) {
    std::vector<channel_record> list;
    for (int n = 0; n < 40; ++n) list.push_back(dvbt(n, 500 + n * 5));
    show(scan, list);
    scan_list_set_page(scan, 31);
    scan_record& record = *scan_screen_of(scan);
    struct move_case {
        int key, selected;
    };
    const move_case cases[] = {
        {GUI_KEY_RIGHT, 1},       {GUI_KEY_STEP_NEXT, 2}, {GUI_KEY_RIGHT_10, 4},      {GUI_KEY_RIGHT_100, 7},
        {GUI_KEY_RIGHT_1000, 11}, {GUI_KEY_LEFT, 10},     {GUI_KEY_LEFT_10, 8},       {GUI_KEY_LEFT_100, 5},
        {GUI_KEY_LEFT_1000, 1},   {GUI_KEY_LEFT_1000, 0}, {GUI_KEY_STEP_PREVIOUS, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui_send_key(scan, c.key), 0);
        EXPECT_EQ(record.selected, c.selected) << c.key;
        EXPECT_EQ(scan_screen_get_channel(scan), &channels[static_cast<size_t>(c.selected)]);
    }
    // Past the page the chart scrolls; the last row holds.
    scan_list_select(scan, 35);
    EXPECT_EQ(record.last, 35);
    EXPECT_EQ(record.first, 5);
    scan_list_move(scan, 100);
    EXPECT_EQ(record.selected, 39);
    draw(scan);
    EXPECT_EQ(record.bars.front().row, 9);
    // Up and down are not the list's.
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_UP), -1);
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_DOWN), -1);
}

TEST_F(ScanScreenTest, OnTheSatelliteBandOnlyTheFiltersChannelsAreRows) {
    config.band = BAND_SATELLITE;
    config.pol_filter = POL_VERTICAL;  // "VL"
    std::vector<channel_record> list = {dvbs(0, 0, 600), dvbs(1, 1, 700), dvbs(2, 0, 650),
                                        dvbs(3, 2, 720), dvbs(4, 3, 710), dvbs(5, 0, 640)};
    channels = list;
    scan_screen_set_plan(scan, unowned(channels.data()), 3, static_cast<int>(channels.size()));
    const scan_record& record = draw(scan);
    ASSERT_EQ(record.bars.size(), 3u);
    EXPECT_EQ(record.chart_top, 700);  // from the vertical low channels only
    scan_list_select(scan, 1);
    EXPECT_EQ(scan_screen_get_channel(scan), &channels[2]);
    scan_list_select(scan, 2);
    EXPECT_EQ(scan_screen_get_channel(scan), &channels[5]);
}

TEST_F(ScanScreenTest, TheDetailsFollowTheKindAndTheDetailFlag) {
    struct details_case {
        const char* name;
        channel_record channel;
        int detail, digital;
        std::vector<std::string> labels;
        int first_y;
    };
    channel_record t2 = dvbt(0, 600);
    t2.standard = STANDARD_DVB_T2;
    channel_record isdbt = dvbt(0, 600);
    isdbt.standard = STANDARD_ISDB_T;
    isdbt.lock = 1;
    isdbt.isdbt_constellation[0] = 3;
    isdbt.isdbt_constellation[1] = 3;
    channel_record j83b = dvbt(0, 600);
    j83b.standard = STANDARD_J83B;
    channel_record dvbc = dvbt(0, 600);
    dvbc.standard = STANDARD_DVB_C;
    channel_record other = dvbt(0, 600);
    other.kind = CHANNEL_KIND_OTHER;
    channel_record unclassified = dvbt(0, 600);
    unclassified.kind = CHANNEL_KIND_UNCLASSIFIED;
    const details_case cases[] = {
        {"DVB-T", dvbt(0, 600), 0, 0, {"Power", "C/N"}, 24},
        {"DVB-T detail without digital tuning", dvbt(0, 600), 1, 0, {"Power", "C/N"}, 24},
        {"DVB-T detail", dvbt(0, 600), 1, 1, {"MER", "CBER", "VBER"}, 18},
        {"DVB-T2 detail", t2, 1, 1, {"MER", "LDPCBER", "BCHBER"}, 18},
        {"ISDB-T two layers", isdbt, 1, 1, {"MER", "CBER A", "CBER B"}, 21},
        {"J.83-B detail", j83b, 1, 1, {"MER", "PreBER", "PstBER"}, 24},
        {"DVB-C detail", dvbc, 1, 1, {"MER", "CBER"}, 24},
        {"unclassified", unclassified, 0, 0, {"Power", "C/N"}, 24},
        {"kind 3", other, 0, 0, {"Level"}, 40},
        {"analog", pal(0, 700, 570), 0, 1, {"Video", "Audio"}, 28},
        {"analog detail", pal(0, 700, 570), 1, 0, {"V/A", "C/N"}, 28},
    };
    for (const auto& c : cases) {
        show(scan, {c.channel});
        scan_screen_set_detail(scan, c.detail);
        config.scan_digital = c.digital;
        const scan_record& record = draw(scan);
        EXPECT_EQ(labels(record), c.labels) << c.name;
        ASSERT_FALSE(record.cells.empty()) << c.name;
        EXPECT_EQ(record.cells[0].box.y, c.first_y) << c.name;
        EXPECT_EQ(record.cells[0].box.x, 181);
        EXPECT_EQ(record.cells[0].box.w, 210);
    }
    // ISDB-T rows of two layers are 22 pixels apart.
    show(scan, {isdbt});
    config.scan_digital = 1;
    scan_screen_set_detail(scan, 1);
    EXPECT_EQ(draw(scan).cells[1].box.y - scan_screen_of(scan)->cells[0].box.y, 22);
    // A level cell takes the configured level offset first; a rejected channel shows no details.
    show(scan, {dvbt(0, 600)});
    scan_screen_set_detail(scan, 0);
    config.tpo_offset = 4;
    EXPECT_EQ(draw(scan).cells[0].value.substr(0, 1), "*");
    EXPECT_EQ(channels[0].level_offset, 4);
    channels[0].skip = 1;
    EXPECT_TRUE(draw(scan).cells.empty());
    EXPECT_TRUE(scan_screen_of(scan)->bars.empty()) << "a rejected channel keeps its row but no bar";
}

TEST_F(ScanScreenTest, OkTogglesTheDetailsAndLongOkOpensTheHandlersWindow) {
    show(scan, {dvbt(0, 600)});
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_OK), 0);
    EXPECT_EQ(scan_screen_of(scan)->detail, 1);
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_OK), 0);
    EXPECT_EQ(scan_screen_of(scan)->detail, 0);
    static gui_object* window = nullptr;
    window = gui_object_create("SAVING LOG", GUI_TYPE_WINDOW, nullptr);
    scan_screen_set_ok_long(scan, [](gui_object*) { return window; });
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_OK_LONG), 0);
    EXPECT_EQ(gui_context.focus, window);
    EXPECT_EQ(window->parent, scan);
    gui_object_destroy(window);
    // END opens the System Scan's "Setup"; BACK goes home.
    gui_context.focus = scan;
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_END), 0);
    ASSERT_EQ(gui_context.focus, scan->child);
    EXPECT_EQ(gui_menu_of(scan->child)->count, 9);
    gui_context.focus = scan;
    EXPECT_EQ(gui_send_key(scan, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, home);
}

TEST_F(ScanScreenTest, LearningShowsItsProgressStopsOnBackAndLetsTheUserRejectChannels) {
    std::vector<channel_record> learned(31);
    show(learn, learned);
    scan_screen_set_count(learn, 0);
    scan_screen_set_total(learn, 31);
    EXPECT_EQ(learn->child, nullptr) << "Learning Plan has no Setup menu";
    EXPECT_EQ(gui_send_key(learn, GUI_KEY_END), -1);
    // Three channels kept: two digital, one analog rejected afterwards does not count.
    channels[0] = dvbt(0, 620);
    channels[1] = pal(1, 700, 570);
    channels[2] = dvbt(2, 640);
    scan_screen_set_count(learn, 3);
    scan_list_select(learn, 2);
    scan_screen_set_progress(learn, 5);
    gui_context.focus = learn;
    draw(learn);
    save_shot("learning-running");
    EXPECT_EQ(reference_mismatches("learning-running"), 0);
    // The progress bar: 5 of 31 of 220 pixels.
    const SDL_Color kProgress = {0, 192, 0, 0};
    EXPECT_TRUE(pixel_is(90 + 5 * 220 / 31 - 1, 165, kProgress, 12));
    EXPECT_FALSE(pixel_is(90 + 5 * 220 / 31 + 2, 165, kProgress, 12));
    // OK does nothing while it runs; BACK stops the job and stays; a second BACK leaves.
    EXPECT_EQ(gui_send_key(learn, GUI_KEY_OK), -1);
    EXPECT_EQ(gui_send_key(learn, GUI_KEY_BACK), 0);
    EXPECT_EQ(scan_screen_get_state(learn), kScanDone);
    EXPECT_EQ(gui_context.focus, learn);
    // Finished: OK opens "Channel" over the screen bound to the channel's flag; DOWN and OK reject it.
    scan_list_select(learn, 1);
    EXPECT_EQ(gui_send_key(learn, GUI_KEY_OK), 0);
    gui_object* list = gui_context.focus;
    ASSERT_NE(list, learn);
    EXPECT_EQ(list->parent, learn);
    draw_as_focus(list);
    save_shot("learning-channel-list");
    gui_send_key(list, GUI_KEY_DOWN);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(channels[1].skip, 1);
    EXPECT_EQ(gui_context.focus, learn);
    const scan_record& record = draw(learn);
    EXPECT_EQ(record.bars.size(), 2u) << "the rejected channel keeps its row without a bar";
    save_shot("learning-done");
    EXPECT_EQ(gui_send_key(learn, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, home);
    // State 2 of the job stops on BACK too.
    gui_context.focus = learn;
    scan_screen_set_state(learn, kScanLearningOther);
    gui_send_key(learn, GUI_KEY_BACK);
    EXPECT_EQ(scan_screen_get_state(learn), kScanDone);
}

// A new learning hands the screen fresh records while the "Channel" list of the last one is open
// over it: the records the list edits stay alive until it is done with them.
TEST_F(ScanScreenTest, TheChannelListOutlivesTheLearningThatItsRecordsCameFrom) {
    auto last = std::make_shared<std::vector<channel_record>>(3, dvbt(0, 620));
    scan_screen_set_plan(learn, std::shared_ptr<channel_record>(last, last->data()), 3, 3);
    gui_context.focus = learn;
    scan_screen_set_state(learn, kScanDone);
    ASSERT_EQ(gui_send_key(learn, GUI_KEY_OK), 0);
    gui_object* list = gui_context.focus;
    ASSERT_NE(list, learn);
    const std::weak_ptr<std::vector<channel_record>> watched = last;

    auto fresh = std::make_shared<std::vector<channel_record>>(3, channel_record{});
    scan_screen_set_plan(learn, std::shared_ptr<channel_record>(fresh, fresh->data()), 0, 3);
    last.reset();
    EXPECT_FALSE(watched.expired()) << "the list still edits the last learning's channel";
    draw_as_focus(list);
    gui_send_key(list, GUI_KEY_DOWN);
    gui_send_key(list, GUI_KEY_OK);
    EXPECT_EQ(gui_context.focus, learn);
    EXPECT_EQ((*fresh)[0].skip, 0) << "the new learning's records are not the list's";
}

TEST_F(ScanScreenTest, TheSatelliteTestShowsItsMessageAndItsChannelsDetails) {
    config.band = BAND_SATELLITE;
    show(sat, {dvbs(0, 0, 650), dvbs(1, 1, 700)});
    scan_screen_set_message(sat, "Astra19 and a text that goes on past thirty characters", 0x00C800);
    const scan_record& record = draw(sat);
    EXPECT_EQ(std::string(record.message), "Astra19 and a text that goes o");
    EXPECT_EQ(labels(record), (std::vector<std::string>{"Power", "C/N"}));
    EXPECT_EQ(record.cells[0].box.y, 40) << "under the message's own line";
    // A message is cut between characters.
    scan_screen_set_message(sat, "Αναζήτηση Αναζήτηση Αναζήτηση Αναζήτηση", 0xF6A400);
    EXPECT_EQ(gui_utf8_length(scan_screen_of(sat)->message), 30u);
    config.scan_digital = 1;
    scan_screen_set_detail(sat, 1);
    EXPECT_EQ(labels(draw(sat)), (std::vector<std::string>{"MER", "CBER", "VBER"}));
    channels[0].standard = STANDARD_DVB_S2;
    EXPECT_EQ(labels(draw(sat)), (std::vector<std::string>{"MER", "LDPCBER", "BCHBER"}));
    // Its "Setup": Powering, DiSEqC, SCR, Ref. Level and "# Channels" last.
    gui_menu_record* menu = gui_menu_of(sat->child);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->count, 5);
    EXPECT_STREQ(menu->rows[4]->name, "# Channels");
    EXPECT_EQ(menu->rows[4]->type, GUI_TYPE_SELECT);
}

TEST_F(ScanScreenTest, TheChannelCountListShowsTheCountAndItsSelectors) {
    std::vector<channel_record> plan_channels = {dvbs(0, 0, 600), dvbs(1, 1, 600), dvbs(2, 0, 600)};
    plan_record plan{};
    snprintf(plan.name, sizeof plan.name, "%s", "ASTRA");
    plan.channels = plan_channels.data();
    plan.channel_count = static_cast<uint16_t>(plan_channels.size());
    plan_store.current = &plan;
    config.scan_channel_list[0] = 0;
    config.scan_channel_list[1] = 2;
    gui_object* row = gui_menu_of(sat->child)->rows[4];
    gui_context.focus = sat;
    ASSERT_EQ(gui_send_key(sat, GUI_KEY_END), 0);
    gui_object* menu = gui_context.focus;
    for (int i = 0; i < 4; ++i) gui_send_key(menu, GUI_KEY_DOWN);
    ASSERT_EQ(gui_send_key(menu, GUI_KEY_OK), 0);
    ASSERT_EQ(gui_context.focus, row);
    draw_as_focus(row);
    save_shot("sat-test-channels");
    EXPECT_EQ(reference_mismatches("sat-test-channels"), 0);
    // The count entry (two) and two selectors; a third selector comes with a count of three.
    EXPECT_EQ(gui_send_key(row, GUI_KEY_DOWN), 0);
    EXPECT_EQ(gui_send_key(row, GUI_KEY_DOWN), 0);
    EXPECT_EQ(gui_send_key(row, GUI_KEY_DOWN), 0);  // held at the second selector
    gui_send_key(row, GUI_KEY_UP);
    gui_send_key(row, GUI_KEY_UP);
    ASSERT_EQ(gui_send_key(row, GUI_KEY_OK), 0);  // the count entry opens
    gui_object* count = gui_context.focus;
    gui_send_key(count, GUI_KEY_UP);
    gui_send_key(count, GUI_KEY_OK);
    EXPECT_EQ(config.scan_channels, 3);
    gui_context.focus = row;
    for (int i = 0; i < 3; ++i) gui_send_key(row, GUI_KEY_DOWN);
    ASSERT_EQ(gui_send_key(row, GUI_KEY_OK), 0);  // the third selector opens over its plan
    gui_object* selector = gui_context.focus;
    EXPECT_STREQ(selector->name, "CH03");
    gui_send_key(selector, GUI_KEY_DOWN);
    gui_send_key(selector, GUI_KEY_OK);
    EXPECT_EQ(config.scan_channel_list[2], 1);
    gui_context.focus = row;
    EXPECT_EQ(gui_send_key(row, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, menu);
    plan_store.current = nullptr;
}

// The System Scan of a terrestrial plan and the Satellite Test, kept as references.
TEST_F(ScanScreenTest, TheScreensMatchTheirReferences) {
    std::vector<channel_record> list;
    for (int n = 0; n < 31; ++n) {
        if (n % 7 == 3)
            list.push_back(pal(n, 640 + (n * 13) % 90, 560 + (n * 7) % 50));
        else
            list.push_back(dvbt(n, 380 + (n * 37) % 400));
    }
    list[12].skip = 1;
    show(scan, list);
    scan_list_select(scan, 9);
    scan_screen_set_progress(scan, 20);
    draw(scan);
    save_shot("system-scan");
    EXPECT_EQ(reference_mismatches("system-scan"), 0);

    config.band = BAND_SATELLITE;
    config.scan_digital = 1;
    show(sat, {dvbs(0, 0, 650), dvbs(1, 1, 702), dvbs(2, 2, 580), dvbs(3, 3, 615)});
    channels[1].lock = 1;
    channels[1].cber = 435;
    channels[1].vber = 935;
    scan_screen_set_detail(sat, 1);
    scan_list_select(sat, 1);
    scan_screen_set_message(sat, "Astra19", 0x00C800);
    draw(sat);
    save_shot("satellite-test");
    EXPECT_EQ(reference_mismatches("satellite-test"), 0);

    // Still searching, in Polish: the word and its dots on the message's own line.
    config.lang = LANG_POLISH;
    scan_screen_set_detail(sat, 0);
    scan_screen_set_message(sat, sat_test_message(kOrbitalUnknown, 9, true).c_str(), 0xF6A400);
    draw(sat);
    save_shot("satellite-test-searching-pl");
    EXPECT_EQ(reference_mismatches("satellite-test-searching-pl"), 0);
    config.lang = LANG_ENGLISH;
}

}  // namespace
