// The Spectrum and Echoes screens on the dummy display: the window of a reference level, the
// trace and its markers on the plot, the level scale and the cells, the keys that change the span,
// the reference and the tuning, the echo profile with its axis, and the screens against kept
// references.
#include "gui/screens/analyser_screen.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "frontend/scr.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "measure/analyser_view.h"
#include "measure/echo.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"
#include "tests/gui/graph_screen_fixture.h"

namespace {

const SDL_Color kWhite = {255, 255, 255, 0};
const SDL_Color kBlack = {0, 0, 0, 0};
const SDL_Color kYellow = {255, 255, 0, 0};
const SDL_Color kHalfYellow = {128, 128, 0, 0};         // half opacity over black
const SDL_Color kHalfYellowOnGrid = {155, 155, 27, 0};  // and over the grid's grey
const SDL_Color kGreen = {0, 255, 0, 0};
const SDL_Color kBlue = {0, 0, 255, 0};
const SDL_Color kRed = {255, 0, 0, 0};
const SDL_Color kLightYellow = {215, 215, 121, 0};

constexpr int kCentreX = kPlotX + kPlotPoints / 2;

channel_record analog_channel() {
    channel_record c{};
    c.kind = CHANNEL_KIND_ANALOG;
    snprintf(c.name, sizeof c.name, "%s", "E5");
    c.frequency = 175250000;
    c.bandwidth = 7000000;
    c.analog_level = 720;
    c.audio_level = 590;
    c.va = 130;
    c.analog_cn = 460;
    c.audio_offset = 5500;
    return c;
}

// A spectrum of the span around the centre (1/32 dB): an OFDM block of a width (MHz) at a level
// (dB) over a floor, with a gentle ripple so that the trace is no straight line.
void ofdm_trace(int16_t* trace, double span_mhz, double width_mhz, int level_db, int floor_db) {
    for (int i = 0; i < kPlotPoints; ++i) {
        const double f = (i - kPlotPoints / 2) * span_mhz / kPlotPoints;
        const double ripple = 1.5 * std::sin(i * 0.7) + std::cos(i * 0.23);
        const double db = std::abs(f) < width_mhz / 2 ? level_db + ripple : floor_db + ripple;
        trace[i] = static_cast<int16_t>(std::lround(db * 32));
    }
}

// A vision carrier at the centre and its sound carrier 5.5 MHz above it.
void analog_trace(int16_t* trace, double span_mhz) {
    for (int i = 0; i < kPlotPoints; ++i) {
        const double f = (i - kPlotPoints / 2) * span_mhz / kPlotPoints;
        double db = 28 + std::sin(i * 0.5);
        db = std::max(db, 72 - 8 * std::abs(f));
        db = std::max(db, 59 - 8 * std::abs(f - 5.5));
        trace[i] = static_cast<int16_t>(std::lround(db * 32));
    }
}

class SpectrumScreenTest : public GraphScreenTest {
  protected:
    void SetUp() override {
        GraphScreenTest::SetUp();
        config.span = 2;
        config.dbdiv = 1;
        config.spect_reflev = 0;
        config.spectrum_cn = 1;
        scr_active_set(0);
        scr_user_band_set(-1);
        channel = locked_dvbt();
        ofdm_trace(trace, 20, 7.6, 62, 30);
        spectrum = spectrum_screen_create(&txt_spectrum, trace, kPlotPoints, &channel);
        echoes = echoes_screen_create(&txt_echoes, echo, kEchoShownPoints, &channel);
        for (gui_object* screen : {spectrum, echoes}) gui_object_set_parent(screen, home);
        spectrum_set_ref_level(80);
        gui_context.focus = spectrum;
    }
    void TearDown() override {
        for (gui_object* object : {spectrum, echoes}) gui_object_destroy(object);
        spectrum_set_ref_level(kReferenceLevelAtStart);
        GraphScreenTest::TearDown();
    }
    const spectrum_record& draw(gui_object* screen) {
        draw_as_focus(screen);
        return *spectrum_screen_of(screen);
    }
    std::vector<std::string> labels(const spectrum_record& record) {
        std::vector<std::string> out;
        for (const auto& cell : record.cells) out.push_back(cell.label);
        return out;
    }

