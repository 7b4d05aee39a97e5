// The screens a field engineer reads most, as start-up builds them over the factory plans and
// profiles, in German, Russian and Greek: Channel Info of a locked DVB-T channel with its network
// name, the Spectrum of it, and the main Setup menu at its quality-profile row. Each is kept as a
// reference (tests/gui/references), looked at when it was made: every text inside its field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/screen_assembly.h"
#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/screens/analyser_screen.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/app/screens_fixture.h"

namespace {

constexpr int kCh21 = 51;  // in the CCIR plan
constexpr int kQualityProfilesRow = 10;

class LanguageShotsTest : public AssembledScreensTest {
  protected:
    void SetUp() override {
        AssembledScreensTest::SetUp();
        config.band = BAND_TERRESTRIAL;
        config.plan = 0;
        config.mode = MODE_CHANNEL;
        plan_set_current(0);
        channel_set_current(kCh21);
        battery_state.level = 80;
        battery_state.charging = 0;
        config.qprofile = profile_select_by_name("SMATV");
        profile_set_active(config.qprofile);
        channel_record& c = current_channel;
        c.kind = CHANNEL_KIND_DIGITAL, c.standard = STANDARD_DVB_T, c.lock = 1,
        c.constellation = CONSTELLATION_64QAM;
        for (int& layer : c.isdbt_constellation) layer = -1;
        c.level = 625, c.cn = 310, c.mer = 302, c.cber = 435, c.vber = 935;
        snprintf(c.network_name, sizeof c.network_name, "%s", "TDT Norte");
        // An 8 MHz multiplex at 62 dBµV over a floor at 30, across the 20 MHz span.
        config.span = 2;
        int16_t* trace = spectrum_get_trace(launcher_screen(LAUNCHER_SPECTRUM));
        for (int i = 0; i < 264; ++i) {
            const double f = (i - 132) * 20.0 / 264;
            const double db = (std::abs(f) < 3.8 ? 62 : 30) + std::sin(i * 0.7);
            trace[i] = static_cast<int16_t>(std::lround(db * 32));
        }
        spectrum_set_reference(launcher_screen(LAUNCHER_SPECTRUM));
    }
    void show(gui_object* object, const std::string& shot) {
        gui_context.focus = object;
        object->dirty = 1;
        ASSERT_EQ(gui_draw(object, nullptr), 1);
        save_shot(shot);
        EXPECT_EQ(reference_mismatches(shot), 0) << shot;
    }
};

TEST_F(LanguageShotsTest, ChannelInfoSpectrumAndSetupInGermanRussianAndGreek) {
    struct language {
        int lang;
        const char* code;
    };
    for (const language& l :
         {language{LANG_GERMAN, "de"}, language{LANG_RUSSIAN, "ru"}, language{LANG_GREEK, "el"}}) {
        SCOPED_TRACE(l.code);
        config.lang = code_from<language_code>(l.lang);
        gui_other_label_set_language(l.lang);
        show(launcher_screen(LAUNCHER_CHANNEL_INFO), std::string("channel-info-") + l.code);
        show(launcher_screen(LAUNCHER_SPECTRUM), std::string("spectrum-") + l.code);
        gui_object* setup = launcher_screen(LAUNCHER_SETUP);
        setup->parent = home_screen();
        setup->active = 1;
        gui_list_set_selected(setup, kQualityProfilesRow);
        show(setup, std::string("setup-") + l.code);
    }
}

}  // namespace
