// Every measurement cell of every screen, drawn by the screens themselves with the real fonts in
// every language and level unit, with the widest values the formatters give: each label keeps
// clear of its value and each value of its unit, all inside the cell, and a label gives way only to
// its brief form. The messages and boxes of the list screens stay in their own room too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/analyser_screen.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/constellation_screen.h"
#include "gui/screens/scan_screen.h"
#include "measure/satellite_table.h"
#include "measure/scan.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "tests/gui/graph_screen_fixture.h"
#include "tests/support/text_fit.h"

namespace {

constexpr int kMarkGap = 2;  // between the verdict mark and the label
constexpr const char* kMarkIcon = "/usr/share/icons/Verde.png";

// The widest values of every measurement at once: one extreme of each formatter's range.
struct value_scene {
    const char* name;
    std::function<void(channel_record&)> apply;
};

void set_ratios(channel_record& c, int packed) {
    for (int32_t* ber : {&c.cber, &c.vber, &c.ldpc_ber, &c.bch_ber, &c.dvbc_ber, &c.j83b_ber1, &c.j83b_ber2})
        *ber = packed;
    for (int layer = 0; layer < 3; ++layer) c.isdbt_cber[layer] = c.isdbt_vber[layer] = packed;
}

void set_levels(channel_record& c, int tenths) {
    c.level = c.analog_level = c.audio_level = tenths;
}

const value_scene kScenes[] = {
    // An empty channel: -102.9 dBm, "<1.0" C/N, "<3.0" MER, "<-5.0" margin, "<1.0E-8" ratios.
    {"weak",
     [](channel_record& c) {
         set_levels(c, 58);
         c.cn = c.analog_cn = 9;
         c.va = 9;
         c.mer = 29;
         c.link_margin = -51;
         set_ratios(c, 935);
         c.errored_packets = 65535;
         c.echoes = 99;
     }},
    // A strong one: 110.0 dBuV, ">25.3" C/N, ">38.0" MER, ">30.0" margin, ">1.0E-2" ratios.
    {"strong",
     [](channel_record& c) {
         set_levels(c, 1100);
         c.cn = -253;
         c.analog_cn = 451;
         c.va = 301;
         c.mer = 381;
         c.link_margin = 301;
         set_ratios(c, 150);
     }},
    // Over the top of the scale: ">120.0", ">11.2"; what is not measured reads "___".
    {"over",
     [](channel_record& c) {
         set_levels(c, 1201);
         c.cn = c.analog_cn = 451;
         c.va = 300;
         c.mer = 0;
         c.link_margin = 0;
         set_ratios(c, 0);
         c.errored_packets = -1;
         c.echoes = -1;
     }},
    // Under the bottom of the scale with a level offset: "*<-108.7" in dBm; mantissas "3.5E-4".
    {"under with offset",
     [](channel_record& c) {
         set_levels(c, -1);
         c.level_offset = 1;
         c.cn = c.analog_cn = 399;
         c.va = 10;
         c.mer = 351;
         c.link_margin = -49;
         set_ratios(c, 435);
         c.errored_packets = 0;
     }},
};

// A locked digital channel of a standard; ISDB-T with its layers.
channel_record digital(int standard, int layers = 3) {
    channel_record c = locked_dvbt();
    c.standard = code_from<channel_standard_code>(standard);
    c.satellite = c.standard == STANDARD_DVB_S || c.standard == STANDARD_DVB_S2 ? CHANNEL_SATELLITE
                                                                                : CHANNEL_TERRESTRIAL;
    if (c.satellite) {
        snprintf(c.name, sizeof c.name, "%s", "H11362");
        c.frequency = 11362000;
    }
    for (int layer = 0; layer < 3; ++layer) c.isdbt_constellation[layer] = layer < layers ? 3 : -1;
    return c;
}

channel_record analog(bool satellite) {
    channel_record c = locked_dvbt();
    c.kind = CHANNEL_KIND_ANALOG;
    c.standard = STANDARD_ANALOG;
    c.satellite = satellite ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL;
    return c;
}

struct channel_case {
    const char* name;
    channel_record channel;
};

std::vector<channel_case> digital_cases() {
    return {{"DVB-T", digital(STANDARD_DVB_T)},
            {"DVB-T2", digital(STANDARD_DVB_T2)},
            {"DVB-C", digital(STANDARD_DVB_C)},
            {"DVB-S", digital(STANDARD_DVB_S)},
            {"DVB-S2", digital(STANDARD_DVB_S2)},
            {"ISDB-T three layers", digital(STANDARD_ISDB_T, 3)},
            {"ISDB-T two layers", digital(STANDARD_ISDB_T, 2)},
            {"J.83 annex B", digital(STANDARD_J83B)}};
}

class ScreenFitTest : public GraphScreenTest {
  protected:
    void SetUp() override {
        GraphScreenTest::SetUp();
        config.spectrum_cn = 1;
        config.pol_filter = POL_FILTER_ALL;
        config.scan_reflev = 0;
        SDL_Surface* mark = gui_get_icon(kMarkIcon);
        ASSERT_NE(mark, nullptr);
        mark_w_ = mark->w;
    }
    void TearDown() override {
        config.lang = LANG_ENGLISH;
        display_units = UNITS_DBUV;
        GraphScreenTest::TearDown();
    }