    int16_t trace[kPlotPoints] = {};
    int16_t echo[kEchoTraceSize] = {};
    channel_record channel{};
    gui_object *spectrum = nullptr, *echoes = nullptr;
};

TEST_F(SpectrumScreenTest, TheWindowIsTheReferenceRoundedUpToAWholeDivision) {
    struct window_case {
        int reference, db_div, top, bottom;
    };
    const window_case cases[] = {
        {80, 1, 80, 30}, {80, 0, 80, 55},   {75, 1, 80, 30}, {71, 0, 75, 50},
        {50, 1, 50, 0},  {120, 1, 120, 70}, {45, 0, 45, 20}, {-3, 1, 0, -50},
    };
    for (const auto& c : cases) {
        int32_t top = 0, bottom = 0;
        spectrum_window(c.reference, c.db_div, &top, &bottom);
        EXPECT_EQ(top, c.top) << c.reference << " " << c.db_div;
        EXPECT_EQ(bottom, c.bottom) << c.reference << " " << c.db_div;
    }
    // The screen takes the reference it is given: 70 at creation, then the window follows it.
    const spectrum_record& record = *spectrum_screen_of(spectrum);
    spectrum_set_ref_level(90);
    spectrum_set_reference(spectrum);
    EXPECT_EQ(record.top, 90);
    EXPECT_EQ(record.bottom, 40);
    EXPECT_EQ(spectrum->dirty, 1);
}

TEST_F(SpectrumScreenTest, TheTraceFollowsEachSweepInsideTheWindow) {
    const spectrum_record& record = draw(spectrum);
    // 62 dB in a window of 30..80 dB is 62 - 30 = 32 dB of 50 over 210 pixels.
    const int height = record.display[kPlotPoints / 2];
    EXPECT_NEAR(height, (62 - 30) * 210 / 50, 8);
    EXPECT_TRUE(pixel_is(kCentreX + 20, kPlotBase - record.display[kPlotPoints / 2 + 20], kWhite, 24));
    // Below the window a point sits on the base line, above it at the top.
    trace[0] = 10 * 32;
    trace[1] = 95 * 32;
    draw(spectrum);
    EXPECT_EQ(record.display[0], 0);
    EXPECT_EQ(record.display[1], 210);
    // A new sweep is drawn without a new reference; 5 dB/div narrows the window to 55..80.
    ofdm_trace(trace, 20, 7.6, 72, 30);
    draw(spectrum);
    EXPECT_NEAR(record.display[kPlotPoints / 2], (72 - 30) * 210 / 50, 8);
    config.dbdiv = 0;
    draw(spectrum);
    EXPECT_EQ(record.bottom, 55);
    EXPECT_NEAR(record.display[kPlotPoints / 2], (72 - 55) * 210 / 25, 10);
    EXPECT_EQ(spectrum_get_display_trace(spectrum), record.display);
    EXPECT_EQ(spectrum_get_trace(spectrum), trace);
}

TEST_F(SpectrumScreenTest, ADigitalChannelShowsItsCentreAndItsBandwidth) {
    const spectrum_record& record = draw(spectrum);
    const plot_marks& marks = record.marks;
    // Centre marker on the highest of the five middle points.
    int highest = 0;
    for (int i = kPlotPoints / 2 - 2; i <= kPlotPoints / 2 + 2; ++i)
        highest = std::max<int>(highest, record.display[i]);
    EXPECT_EQ(marks.centre_x, kCentreX);
    EXPECT_EQ(marks.centre_y, kPlotBase - highest);
    EXPECT_TRUE(pixel_is(marks.centre_x, marks.centre_y, kYellow));
    // 8 MHz in a span of 20 MHz: (4000 x 264) / 20000 = 52 pixels each side, yellow at half.
    EXPECT_EQ(marks.band_left, kCentreX - 52);
    EXPECT_EQ(marks.band_right, kCentreX + 52);
    EXPECT_TRUE(pixel_is(marks.band_left, 40, kHalfYellow, 12));
    EXPECT_TRUE(pixel_is(marks.band_right, 40, kHalfYellow, 12));
    EXPECT_EQ(marks.audio_x, -1);
    // A span narrower than the channel has no lines; the widest ones have lines close together.
    struct span_case {
        int span, half;
    };
    for (const auto& c : {span_case{0, -1}, span_case{1, 105}, span_case{5, 5}, span_case{7, 1}}) {
        config.span = c.span;
        draw(spectrum);
        EXPECT_EQ(marks.band_left, c.half < 0 ? -1 : kCentreX - c.half) << c.span;
    }
}

TEST_F(SpectrumScreenTest, TheAutoSpanOfTheRemoteSideDrawsWithoutAWidth) {
    // Span 8 ("Auto") has no width on the terrestrial band: no bandwidth lines, no audio marker.
    config.span = kSpanAuto;
    EXPECT_EQ(draw(spectrum).marks.band_left, -1);
    EXPECT_GE(spectrum_screen_of(spectrum)->marks.centre_x, 0);
    channel = analog_channel();
    EXPECT_EQ(draw(spectrum).marks.audio_x, -1);
    // On the satellite band "Auto" is 500 MHz wide: a 36 MHz transponder gets its lines.
    channel = locked_dvbt();
    channel.satellite = CHANNEL_SATELLITE;
    channel.bandwidth = 36000000;
    EXPECT_EQ(draw(spectrum).marks.band_left, kCentreX - (18000 * 264) / 500000);
}

TEST_F(SpectrumScreenTest, AnAnalogChannelShowsItsSoundCarrierWhereItLiesOnThePlot) {
    channel = analog_channel();
    struct audio_case {
        int span;
        int x;  // -1: not drawn
    };
    const audio_case cases[] = {
        {0, -1},  // 5.5 MHz lies outside a 5 MHz span
        {1, -1},  // and outside the half of a 10 MHz span
        {2, kCentreX + 5500 * 264 * 1000 / 20000000},
        {3, kCentreX + 5500 * 264 * 1000 / 50000000},
        {5, kCentreX + 5500 * 264 * 1000 / 200000000},
        {6, -1},  // the widest spans show none
    };
    for (const auto& c : cases) {
        config.span = c.span;
        analog_trace(trace, span_width_hz(0, c.span) / 1e6);
        const plot_marks& marks = draw(spectrum).marks;
        EXPECT_EQ(marks.audio_x, c.x) << c.span;
        if (c.x >= 0) {
            EXPECT_TRUE(pixel_is(marks.audio_x, marks.audio_y, kGreen)) << c.span;
        }
        EXPECT_EQ(marks.band_left, -1);
    }
    // On the satellite band an analog channel gets no sound marker.
    config.span = 3;
    channel.satellite = CHANNEL_SATELLITE;
    EXPECT_EQ(draw(spectrum).marks.audio_x, -1);
}

TEST_F(SpectrumScreenTest, TheCellsFollowTheKindAndAreJudgedAsTheBandsStandard) {
    struct cells_case {
        const char* name;
        channel_record channel;
        int spectrum_cn;
        std::vector<std::string> labels;
    };
    channel_record satellite_analog = analog_channel();
    satellite_analog.satellite = CHANNEL_SATELLITE;
    const cells_case cases[] = {
        {"digital", locked_dvbt(), 1, {"Pwr", "C/N"}},
        {"digital without C/N", locked_dvbt(), 0, {"Pwr"}},
        {"analog", analog_channel(), 1, {"Lev", "V/A", "C/N"}},
        {"satellite analog", satellite_analog, 1, {"Lev"}},
        {"unclassified", channel_record{}, 1, {}},
    };
    for (const auto& c : cases) {
        channel = c.channel;
        config.spectrum_cn = c.spectrum_cn;
        const spectrum_record& record = draw(spectrum);
        EXPECT_EQ(labels(record), c.labels) << c.name;
        for (size_t i = 0; i < record.cells.size(); ++i) {
            EXPECT_EQ(record.cells[i].box.x, 10);
            EXPECT_EQ(record.cells[i].box.y, 96 + 45 * static_cast<int>(i)) << c.name;
            EXPECT_EQ(record.cells[i].box.w, 116);
        }
    }
    // A DVB-T2 channel's power is judged as DVB-T, on a cable network as 64QAM DVB-C, on the
    // satellite band as DVB-S.
    config.spectrum_cn = 1;
    channel = locked_dvbt();
    channel.standard = STANDARD_DVB_T2;
    channel.level = 480;
    struct judged_case {
        int network, satellite, standard;
    };
    for (const auto& c : {judged_case{0, 0, 1}, judged_case{1, 0, 3}, judged_case{0, 1, 5}}) {
        config.ter_network = code_from<config_network_code>(c.network);
        channel.satellite = code_from<channel_input_code>(c.satellite);
        channel_record judged = channel;
        judged.standard = code_from<channel_standard_code>(c.standard);
        if (c.standard == 3) judged.constellation = CONSTELLATION_64QAM;
        const spectrum_record& record = draw(spectrum);
        EXPECT_EQ(record.cells[0].verdict, measure_verdict(judged, MEASURE_POWER)) << c.standard;
        EXPECT_EQ(record.cells[1].verdict, measure_verdict(judged, MEASURE_CN)) << c.standard;
    }
    // The level follows the display unit.
    config.ter_network = NETWORK_AERIAL;
    channel.satellite = CHANNEL_TERRESTRIAL;
    display_units = 1;
    EXPECT_EQ(draw(spectrum).cells[0].unit, "dBmV");
}

TEST_F(SpectrumScreenTest, TheLevelScaleCarriesTheUnitTheAutoMarkAndTheWarning) {
    const plot_marks& marks = draw(spectrum).marks;
    EXPECT_EQ(marks.scale_bottom, 30);
    EXPECT_EQ(marks.scale_top, 80);
    EXPECT_TRUE(marks.scale_auto);
    EXPECT_FALSE(marks.warning);
    // dBm: 30..80 dBuV is -78..-28 (whole dB towards zero); a fixed reference loses the mark.
    display_units = 2;
    config.spect_reflev = 4;
    draw(spectrum);
    EXPECT_EQ(marks.scale_bottom, (3000 - 10875) / 100);
    EXPECT_EQ(marks.scale_top, (8000 - 10875) / 100);
    EXPECT_FALSE(marks.scale_auto);
    // The warning draws the scale in red, and only a change marks the screen dirty.
    display_units = 0;
    const int red_before = count_colour(340, 25, 395, 235, kRed, 40);
    spectrum_set_warning(spectrum, 1);
    EXPECT_EQ(spectrum->dirty, 1);
    draw(spectrum);
    EXPECT_TRUE(marks.warning);
    EXPECT_GT(count_colour(340, 25, 395, 235, kRed, 40), red_before + 20);
    spectrum_set_warning(spectrum, 1);
    EXPECT_EQ(spectrum->dirty, 0);
}

TEST_F(SpectrumScreenTest, TheTraceTurnsBlueWhileAnScrUserBandCarriesIt) {
    const spectrum_record& record = draw(spectrum);
    const int x = kCentreX + 30;
    const int y = kPlotBase - record.display[kPlotPoints / 2 + 30];
    EXPECT_TRUE(pixel_is(x, y, kWhite, 24));
    scr_active_set(1);
    draw(spectrum);
    EXPECT_TRUE(pixel_is(x, y, kWhite, 24)) << "SCR on without a band";
    scr_user_band_set(2);
    draw(spectrum);
    EXPECT_TRUE(pixel_is(x, y, kBlue, 24));
    scr_active_set(0);
    scr_user_band_set(-1);
}

TEST_F(SpectrumScreenTest, OkAndBackChangeTheSpanWithinItsList) {
    struct span_case {
        int from, key, to;
    };
    const span_case cases[] = {
        {2, GUI_KEY_OK, 3},   {6, GUI_KEY_OK, 7},   {7, GUI_KEY_OK, 7},  // "Full" stays "Full"
        {3, GUI_KEY_BACK, 2}, {0, GUI_KEY_BACK, 0},                      // 5 MHz stays 5 MHz
        {8, GUI_KEY_OK, 7},   {8, GUI_KEY_BACK, 7},
    };
    for (const auto& c : cases) {
        config.span = c.from;
        EXPECT_EQ(gui_send_key(spectrum, c.key), 0);
        EXPECT_EQ(config.span, c.to) << c.from << " key " << c.key;
        EXPECT_EQ(spectrum->dirty, 1);
    }
}

TEST_F(SpectrumScreenTest, UpAndDownMoveTheReferenceLevelByTenDb) {
    struct reference_case {
        const char* name;
        int band, setting, reference, key;
        int setting_after, reference_after;
    };
    const reference_case cases[] = {
        {"auto up", 0, 0, 80, GUI_KEY_UP, 5, 90},
        {"auto down", 0, 0, 80, GUI_KEY_DOWN, 3, 70},
        {"auto up at the terrestrial top", 0, 0, 120, GUI_KEY_UP, 8, 120},
        {"auto up at the satellite top", 1, 0, 110, GUI_KEY_UP, 7, 110},
        {"auto down at the bottom", 0, 0, 50, GUI_KEY_DOWN, 1, 50},
        {"fixed up", 0, 4, 80, GUI_KEY_UP, 5, 80},
        {"fixed stops at 120 dBuV", 0, 8, 80, GUI_KEY_UP, 8, 80},
        {"fixed stops at 110 dBuV on satellite", 1, 7, 80, GUI_KEY_UP, 7, 80},
        {"fixed 50 dBuV down is Auto", 0, 1, 80, GUI_KEY_DOWN, 0, 80},
    };
    for (const auto& c : cases) {
        config.band = code_from<config_band_code>(c.band);
        config.spect_reflev = c.setting;
        spectrum_set_ref_level(c.reference);
        EXPECT_EQ(gui_send_key(spectrum, c.key), 0) << c.name;
        EXPECT_EQ(config.spect_reflev, c.setting_after) << c.name;
        EXPECT_EQ(spectrum_get_ref_level(), c.reference_after) << c.name;
    }
    // The setting names the entry of the "Ref. Level" list: 90 dBuV after the first case.
    config.band = BAND_TERRESTRIAL;
    scr_ub_relabel();
    config.spect_reflev = 0;
    spectrum_set_ref_level(80);
    gui_send_key(spectrum, GUI_KEY_UP);
    EXPECT_STREQ(gui_option_list_text(param_controls.spectrum_ref_level, config.spect_reflev), "90dBµV");
    // The window follows at once.
    EXPECT_EQ(spectrum_screen_of(spectrum)->top, 90);
}

TEST_F(SpectrumScreenTest, TheTuningKeysStepByChannelOrBySpan) {
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_RIGHT), -1) << "no handler yet";
    EXPECT_EQ(spectrum->dirty, 0);
    spectrum_set_step_up(spectrum, record_step_up);
    spectrum_set_step_down(spectrum, record_step_down);
    struct step_case {
        int mode, span, key, stepped;
    };
    const step_case cases[] = {
        {0, 2, GUI_KEY_RIGHT, 1},      {0, 2, GUI_KEY_RIGHT_10, 2},    {0, 2, GUI_KEY_RIGHT_100, 3},
        {0, 2, GUI_KEY_RIGHT_1000, 5}, {0, 7, GUI_KEY_LEFT, -1},       {0, 7, GUI_KEY_STEP_PREVIOUS, -1},
        {1, 0, GUI_KEY_RIGHT, 1},      {1, 1, GUI_KEY_RIGHT, 1},       {1, 2, GUI_KEY_RIGHT, 4},
        {1, 5, GUI_KEY_STEP_NEXT, 40}, {1, 7, GUI_KEY_RIGHT, 200},     {1, 8, GUI_KEY_RIGHT, 400},
        {1, 0, GUI_KEY_RIGHT_10, 1},   {1, 1, GUI_KEY_LEFT_100, -4},   {1, 6, GUI_KEY_RIGHT_1000, 200},
        {1, 7, GUI_KEY_LEFT_10, -400}, {1, 8, GUI_KEY_RIGHT_10, 1000},
    };
    for (const auto& c : cases) {
        config.mode = code_from<config_mode_code>(c.mode);
        config.span = c.span;
        spectrum_screen_of(spectrum)->channel = &channel;
        g_stepped = 0;
        EXPECT_EQ(gui_send_key(spectrum, c.key), 0);
        EXPECT_EQ(g_stepped, c.stepped) << "mode " << c.mode << " span " << c.span << " key " << c.key;
        EXPECT_EQ(spectrum_screen_of(spectrum)->channel, &g_stepped_to);
    }
}

