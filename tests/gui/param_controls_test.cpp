// The shared parameter controls over the bench root's plans, profiles and SCR definitions: their
// bindings and clamping, the band and SCR relabelling, the user-band list, the controls that open
// further editors and the volume.
#include "gui/screens/param_controls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/scr_record.h"
#include "core/system_flags.h"
#include "core/versions.h"
#include "core/volume.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/gui_display.h"

namespace {

class ParamControlsTest : public GuiDisplayTest {
  protected:
    void SetUp() override {
        GuiDisplayTest::SetUp();
        ASSERT_TRUE(load_bench_stores());
        lnb_record.mode = LNB_MODE_OFF;
        alert_lnb_supply_off = 0;
        screen = gui_object_create("Screen", GUI_TYPE_SCREEN, nullptr);
        gui_context.root = gui_context.focus = screen;
    }
    void TearDown() override {
        param_controls_destroy();
        gui_object_destroy(screen);
        plan_store_clear();
        profile_store_clear();
        GuiDisplayTest::TearDown();
    }
    // The controls made, and the menu of a screen opened on them with the focus on it.
    gui_object* build(param_menu_kind kind) {
        param_controls_create();
        gui_object* menu = param_menu_create(kind);
        gui_object_set_child(screen, menu);
        scr_ub_relabel();
        menu->active = 1;
        gui_context.focus = menu;
        return menu;
    }
    static std::vector<std::string> row_names(gui_object* menu) {
        std::vector<std::string> names;
        for (gui_object* row : gui_menu_of(menu)->rows)
            names.push_back(row ? gui_object_shown_name(row) : "-");
        return names;
    }
    static std::vector<std::string> options(gui_object* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < gui_option_list_of(list)->count; ++i)
            texts.push_back(gui_option_list_text(list, i));
        return texts;
    }
    gui_object* screen = nullptr;
};

// Every option list over a setting of bounded values offers one entry per legal value of its row
// (core/config_settings.h), the translated lists included; the terrestrial reference levels add
// 120 dBµV. The lists over any value (plans, profiles, multiswitches, the sync choice, the cable
// standard) are left out.
TEST_F(ParamControlsTest, EachOptionListOffersTheLegalValuesOfItsSetting) {
    for (config_band_code band : {BAND_TERRESTRIAL, BAND_SATELLITE}) {
        config.band = band;
        param_controls_create();
        int judged = 0;
        for (gui_object* param_control_set::*member : param_control_members()) {
            const gui_option_list_record* list = gui_option_list_of(param_controls.*member);
            // Not an option list (an entry, a menu, the user bands), or one over no setting (the
            // satellite band of a plan, the user band rows).
            if (!list || !list->value) continue;
            const auto value = reinterpret_cast<std::uintptr_t>(list->value.place());
            const auto record = reinterpret_cast<std::uintptr_t>(&config);
            if (value < record || value >= record + sizeof config) continue;
            const auto offset = static_cast<size_t>(value - record);
            const config_setting* row = config_setting_at(offset);
            ASSERT_NE(row, nullptr) << gui_object_shown_name(param_controls.*member);
            SCOPED_TRACE(row->name);
            if (row->last == kAnyValue) continue;
            const bool reference_level = row->offset == offsetof(config_record, spect_reflev) ||
                                         row->offset == offsetof(config_record, scan_reflev);
            const int extra = reference_level && band == BAND_TERRESTRIAL ? 1 : 0;
            EXPECT_EQ(list->count, config_setting_choices(*row) + extra);
            ++judged;
        }
        EXPECT_EQ(judged, 33);
        param_controls_destroy();
    }
}