    // Runs a check in every language and level unit with every scene applied to a channel.
    void every_language_unit_and_scene(
        const channel_record& base, const std::function<void(const std::string&, channel_record&)>& check) {
        for (int lang = 0; lang < kLanguageCount; ++lang)
            for (int unit = UNITS_DBUV; unit <= code_value(UNITS_DBM); ++unit)
                for (const value_scene& scene : kScenes) {
                    config.lang = code_from<language_code>(lang);
                    config.units = code_from<config_units_code>(unit);
                    display_units = unit;
                    channel_record channel = base;
                    scene.apply(channel);
                    config.tpo_offset = channel.level_offset;
                    check(std::string(gui_language_names[lang]) + ", " + level_unit_names[unit] + ", " +
                              scene.name,
                          channel);
                }
        config.tpo_offset = 0;
    }

    // Notes what a cell drawn in a place does wrong (at most one line per place and rule).
    void check_cells(const std::string& place, const std::vector<measure_cell_view>& cells) {
        for (const measure_cell_view& c : cells) check_cell(place, c);
    }
    void check_cell(const std::string& place, const measure_cell_view& c) {
        const std::string where = place + ", \"" + c.label + "\" = \"" + c.value + " " + c.unit + "\"";
        const int left = c.box.x, right = c.box.x + c.box.w;
        const bool marked = c.verdict >= 0 && c.verdict <= 2;
        const int mark_end = marked ? left + mark_w_ + kMarkGap : left;
        const text_ink label = ink(FONT_15B_LABEL, c.shown_label, c.label_x);
        const text_ink value = ink(c.value_font, c.value, c.value_x);
        const text_ink unit = ink(FONT_15B_LABEL, c.unit, c.unit_x);
        if (c.shown_label != c.label && c.shown_label != measure_cell_brief_label(c.label.c_str()))
            fail("label cut", where + " shows \"" + c.shown_label + "\"");
        if (!c.shown_label.empty() && label.left < mark_end) fail("label on its mark", where);
        if (!c.unit.empty() && unit.right > right) fail("unit past the cell", where);
        const int value_end = c.unit.empty() || c.stacked ? right : unit.left - kTextInkGap;
        if (!c.value.empty() && value.right > value_end) fail("value on its unit", where);
        if (c.stacked) {
            const int label_end = c.unit.empty() ? right : unit.left - kTextInkGap;
            if (!c.shown_label.empty() && label.right > label_end) fail("label on its unit", where);
            if (!c.value.empty() && value.left < mark_end) fail("value on the mark", where);
        } else if (!c.shown_label.empty() && !c.value.empty() && label.right + kTextInkGap > value.left) {
            fail("label on its value",
                 where + ": " + std::to_string(label.right + kTextInkGap - value.left) + " pixels");
        }
        faces_[c.value_font]++;
        if (c.shown_label != c.label) ++briefs_;
        ++cells_;
    }
    // The ink of a text whose advance starts at x.
    static text_ink ink(gui_font_id font, const std::string& text, int x) {
        const text_ink i = text_ink_of(font, text);
        return {x + i.left, x + i.right};
    }
    void fail(const std::string& rule, const std::string& where) {
        if (failures_[rule].empty()) failures_[rule] = where;
        ++failure_counts_[rule];
    }
    void expect_no_failures() {
        std::string text;
        for (const auto& [rule, first] : failures_)
            text += rule + " (" + std::to_string(failure_counts_[rule]) + " times), first: " + first + "\n";
        EXPECT_EQ(text, "");
    }