TEST_F(SpectrumScreenTest, AnIfThatRunsAgainstTheRfTurnsTheTuningKeysRound) {
    spectrum_set_step_up(spectrum, record_step_up);
    spectrum_set_step_down(spectrum, record_step_down);
    config.band = BAND_SATELLITE;
    config.mode = MODE_FREQUENCY;
    config.span = 0;
    struct lnb_case {
        const char* name;
        int lnb_type, user_lo, display, mode;
        bool turned;
    };
    const lnb_case cases[] = {
        {"universal", 0, 0, 0, 1, false},
        {"C band", 1, 0, 0, 1, true},
        {"S band", 4, 0, 0, 1, true},
        {"Other low LO", 2, 5150, 0, 1, true},
        {"Other high LO", 2, 10750, 0, 1, false},
        {"C band, real frequency", 1, 0, 1, 1, false},
        {"C band, by channel", 1, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        config.lnb_type = code_from<config_lnb_type_code>(c.lnb_type);
        config.user_lo = c.user_lo;
        config.sat_freq_display = code_from<config_sat_display_code>(c.display);
        config.mode = code_from<config_mode_code>(c.mode);
        gui_send_key(spectrum, GUI_KEY_RIGHT);
        EXPECT_EQ(g_stepped < 0, c.turned) << c.name;
        gui_send_key(spectrum, GUI_KEY_LEFT);
        EXPECT_EQ(g_stepped > 0, c.turned) << c.name;
    }
}

TEST_F(SpectrumScreenTest, HomeEndAndLongOkOpenWhatTheyOpen) {
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_END), 0);
    gui_object* menu = gui_context.focus;
    ASSERT_EQ(menu, spectrum->child);
    EXPECT_EQ(menu->parent, spectrum);
    EXPECT_EQ(gui_menu_of(menu)->count, 13);  // Band, plan .. Save datalog
    gui_send_key(menu, GUI_KEY_BACK);
    EXPECT_EQ(gui_context.focus, spectrum);
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_HOME), 0);
    EXPECT_EQ(gui_context.focus, home);
    // Long OK: the window of the handler over the screen.
    gui_context.focus = spectrum;
    static gui_object* window = nullptr;
    window = gui_object_create("SAVING LOG", GUI_TYPE_WINDOW, nullptr);
    spectrum_set_ok_long(spectrum, [](gui_object*) { return window; });
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_OK_LONG), 0);
    EXPECT_EQ(gui_context.focus, window);
    EXPECT_EQ(window->parent, spectrum);
    gui_object_destroy(window);
    // A key of no use clears the dirty flag again.
    gui_context.focus = spectrum;
    EXPECT_EQ(gui_send_key(spectrum, GUI_KEY_POWER), -1);
    EXPECT_EQ(spectrum->dirty, 0);
}