TEST_F(ParamControlsTest, ScreenMenusHoldTheirRowsAndThePlanRowFollowsTheBand) {
    config.band = BAND_TERRESTRIAL;
    gui_object* menu = build(PARAM_MENU_CHANNEL_INFO);
    using names = std::vector<std::string>;
    EXPECT_EQ(row_names(menu),
              (names{"Band", "Ter. Plan", "Powering", "DiSEqC", "SCR", "Tuning", "A/D", "Save datalog"}));
    EXPECT_EQ(param_controls.diseqc->enabled, 0);
    EXPECT_EQ(param_controls.scr->enabled, 0);
    EXPECT_EQ(gui_option_list_of(param_controls.powering)->value, &config.lnb_ter);
    EXPECT_EQ(options(param_controls.powering), (names{"Off", "13V", "18V", "24V"}));

    // The band row toggles to the satellite band; the relabel rebinds the supply and the plan row.
    gui_send_key(menu, GUI_KEY_OK);
    EXPECT_EQ(code_value(config.band), 1);
    scr_ub_relabel();
    EXPECT_EQ(row_names(menu)[1], "Sat. Plan");
    EXPECT_EQ(gui_option_list_of(param_controls.powering)->value, &config.lnb_sat);
    EXPECT_EQ(options(param_controls.powering), (names{"Off", "13V", "18V", "13V22KHz", "18V22KHz", "Auto"}));
    EXPECT_EQ(param_controls.diseqc->enabled, 1);
    EXPECT_EQ(param_controls.scr->enabled, 1);
    // DiSEqC and SCR are reachable now: DOWN from the supply row lands on DiSEqC.
    gui_list_set_selected(menu, 2);
    gui_send_key(menu, GUI_KEY_DOWN);
    EXPECT_EQ(gui_menu_of(menu)->selected, 3);

    gui_object* echoes = param_menu_create(PARAM_MENU_ECHOES);
    EXPECT_EQ(row_names(echoes), (names{"Powering", "Tuning", "Units"}));
    gui_object* mpeg = param_menu_create(PARAM_MENU_MPEG);
    EXPECT_EQ(row_names(mpeg), (names{"Band", "Sat. Plan", "Powering", "DiSEqC", "SCR", "Volume"}));
}

TEST_F(ParamControlsTest, FieldsAreClampedIntoTheirOptionsAndTheReferenceLevelFollowsTheBand) {
    config.band = BAND_TERRESTRIAL;
    config.units = UNITS_DBUV;
    config.scan_reflev = 8;  // 120 dBµV: the terrestrial table has it
    config.zoom_constellation = 9;
    config.dbdiv = -4;
    build(PARAM_MENU_SYSTEM_SCAN);
    EXPECT_EQ(config.scan_reflev, 8);
    EXPECT_STREQ(gui_option_list_text(param_controls.scan_ref_level, 8), "120dBµV");
    EXPECT_EQ(config.zoom_constellation, 4);
    EXPECT_EQ(config.dbdiv, 0);
    // The unit picks the block of texts.
    config.units = UNITS_DBM;
    EXPECT_STREQ(gui_option_list_text(param_controls.scan_ref_level, 8), "11.25dBm");
    config.units = UNITS_DBMV;
    EXPECT_STREQ(gui_option_list_text(param_controls.spectrum_ref_level, 1), "-10dBmV");
    // Eight entries in the satellite band: 120 dBµV becomes 110 dBµV.
    config.band = BAND_SATELLITE;
    scr_ub_relabel();
    EXPECT_EQ(gui_option_list_of(param_controls.scan_ref_level)->count, 8);
    EXPECT_EQ(config.scan_reflev, 7);
    // The language picks the block of the localised lists.
    config.lang = LANG_SPANISH;
    EXPECT_STREQ(gui_option_list_text(param_controls.tuning, 1), txt_frequency[1]);
}