    // The pixels of a box (both corners inside) for which a colour test holds.
    int count_if_pixels(int x1, int y1, int x2, int y2, bool (*test)(SDL_Color)) const {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += test(pixel(x, y)) ? 1 : 0;
        return n;
    }
    // The message's colour and the values' orange, also where they fade into their edges.
    static bool magenta(SDL_Color c) { return c.r > 60 && c.b > 60 && c.g < 40 && std::abs(c.r - c.b) < 40; }
    static bool orange(SDL_Color c) { return c.r > 60 && c.b < 30 && c.g > c.r / 3 && c.g < c.r * 3 / 4; }

    int mark_w_ = 0;
    std::map<std::string, std::string> failures_;
    std::map<std::string, int> failure_counts_;
    std::map<gui_font_id, int> faces_;
    int briefs_ = 0, cells_ = 0;
};

TEST_F(ScreenFitTest, ChannelInfoCellsFitOnEveryStandard) {
    channel_record channel{};
    gui_object* screen = channel_info_screen_create(&txt_channel_info, &channel);
    gui_object_set_parent(screen, home);
    std::vector<channel_case> cases = digital_cases();
    cases.push_back({"analog", analog(false)});
    cases.push_back({"analog satellite", analog(true)});
    for (const channel_case& c : cases)
        every_language_unit_and_scene(c.channel, [&](const std::string& place, channel_record& shown) {
            channel = shown;
            draw_as_focus(screen);
            const channel_info_record* record = channel_info_of(screen);
            EXPECT_FALSE(record->cells.empty()) << c.name;
            check_cells(std::string("Channel Info ") + c.name + ", " + place, record->cells);
        });
    gui_object_destroy(screen);
    expect_no_failures();
    // Where the room is short the label gives way first; the value keeps its face in nearly every
    // cell.
    EXPECT_GT(briefs_, 0);
    EXPECT_GT(faces_[FONT_23] + faces_[FONT_21], cells_ * 9 / 10);
}

TEST_F(ScreenFitTest, SpectrumAndEchoesCellsFit) {
    int16_t trace[kPlotPoints] = {};
    int16_t echo[kPlotPoints] = {};
    channel_record channel{};
    gui_object* spectrum = spectrum_screen_create(&txt_spectrum, trace, kPlotPoints, &channel);
    gui_object* echoes = echoes_screen_create(&txt_echoes, echo, kPlotPoints, &channel);
    const channel_case cases[] = {{"DVB-T", digital(STANDARD_DVB_T)},
                                  {"DVB-S", digital(STANDARD_DVB_S)},
                                  {"analog", analog(false)},
                                  {"analog satellite", analog(true)}};
    for (const channel_case& c : cases)
        for (int network : {NETWORK_AERIAL, NETWORK_CABLE}) {
            config.ter_network = code_from<config_network_code>(network);
            every_language_unit_and_scene(c.channel, [&](const std::string& place, channel_record& shown) {
                channel = shown;
                draw_as_focus(spectrum);
                check_cells(std::string("Spectrum ") + c.name + ", " + place,
                            spectrum_screen_of(spectrum)->cells);
            });
        }
    config.ter_network = NETWORK_AERIAL;
    every_language_unit_and_scene(digital(STANDARD_DVB_T),
                                  [&](const std::string& place, channel_record& shown) {
                                      channel = shown;
                                      echoes_set_trace(echoes, 0);
                                      draw_as_focus(echoes);
                                      EXPECT_FALSE(spectrum_screen_of(echoes)->cells.empty());
                                      check_cells("Echoes, " + place, spectrum_screen_of(echoes)->cells);
                                  });
    gui_object_destroy(spectrum);
    gui_object_destroy(echoes);
    expect_no_failures();
}

TEST_F(ScreenFitTest, ConstellationCellsFitOnEveryStandard) {
    channel_record channel{};
    int8_t points[16] = {};
    gui_object* screen = constellation_screen_create(&txt_constellation, &channel, points, sizeof points);
    for (const channel_case& c : digital_cases())
        every_language_unit_and_scene(c.channel, [&](const std::string& place, channel_record& shown) {
            channel = shown;
            draw_as_focus(screen);
            check_cells(std::string("Constellation ") + c.name + ", " + place,
                        constellation_screen_of(screen)->cells);
        });
    gui_object_destroy(screen);
    expect_no_failures();
}

TEST_F(ScreenFitTest, ScanAndSatelliteTestRowsFit) {
    gui_object* scan = gui_scan_screen_create(&txt_system_scan, nullptr, 0, 0, 31);
    gui_object* sat = sat_test_screen_create(&txt_satellite_test, nullptr, 0, 0, 31);
    std::vector<channel_record> shown(1);
    auto show = [&](gui_object* screen, const channel_record& channel) {
        shown[0] = channel;
        scan_screen_set_plan(screen, std::shared_ptr<channel_record>(std::shared_ptr<void>{}, shown.data()),
                             1, 1);
    };
    std::vector<channel_case> scan_cases = digital_cases();
    scan_cases.push_back({"analog", analog(false)});
    channel_record other = analog(false);
    other.kind = CHANNEL_KIND_OTHER;
    scan_cases.push_back({"unclassified", other});
    for (int detail : {0, 1})
        for (const channel_case& c : scan_cases) {
            config.scan_digital = 1;
            config.band = c.channel.satellite ? BAND_SATELLITE : BAND_TERRESTRIAL;
            every_language_unit_and_scene(c.channel, [&](const std::string& place, channel_record& channel) {
                show(scan, channel);
                scan_screen_set_detail(scan, detail);
                draw_as_focus(scan);
                check_cells(std::string("System Scan ") + c.name + (detail ? " details, " : ", ") + place,
                            scan_screen_of(scan)->cells);
            });
        }
    config.band = BAND_SATELLITE;
    for (int detail : {0, 1})
        for (int standard : {STANDARD_DVB_S, STANDARD_DVB_S2})
            every_language_unit_and_scene(
                digital(standard), [&](const std::string& place, channel_record& channel) {
                    show(sat, channel);
                    scan_screen_set_detail(sat, detail);
                    draw_as_focus(sat);
                    check_cells(std::string("Satellite Test, ") + place, scan_screen_of(sat)->cells);
                });
    config.band = BAND_TERRESTRIAL;
    config.scan_digital = 0;
    gui_object_destroy(scan);
    gui_object_destroy(sat);
    expect_no_failures();
}

// The Satellite Test's message (the satellite found, or the searching word with its dots) keeps to
// its own line between the title bar and the first detail row, inside the details' column, in every
// language and with the widest names the table gives.
TEST_F(ScreenFitTest, TheSatelliteTestMessageKeepsToItsOwnLine) {
    gui_object* sat = sat_test_screen_create(&txt_satellite_test, nullptr, 0, 0, 31);
    gui_object_set_parent(sat, home);
    std::vector<channel_record> shown = {digital(STANDARD_DVB_S)};
    kScenes[0].apply(shown[0]);
    config.band = BAND_SATELLITE;
    config.scan_digital = 1;
    scan_screen_set_plan(sat, std::shared_ptr<channel_record>(std::shared_ptr<void>{}, shown.data()), 1, 1);
    scan_screen_set_detail(sat, 1);
    // The widest names of the table in the message's face, East and West.
    std::vector<std::string> names;
    for (const satellite_position_record& record : satellite_position_table)
        names.emplace_back(satellite_name(record));
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        return text_width(FONT_15B_LABEL, a) > text_width(FONT_15B_LABEL, b);
    });
    names.resize(4);
    names.push_back(satellite_position_text(-1799));
    std::string failures;
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        config.lang = code_from<language_code>(lang);
        std::vector<std::string> messages = names;
        for (int passes : {0, 3, 6, 9}) messages.push_back(sat_test_message(kOrbitalUnknown, passes, false));
        for (const std::string& message : messages) {
            scan_screen_set_message(sat, message.c_str(), 0xFF00FF);
            draw_as_focus(sat);
            const int top = scan_screen_of(sat)->cells.front().box.y;
            const int inside = count_if_pixels(181, 22, 391, top - 1, magenta);
            const int all = count_if_pixels(0, 0, 399, 239, magenta);
            if (inside < 20 || inside != all)
                failures += "\"" + message + "\" (" + gui_language_names[lang] +
                            "): " + std::to_string(all - inside) + " pixels outside its line\n";
        }
    }
    EXPECT_EQ(failures, "");
    config.lang = LANG_ENGLISH;
    config.band = BAND_TERRESTRIAL;
    config.scan_digital = 0;
    gui_object_destroy(sat);
}