// ---- Echoes -------------------------------------------------------------------------------------

TEST_F(SpectrumScreenTest, AnEmptyEchoTraceLiesFlatOnTheBottomLine) {
    for (int16_t& v : echo) v = 0;  // whatever the buffer holds: no profile yet
    const spectrum_record& record = draw(echoes);
    for (int i = 0; i < kEchoShownPoints; ++i) ASSERT_EQ(record.display[i], 0) << i;
    EXPECT_GT(count_colour(kPlotX + 1, kPlotBase - 1, kPlotX + kPlotWidth - 1, kPlotBase, kGreen), 200);
    EXPECT_EQ(record.top, 0);
    EXPECT_EQ(record.bottom, -25);
}

TEST_F(SpectrumScreenTest, TheEchoProfileShowsItsEchoesAtTheirDelays) {
    for (int16_t& v : echo) v = kEchoFloor;
    echo[kEchoMainPath] = 0;
    echo[kEchoMainPath + 60] = -10 * 32;  // an echo 10 dB down
    echoes_set_trace(echoes, 1);
    EXPECT_EQ(echoes->dirty, 1);
    const spectrum_record& record = draw(echoes);
    EXPECT_EQ(record.display[kEchoMainPath], 210);
    EXPECT_EQ(record.display[kEchoMainPath + 60], 15 * 210 / 25);
    EXPECT_EQ(record.display[kEchoMainPath + 30], 0);
    EXPECT_TRUE(pixel_is(kPlotX + kEchoMainPath, kPlotBase - 210, kGreen, 24));
    // Its level scale in light yellow.
    EXPECT_GT(count_colour(340, 25, 395, 235, kLightYellow, 12), 20);
    // A tuning step flattens it again; the main path's line at x 176 stays for a channel narrower
    // than the span.
    echoes_set_trace(echoes, 0);
    EXPECT_EQ(draw(echoes).display[kEchoMainPath], 0);
    EXPECT_EQ(record.marks.main_path_x, kPlotX + 44);
    EXPECT_TRUE(pixel_is(kPlotX + 44, 150, kHalfYellowOnGrid, 12));  // on the grid's first column
    channel.bandwidth = 30000000;
    EXPECT_EQ(draw(echoes).marks.main_path_x, -1);
}