TEST_F(ParamControlsTest, TheScrStandardFollowsTheMultiswitchAndTheSlotsItsBands) {
    config.band = BAND_SATELLITE;
    config.scr_on = 0;
    build(PARAM_MENU_CHANNEL_INFO);
    EXPECT_EQ(param_controls.scr_standard->enabled, 0);
    EXPECT_EQ(param_controls.slots->enabled, 0);
    EXPECT_EQ(param_controls.scr_multiswitch->enabled, 0);
    config.scr_on = 1;

    struct scr_case {
        const char* name;
        int position;  // in scr_list
        std::vector<std::string> offered;
        int standard_after;
        int bands;
    };
    // The stored multiswitch of a command set with the most user bands.
    auto stored = [](uint32_t standard) {
        int found = -1;
        for (int i = 1; i < scr_count; ++i)
            if (scr_list[i]->standard == standard &&
                (found < 0 || scr_list[i]->band_count > scr_list[found]->band_count))
                found = i;
        return found;
    };
    const int en50494 = stored(SCR_STANDARD_EN50494), en50607 = stored(SCR_STANDARD_EN50607);
    ASSERT_GE(en50494, 1);
    ASSERT_GE(en50607, 1);
    const scr_case cases[] = {
        {"built-in", 0, {"EN50494", "EN50607", "SKY UK"}, 2, 8},
        {"EN50494", en50494, {"EN50494"}, 0, scr_list[en50494]->band_count},
        {"EN50607", en50607, {"EN50607", "SKY UK"}, 0, scr_list[en50607]->band_count},
    };
    for (const auto& c : cases) {
        ASSERT_GE(c.position, 0) << c.name;
        scr_current = scr_list[c.position];
        config.scr_standard = 2;
        scr_ub_relabel();
        EXPECT_EQ(param_controls.scr_standard->enabled, 1) << c.name;
        EXPECT_EQ(options(param_controls.scr_standard), c.offered) << c.name;
        EXPECT_EQ(config.scr_standard, c.standard_after) << c.name;
        EXPECT_EQ(ub_list_count(param_controls.slots), c.bands) << c.name;
    }
    // The rows are named after the band and its frequency; a one-digit number gets one more blank.
    const scr_multiswitch* many = scr_current;
    ASSERT_GE(many->band_count, 10);
    char expected[64];
    snprintf(expected, sizeof expected, "UB-1  (%u MHz)", many->frequencies[0]);
    EXPECT_STREQ(ub_list_row(param_controls.slots, 0)->name, expected);
    snprintf(expected, sizeof expected, "UB-10 (%u MHz)", many->frequencies[9]);
    EXPECT_STREQ(ub_list_row(param_controls.slots, 9)->name, expected);

    // The third standard offers the same two entries and selects the second.
    scr_multiswitch sky = *scr_list[1];
    sky.standard = SCR_STANDARD_SKYUK;
    sky.band_count = 40;  // more than the list holds: at most 32 rows
    scr_current = &sky;
    scr_ub_relabel();
    EXPECT_EQ(config.scr_standard, 1);
    EXPECT_EQ(ub_list_count(param_controls.slots), SCR_MAX_BANDS);
    scr_current = scr_list[0];
    scr_ub_relabel();
}