// Learning Plan's box: its title, the searching word with the counts, stays inside the frame with
// three-digit counts in every language.
TEST_F(ScreenFitTest, TheLearningBoxTitleStaysInsideItsFrame) {
    gui_object* learn = gui_scan_screen_create(&txt_learning_plan, nullptr, 0, 0, 31);
    gui_object_set_parent(learn, home);
    scan_screen_set_mode(learn, kScanModeLearning);
    std::vector<channel_record> learned(3, digital(STANDARD_DVB_T));
    for (channel_record& c : learned) c.skip = 1;  // no details beside the box
    scan_screen_set_plan(learn, std::shared_ptr<channel_record>(std::shared_ptr<void>{}, learned.data()), 3,
                         3);
    std::string failures;
    for (int lang = 0; lang < kLanguageCount; ++lang)
        for (const auto& [progress, total] : {std::pair{62, 100}, std::pair{999, 999}}) {
            config.lang = code_from<language_code>(lang);
            scan_screen_set_total(learn, total);
            scan_screen_set_progress(learn, progress);
            scan_screen_set_state(learn, kScanRunning);
            draw_as_focus(learn);
            // The frame runs from (80, 50) to (320, 190); the title on its top 46 rows. (Left of the
            // frame lies the header's orange frequency.)
            const int inside = count_if_pixels(83, 51, 317, 96, orange);
            const int all = count_if_pixels(80, 40, 340, 96, orange);
            if (inside < 50 || inside != all)
                failures += std::string(gui_language_names[lang]) + " " + std::to_string(progress) + "/" +
                            std::to_string(total) + ": " + std::to_string(all - inside) +
                            " pixels on or past the frame\n";
        }
    EXPECT_EQ(failures, "");
    config.lang = LANG_ENGLISH;
    gui_object_destroy(learn);
}

}  // namespace