TEST_F(SpectrumScreenTest, TheTimeAxisIsTheGuardIntervalInMicrosecondsOrKilometres) {
    struct axis_case {
        int guard_us, units, axis;
        const char* unit;
    };
    const axis_case cases[] = {
        {224, 0, 156, "µs"}, {156, 1, 46, "km"}, {28, 0, 28, "µs"}, {28, 1, 8, "km"}, {0, 0, 0, "µs"},
    };
    for (const auto& c : cases) {
        channel.guard_duration = c.guard_us;
        config.echo_units = code_from<config_echo_units_code>(c.units);
        const plot_marks& marks = draw(echoes).marks;
        EXPECT_EQ(marks.time_axis, c.axis) << c.guard_us;
        EXPECT_STREQ(marks.time_unit, c.unit);
    }
}

TEST_F(SpectrumScreenTest, EchoesKeysStepGoBackAndOpenTheSetup) {
    gui_context.focus = echoes;
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_UP), 0);
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_DOWN), 0);
    EXPECT_EQ(gui_context.focus, echoes);
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_OK), -1);
    EXPECT_EQ(echoes->dirty, 0);
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_OK_LONG), -1);
    spectrum_set_step_up(echoes, record_step_up);
    spectrum_set_step_down(echoes, record_step_down);
    config.mode = MODE_FREQUENCY;
    config.span = 3;
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_RIGHT_100), 0);
    EXPECT_EQ(g_stepped, 20);
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_END), 0);
    ASSERT_EQ(gui_context.focus, echoes->child);
    EXPECT_EQ(gui_menu_of(echoes->child)->count, 3);  // Powering, Tuning, Units
    gui_context.focus = echoes;
    EXPECT_EQ(gui_send_key(echoes, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, home);
}