TEST_F(ParamControlsTest, TheSlotsListMovesInItsBandsAndTogglesTheSelectedOne) {
    config.band = BAND_SATELLITE;
    config.scr_on = 1;
    scr_current = scr_list[scr_find_by_name("Unicable 8 UB")];
    ASSERT_EQ(scr_current->band_count, 8);
    gui_object* menu = build(PARAM_MENU_CHANNEL_INFO);
    gui_object* slots = param_controls.slots;
    slots->parent = param_controls.scr;
    EXPECT_EQ(gui_send_key(slots, GUI_KEY_OK), 0);
    EXPECT_EQ(gui_context.focus, slots);
    for (int i = 0; i < 12; ++i) gui_send_key(slots, GUI_KEY_DOWN);
    gui_send_key(slots, GUI_KEY_UP);
    // Eight rows: the selection stops at row 7 and comes back one.
    gui_object* row6 = ub_list_row(slots, 6);
    const int before = scr_current->enabled[6];
    EXPECT_EQ(gui_send_key(slots, GUI_KEY_OK), 0);
    EXPECT_EQ(row6->parent, slots);
    EXPECT_NE(scr_current->enabled[6], before);
    slots->dirty = 1;
    gui_draw(slots, nullptr);
    save_shot("scr-slots");
    EXPECT_EQ(gui_send_key(slots, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, param_controls.scr);
    (void)menu;
}

TEST_F(ParamControlsTest, DiseqcAndScrAskForTheSupplyOnOkButOpenOnRight) {
    config.band = BAND_SATELLITE;
    gui_object* menu = build(PARAM_MENU_CHANNEL_INFO);
    gui_object* diseqc = param_controls.diseqc;
    diseqc->parent = menu;
    EXPECT_EQ(gui_send_key(diseqc, GUI_KEY_OK), 0);
    EXPECT_EQ(alert_lnb_supply_off, 1);
    EXPECT_EQ(diseqc->active, 0);
    EXPECT_EQ(gui_context.focus, menu);
    alert_lnb_supply_off = 0;
    EXPECT_EQ(gui_send_key(diseqc, GUI_KEY_RIGHT), 0);
    EXPECT_EQ(alert_lnb_supply_off, 0);
    EXPECT_EQ(gui_context.focus, diseqc);
    gui_send_key(diseqc, GUI_KEY_DOWN);
    gui_send_key(diseqc, GUI_KEY_DOWN);
    EXPECT_EQ(gui_send_key(diseqc, GUI_KEY_OK), 0);  // open: OK stores, whatever the supply
    EXPECT_EQ(config.diseqc, 2);
    EXPECT_EQ(gui_context.focus, menu);

    // With the supply on, OK enters the SCR menu.
    lnb_record.mode = LNB_MODE_13V;
    gui_object* scr = param_controls.scr;
    scr->parent = menu;
    EXPECT_EQ(gui_send_key(scr, GUI_KEY_OK), 0);
    EXPECT_EQ(gui_context.focus, scr);
    EXPECT_EQ(alert_lnb_supply_off, 0);
}

TEST_F(ParamControlsTest, AConfirmedSatellitePlanOpensItsBandsAndAllOfOneBandIsStoredAsAny) {
    config.band = BAND_SATELLITE;
    config.pol_filter = POL_FILTER_ALL;
    gui_object* menu = build(PARAM_MENU_CHANNEL_INFO);
    const int circular = [] {
        for (int i = 0; i < plan_store.sat_count; ++i)
            if (plan_store.sat_plans[i]->circular) return i;
        return -1;
    }();
    ASSERT_GE(circular, 0);
    gui_object* plan = param_controls.sat_plan;
    plan->parent = menu;
    EXPECT_EQ(gui_send_key(plan, GUI_KEY_OK), 0);  // opens the pop-up
    gui_option_list_of(plan)->working = circular;
    EXPECT_EQ(gui_send_key(plan, GUI_KEY_OK), 0);
    EXPECT_EQ(config.sat_plan, circular);
    gui_object* band = param_controls.sat_band;
    EXPECT_EQ(gui_context.focus, band);
    EXPECT_EQ(band->parent, plan);
    EXPECT_EQ(band->w, plan->w - 80);
    const plan_record& chosen = *plan_store.sat_plans[circular];
    const bool both = chosen.class_counts[2] + chosen.class_counts[3] > 0 &&
                      chosen.class_counts[0] + chosen.class_counts[1] > 0;
    if (both) {
        EXPECT_EQ(options(band), (std::vector<std::string>{"VL", "HL", "VH", "HH", "ALL"}));
    } else {
        EXPECT_EQ(options(band), (std::vector<std::string>{"R", "L", "ALL"}));
        // The stored "any" shows as ALL; choosing ALL again stores "any".
        EXPECT_EQ(gui_option_list_of(band)->working, 2);
        gui_send_key(band, GUI_KEY_UP);
        EXPECT_EQ(gui_send_key(band, GUI_KEY_OK), 0);
        EXPECT_EQ(code_value(config.pol_filter), 1);
        EXPECT_EQ(gui_context.focus, menu);
        gui_send_key(plan, GUI_KEY_OK);
        gui_option_list_of(plan)->working = circular;
        gui_send_key(plan, GUI_KEY_OK);
        gui_send_key(band, GUI_KEY_DOWN);
        EXPECT_EQ(gui_send_key(band, GUI_KEY_OK), 0);
        EXPECT_EQ(code_value(config.pol_filter), 4);
    }
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(plan->active, 0);
    EXPECT_EQ(band->active, 0);
}

TEST_F(ParamControlsTest, OtherInSatLnbOpensTheLocalOscillatorEntry) {
    config.band = BAND_SATELLITE;
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    gui_object* menu = build(PARAM_MENU_CHANNEL_INFO);
    gui_object* lnb = param_controls.sat_lnb;
    lnb->parent = menu;
    gui_send_key(lnb, GUI_KEY_OK);
    gui_send_key(lnb, GUI_KEY_DOWN);
    gui_send_key(lnb, GUI_KEY_DOWN);
    EXPECT_EQ(gui_send_key(lnb, GUI_KEY_OK), 0);
    EXPECT_EQ(code_value(config.lnb_type), 2);
    gui_object* other = param_controls.other_lo;
    EXPECT_EQ(gui_context.focus, other);
    EXPECT_EQ(other->parent, lnb);
    EXPECT_EQ(other->active, 1);
    // BACK on its first digit gives the list back, open.
    EXPECT_EQ(gui_send_key(other, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, lnb);
    EXPECT_EQ(lnb->active, 1);
    EXPECT_EQ(gui_send_key(lnb, GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(menu->active, 1);
}

TEST_F(ParamControlsTest, VolumeSetsTheMixerAndTheAmplifierOnlyWhenItChanges) {
    build(PARAM_MENU_VIDEO_CAMERA);
    const std::string amplifier = real("/sys/class/gpio/gpio2/value");
    auto amplifier_on = [&] {
        std::ifstream in(amplifier);
        int v = -1;
        in >> v;
        return v;
    };
    ASSERT_EQ(gpio_export(kAudioAmplifierGpio, "out"), 0);
    struct volume_step {
        int setting;
        std::string mixer;  // the mixer line logged, "" when nothing is applied
        int amplifier;      // the line afterwards
    };
    const volume_step steps[] = {
        {0, "mixer PCM 0", 0},  {1, "mixer PCM 65", 1},  {1, "", 1},
        {4, "mixer PCM 75", 1}, {10, "mixer PCM 95", 1}, {11, "", 1},
        {0, "mixer PCM 0", 0},
    };
    for (const auto& step : steps) {
        const size_t logged = bench_log_lines("audio.log").size();
        config.volume = step.setting;
        volume_set(step.setting);
        const auto lines = bench_log_lines("audio.log");
        if (step.mixer.empty()) {
            EXPECT_EQ(lines.size(), logged) << step.setting;
        } else {
            ASSERT_EQ(lines.size(), logged + 1) << step.setting;
            EXPECT_EQ(lines.back(), step.mixer);
        }
        EXPECT_EQ(amplifier_on(), step.amplifier) << step.setting;
    }
    EXPECT_EQ(volume_applied(), 0);
    // The numeric entry calls it with its value.
    gui_object* volume = param_controls.volume;
    volume->parent = screen;
    gui_send_key(volume, GUI_KEY_OK);
    gui_send_key(volume, GUI_KEY_UP);
    gui_send_key(volume, GUI_KEY_UP);
    gui_send_key(volume, GUI_KEY_OK);
    EXPECT_EQ(config.volume, 2);
    EXPECT_EQ(volume_applied(), 2);
}

}  // namespace