// The screens as they look, kept as references.
// The header keeps off the plot: a long network name received from the air is cut before it, and
// a satellite channel's name is drawn smaller to fit beside it.
TEST_F(SpectrumScreenTest, TheHeaderEndsBeforeThePlot) {
    snprintf(channel.network_name, sizeof channel.network_name, "%s", "Television Digital Terrestre");
    const SDL_Color kOrange = {246, 164, 0, 0}, kWhite = {255, 255, 255, 0};
    for (gui_object* screen : {spectrum, echoes}) {
        draw(screen);
        // The second line (orange, from y 59) ends before the plot's frame at x 132.
        EXPECT_GT(count_colour(10, 59, kPlotX - 1, 82, kOrange, 40), 20) << screen->name;
        EXPECT_EQ(count_colour(kPlotX, 59, kPlotX + 120, 82, kOrange, 40), 0) << screen->name;
    }
    channel = locked_dvbt();
    channel.satellite = CHANNEL_SATELLITE;
    channel.frequency = 11362000;
    snprintf(channel.name, sizeof channel.name, "%s", "H11362");
    ofdm_trace(trace, 20, 7.6, 20, 10);  // low: the trace keeps to the bottom of the plot
    EXPECT_EQ(draw(spectrum).header.first, "CH H11362");
    save_shot("spectrum-satellite-name");
    EXPECT_GT(count_colour(10, 27, kPlotX - 1, 58, kWhite, 40), 50);
    EXPECT_EQ(count_colour(kPlotX + 1, 27, kPlotX + 100, 58, kWhite, 40), 0) << "the name runs into the plot";
}

TEST_F(SpectrumScreenTest, TheScreensMatchTheirReferences) {
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    draw(spectrum);
    save_shot("analyser-dvbt");
    EXPECT_EQ(reference_mismatches("analyser-dvbt"), 0);

    channel = analog_channel();
    config.span = 3;
    analog_trace(trace, 50);
    spectrum_set_warning(spectrum, 1);
    draw(spectrum);
    save_shot("analyser-analog-warning");
    EXPECT_EQ(reference_mismatches("analyser-analog-warning"), 0);

    channel = locked_dvbt();
    channel.guard_duration = 224;
    channel.echoes = 2;
    for (int i = 0; i < kEchoTraceSize; ++i) echo[i] = static_cast<int16_t>(kEchoFloor + (i * 37 % 90));
    echo[kEchoMainPath] = 0;
    echo[kEchoMainPath + 40] = -9 * 32;
    echo[kEchoMainPath + 95] = -16 * 32;
    echoes_set_trace(echoes, 1);
    draw(echoes);
    save_shot("echoes-dvbt");
    EXPECT_EQ(reference_mismatches("echoes-dvbt"), 0);
}

}  // namespace
