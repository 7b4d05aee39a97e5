// The Mpeg screen on the dummy display: the picture area (the colour key while a video service plays,
// else black with the service's mark and name), the service list with its scrolling, the keys and
// the step handlers, the five-second hide, and the table replaced by another thread while the GUI
// thread draws and keys. A few drawings are kept as references.
#include "gui/screens/mpeg_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui_widgets.h"
#include "tests/gui/screen_fixture.h"

namespace {

constexpr SDL_Color kBlack = {0, 0, 0, 0};
constexpr SDL_Color kBlue = {0, 0, 255, 0};
constexpr SDL_Color kWhite = GUI_WHITE;
constexpr SDL_Color kOrange = GUI_ORANGE;
constexpr SDL_Color kGold = {255, 200, 40, 0};

mpeg_service service(const char* name, int service_class, int scrambled = 0) {
    mpeg_service s{};
    snprintf(s.name, sizeof s.name, "%s", name);
    s.service_class = service_class;
    s.scrambled = scrambled;
    if (service_class == 1) s.video = mpeg_video_ref{0x100, 2, 0};
    s.audios.push_back(mpeg_audio_ref{0x101, "spa", 4, 0});
    s.audio_count = 1;
    s.video_count = service_class == 1;
    return s;
}

// The step handlers record the steps asked for and return their own channel.
channel_record g_stepped{};
std::vector<int> g_steps;
channel_record* record_step_up(int n) {
    g_steps.push_back(n);
    return &g_stepped;
}
channel_record* record_step_down(int n) {
    g_steps.push_back(-n);
    return &g_stepped;
}

class MpegScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        open(mpeg_screen_create(&txt_mpeg, &current_channel));
        record = mpeg_screen_of(screen);
        ASSERT_NE(record, nullptr);
        g_steps.clear();
    }
    void give(const std::vector<mpeg_service>& services) {
        mpeg_services_update(screen, services.data(), static_cast<int>(services.size()), 0, 0, 0, "");
    }
    // The three services of the bench's first multiplex.
    void give_three() {
        give({service("Canal Uno", 1), service("Canal Dos", 1, 1), service("Música FM", 0)});
    }
    // Pixels of the bottom line's name box that are white (text on the black box).
    int label_ink() const { return count_colour(20, 215, 130, 235, kWhite, 40); }

    mpeg_record* record = nullptr;
};

TEST_F(MpegScreenTest, WithoutServicesTheScreenIsBlackUnderItsTitleBar) {
    EXPECT_EQ(record->count, -1) << "no table yet";
    record->playing = 1;
    draw();
    save_shot("mpeg-empty");
    EXPECT_EQ(count_colour(0, 22, 399, 239, kBlack), 400 * 218);
    EXPECT_LT(count_colour(0, 0, 399, 21, kBlack), 400 * 22) << "the title bar";
}

TEST_F(MpegScreenTest, ThePictureAreaFollowsThePlayingFlagAndTheSelectedService) {
    give_three();
    struct picture_case {
        int selected;
        int playing;
        bool key;        // the colour key over the picture area
        SDL_Color mark;  // the colour of the mark at x 0 on the bottom line
    };
    const picture_case cases[] = {
        {0, 1, true, kBlue},    // a video service that plays shows through
        {0, 0, false, kBlack},  // not yet playing: black, the name only
        {1, 0, false, kGold},   // scrambled: the padlock
        {2, 1, false, kWhite},  // radio: black with the loudspeaker even while it plays
    };
    for (const picture_case& c : cases) {
        SCOPED_TRACE(c.selected * 10 + c.playing);
        record->selected = c.selected;
        mpeg_set_playing(screen, c.playing);
        EXPECT_EQ(screen->dirty, 1);
        draw();
        save_shot("mpeg-picture-" + std::to_string(c.selected) + std::to_string(c.playing));
        EXPECT_TRUE(pixel_is(200, 120, c.key ? kBlue : kBlack));
        EXPECT_TRUE(pixel_is(399, 239, c.key ? kBlue : kBlack));
        EXPECT_GT(count_colour(0, 215, 18, 234, c.mark, 40), c.key ? 200 : 10);
        EXPECT_GT(label_ink(), 30) << "the name is on its black box";
    }
    record->selected = 0;
    mpeg_set_playing(screen, 1);
    draw();
    save_shot("mpeg-playing");
    EXPECT_EQ(reference_mismatches("mpeg-playing"), 0);
}

TEST_F(MpegScreenTest, TheListShowsTheServicesTheirTypesAndTheSelection) {
    give_three();
    ASSERT_EQ(key(GUI_KEY_OK), 0);
    EXPECT_EQ(record->list, 1);
    EXPECT_EQ(record->info, 1);
    draw();
    save_shot("mpeg-list");
    EXPECT_EQ(reference_mismatches("mpeg-list"), 0);
    // Three rows: top = (210 - 84) / 2 = 63, a box from y 68 to 182 framed grey, rows from y 83.
    EXPECT_TRUE(pixel_is(50, 100, {176, 176, 176, 0}));
    EXPECT_TRUE(pixel_is(350, 100, {176, 176, 176, 0}));
    EXPECT_TRUE(pixel_is(200, 68, {176, 176, 176, 0}));
    EXPECT_TRUE(pixel_is(200, 182, {176, 176, 176, 0}));
    // The selected first row carries the orange bar from x 70; the others are black.
    EXPECT_GT(count_colour(70, 83, 339, 110, kOrange), 4000);
    EXPECT_EQ(count_colour(70, 111, 339, 166, kOrange), 0);
    // Type icons right-aligned ending at x 330: near black on the bar, white on the black rows.
    EXPECT_GT(count_colour(310, 111, 330, 138, kWhite, 20), 20) << "video_B";
    // The scrambled service carries the padlock at x 60.
    EXPECT_GT(count_colour(60, 111, 74, 138, kGold, 40), 20);
    EXPECT_EQ(count_colour(60, 83, 69, 110, kGold, 40), 0);
    // All rows fit: no arrows.
    EXPECT_EQ(count_colour(150, 69, 250, 82, kOrange), 0);

    // BACK hides the list and keeps the screen; the next BACK goes to the home screen.
    ASSERT_EQ(key(GUI_KEY_BACK), 0);
    EXPECT_EQ(record->list, 0);
    EXPECT_EQ(gui_context.focus, screen);
    ASSERT_EQ(key(GUI_KEY_BACK), 0);
    EXPECT_EQ(gui_context.focus, home);
}

// A video service whose pictures cannot come (a codec the decoder does not take) says so across
// the picture area, in the configured language; the radio service beside it does not.
TEST_F(MpegScreenTest, AVideoThatCannotBeShownSaysSo) {
    give_three();
    mpeg_set_video_not_shown(screen, 1);
    EXPECT_EQ(screen->dirty, 1);
    draw();
    save_shot("mpeg-video-not-shown");
    const int words = count_colour(0, 100, 399, 123, kWhite, 40);
    EXPECT_GT(words, 150) << "the message";
    EXPECT_EQ(reference_mismatches("mpeg-video-not-shown"), 0);
    config.lang = LANG_GREEK;
    draw();
    EXPECT_GT(count_colour(0, 100, 399, 123, kWhite, 40), 150);
    EXPECT_NE(count_colour(0, 100, 399, 123, kWhite, 40), words) << "the Greek message";
    config.lang = LANG_ENGLISH;
    // Another service chosen: no message until the thread says so of it.
    ASSERT_EQ(key(GUI_KEY_DOWN), 0);
    ASSERT_EQ(key(GUI_KEY_DOWN), 0);
    draw();
    EXPECT_EQ(count_colour(0, 100, 399, 123, kWhite, 40), 0);
    mpeg_set_video_not_shown(screen, 1);
    draw();
    EXPECT_EQ(count_colour(0, 100, 399, 123, kWhite, 40), 0) << "a radio service has no picture to miss";
}

// While the user chooses in the list, the notice stands on a line of its own under the list's rows,
// inside its frame, in every language; one row fewer is shown for it.
TEST_F(MpegScreenTest, TheNoticeOfAVideoThatCannotBeShownStandsUnderTheList) {
    std::vector<mpeg_service> services;
    for (const char* name :
         {"Canal Uno", "Canal Dos", "Canal Tres", "Canal Cuatro", "Canal Cinco", "Canal Seis"})
        services.push_back(service(name, 1));
    give(services);
    ASSERT_EQ(key(GUI_KEY_OK), 0);  // the list
    draw();
    const int row_words = count_colour(51, 26, 349, 223, kWhite, 40);
    mpeg_set_video_not_shown(screen, 1);
    draw();
    save_shot("mpeg-list-video-not-shown");
    EXPECT_EQ(reference_mismatches("mpeg-list-video-not-shown"), 0);
    const mpeg_record& r = *mpeg_screen_of(screen);
    EXPECT_EQ(r.last - r.first + 1, MPEG_LIST_ROWS - 1) << "a row gives way to the notice";
    // Five rows from y 33 (28 apart), the notice on the sixth; the frame at x 50 and 350.
    const int notice_top = (210 - 28 * MPEG_LIST_ROWS) / 2 + 20 + 28 * (MPEG_LIST_ROWS - 1);
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        config.lang = code_from<language_code>(lang);
        draw();
        EXPECT_GT(count_colour(60, notice_top, 340, notice_top + 27, kWhite, 40), 150)
            << gui_language_names[lang];
        EXPECT_EQ(count_colour(46, notice_top, 52, notice_top + 27, kWhite, 40), 0)
            << gui_language_names[lang];
        EXPECT_EQ(count_colour(348, notice_top, 354, notice_top + 27, kWhite, 40), 0)
            << gui_language_names[lang];
    }
    config.lang = LANG_ENGLISH;
    // A service whose picture shows: the six rows again, no notice.
    mpeg_set_video_not_shown(screen, 0);
    draw();
    EXPECT_EQ(count_colour(51, 26, 349, 223, kWhite, 40), row_words);
}

// Service names come from the air and may be long: the bottom line's name ends before the status
// text, a list row's before its type icon.
TEST_F(MpegScreenTest, ALongServiceNameEndsInsideItsField) {
    const std::string kLong = "Television de Galicia Internacional Alta Definicion";
    give({service(kLong.c_str(), 1), service("Canal Dos", 1)});
    char status[30] = "12.5 Mbit/s";
    mpeg_set_status_text(screen, status);
    draw();
    save_shot("mpeg-long-name");
    // The status text stands right-aligned ending at x 390; the name's box stops before it.
    const int status_left = 390 - gui_text_width(status, gui_context.fonts[FONT_16]);
    EXPECT_GT(count_colour(20, 215, status_left - 8, 235, kWhite, 40), 100);
    EXPECT_EQ(count_colour(status_left - 5, 215, status_left - 2, 235, kWhite, 40), 0)
        << "the name meets the status";

    ASSERT_EQ(key(GUI_KEY_DOWN), 0);  // the long name on a black row: white text, white icon
    ASSERT_EQ(key(GUI_KEY_OK), 0);
    draw();
    save_shot("mpeg-long-name-list");
    // Rows from y 69 (two rows: top (210 - 56) / 2 = 77, rows from 97); the first one's icon ends at
    // x 330, 20 pixels wide.
    EXPECT_GT(count_colour(80, 97, 300, 124, kWhite, 40), 100);
    EXPECT_EQ(count_colour(304, 97, 309, 124, kWhite, 40), 0) << "the name runs into the type icon";
}

TEST_F(MpegScreenTest, TheListScrollsToTheSelectionWithItsArrows) {
    std::vector<mpeg_service> services;
    for (int i = 0; i < 9; ++i) services.push_back(service(("PROG " + std::to_string(i + 1)).c_str(), i % 3));
    give(services);
    key(GUI_KEY_OK);
    for (int i = 0; i < 7; ++i) key(GUI_KEY_DOWN);
    ASSERT_EQ(record->selected, 7);
    draw();
    save_shot("mpeg-list-scrolled");
    // Six rows shown (top 21), the window ends at the selection: rows 2..7, both arrows.
    EXPECT_EQ(record->first, 2);
    EXPECT_EQ(record->last, 7);
    EXPECT_GT(count_colour(150, 26, 250, 40, kOrange), 10) << "up arrow";
    EXPECT_GT(count_colour(150, 209, 250, 223, kOrange), 10) << "down arrow";
    // The selected row is the sixth: y 41 + 5 x 28.
    EXPECT_GT(count_colour(70, 181, 339, 208, kOrange), 4000);
    key(GUI_KEY_DOWN);
    key(GUI_KEY_DOWN);
    EXPECT_EQ(record->selected, 8) << "no move beyond the last service";
    draw();
    EXPECT_EQ(count_colour(150, 209, 250, 223, kOrange), 0) << "nothing follows the last row";
}

TEST_F(MpegScreenTest, UpAndDownChooseTheServiceAndStopOnlyAPictureThatChanges) {
    give_three();
    mpeg_set_playing(screen, 1);
    ASSERT_EQ(key(GUI_KEY_UP), 0);
    EXPECT_EQ(record->selected, 0);
    EXPECT_EQ(record->playing, 1) << "up on the first service keeps the video playing";
    EXPECT_EQ(mpeg_chosen_index(screen), 0);
    ASSERT_EQ(key(GUI_KEY_DOWN), 0);
    EXPECT_EQ(record->selected, 1);
    EXPECT_EQ(record->playing, 0) << "the MPEG thread starts the new service";
    EXPECT_EQ(mpeg_chosen_index(screen), 1);
    key(GUI_KEY_DOWN);
    mpeg_set_playing(screen, 1);
    key(GUI_KEY_DOWN);
    EXPECT_EQ(record->selected, 2);
    EXPECT_EQ(record->playing, 1);
    // Without services the selection goes back to the first.
    give({});
    record->selected = 2;
    key(GUI_KEY_DOWN);
    EXPECT_EQ(record->selected, 0);
    EXPECT_EQ(record->info, 1);
}

TEST_F(MpegScreenTest, KeysOfTheScreen) {
    give_three();
    EXPECT_EQ(key(GUI_KEY_HOME), 0);
    EXPECT_EQ(gui_context.focus, home);
    gui_context.focus = screen;
    EXPECT_EQ(key(GUI_KEY_END), 0);
    EXPECT_EQ(gui_context.focus, menu);
    EXPECT_EQ(menu->active, 1);
    EXPECT_EQ(menu->dirty, 1);
    EXPECT_EQ(menu->parent, screen);
    gui_context.focus = screen;
    // Without a menu, without step handlers, and for codes it does not know: -1.
    screen->child = nullptr;
    for (int code : std::initializer_list<int>{GUI_KEY_END, GUI_KEY_RIGHT, GUI_KEY_LEFT, GUI_KEY_RIGHT_100,
                                               GUI_KEY_OK_LONG, GUI_KEY_POWER, 40}) {
        screen->dirty = 0;
        EXPECT_EQ(key(code), -1) << code;
        EXPECT_EQ(screen->dirty, 1) << "every key marks the screen dirty";
    }
    EXPECT_EQ(gui_context.focus, screen);
}

TEST_F(MpegScreenTest, StepKeysTuneByChannelOrFrequencyAndEmptyTheListAtOnce) {
    mpeg_set_step_up(screen, record_step_up);
    mpeg_set_step_down(screen, record_step_down);
    struct step_case {
        int key;
        int mode;  // 0 channel, 1 frequency
        int steps;
    };
    const step_case cases[] = {
        {GUI_KEY_RIGHT, 0, 1},          {GUI_KEY_STEP_NEXT, 0, 1},  {GUI_KEY_RIGHT_10, 0, 2},
        {GUI_KEY_RIGHT_100, 0, 3},      {GUI_KEY_RIGHT_1000, 0, 5}, {GUI_KEY_LEFT, 0, -1},
        {GUI_KEY_STEP_PREVIOUS, 0, -1}, {GUI_KEY_LEFT_10, 0, -2},   {GUI_KEY_LEFT_1000, 0, -5},
        {GUI_KEY_RIGHT, 1, 1},          {GUI_KEY_RIGHT_10, 1, 10},  {GUI_KEY_RIGHT_100, 1, 50},
        {GUI_KEY_RIGHT_1000, 1, 100},   {GUI_KEY_LEFT_100, 1, -50}, {GUI_KEY_LEFT_1000, 1, -100},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " mode " + std::to_string(c.mode));
        config.mode = code_from<config_mode_code>(c.mode);
        give_three();
        record->selected = 2;
        record->channel = &current_channel;
        g_steps.clear();
        ASSERT_EQ(key(c.key), 0);
        EXPECT_EQ(g_steps, std::vector<int>{c.steps});
        EXPECT_EQ(record->channel, &g_stepped) << "the screen shows the handler's channel";
        EXPECT_EQ(record->selected, 0);
        EXPECT_EQ(record->count, 0) << "the list is empty at once";
        EXPECT_TRUE(record->services.empty());
    }
    config.mode = MODE_CHANNEL;
    draw();
    EXPECT_EQ(count_colour(0, 22, 399, 239, kBlack), 400 * 218);
}

// The step keys hold the screen's lock while they empty the table, which takes the lock again: the
// GUI thread must not wait on itself.
TEST_F(MpegScreenTest, AStepKeyDoesNotWaitForTheLockItHolds) {
    mpeg_set_step_up(screen, record_step_up);
    give_three();
    auto done = std::async(std::launch::async, [&] { return key(GUI_KEY_RIGHT); });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the step key never returned";
        fflush(nullptr);
        std::_Exit(1);  // the key holds the screen for ever: nothing can be cleaned up
    }
    EXPECT_EQ(done.get(), 0);
}

TEST_F(MpegScreenTest, FiveSecondsWithoutAKeyHideTheLabelAndTheList) {
    give_three();
    mpeg_set_playing(screen, 1);
    key(GUI_KEY_OK);
    draw();
    EXPECT_GT(count_colour(70, 83, 339, 110, kOrange), 4000);
    EXPECT_GT(label_ink(), 30);
    // Not yet five seconds.
    record->changed_ms -= 4900;
    draw();
    EXPECT_EQ(record->list, 1);
    // More than five seconds since the last key: the picture alone.
    record->changed_ms -= 200;
    draw();
    EXPECT_EQ(record->info, 0);
    EXPECT_EQ(record->list, 0);
    EXPECT_EQ(count_colour(0, 22, 399, 239, kBlue), 400 * 218);
    // A key shows them again, and so does a new table.
    key(GUI_KEY_OK);
    EXPECT_EQ(record->info, 1);
    key(GUI_KEY_OK);
    EXPECT_EQ(record->info, 0) << "OK closes the list and the label with it";
    give_three();
    EXPECT_EQ(record->info, 1);
    EXPECT_EQ(record->first, 0);
}

TEST_F(MpegScreenTest, TheStatusTextStandsRightAlignedOnTheBottomLine) {
    char status[30] = "";
    mpeg_set_status_text(screen, status);
    give_three();
    draw();
    EXPECT_EQ(count_colour(250, 215, 389, 235, kWhite, 40), 0) << "an empty text draws nothing";
    snprintf(status, sizeof status, "Scrambled");
    draw();
    EXPECT_GT(count_colour(300, 215, 389, 235, kWhite, 40), 30);
}

TEST_F(MpegScreenTest, TheTableAndTheSummaryAreTheScreensOwnCopy) {
    std::vector<mpeg_service> table = {service("Canal Uno", 1), service("Radio", 0)};
    table[0].audios.push_back(mpeg_audio_ref{0x102, "eng", 106, 0});
    memset(table[1].name, 'x', sizeof table[1].name);  // a name that fills its field to the end
    mpeg_services_update(screen, table.data(), 2, 0x3001, 0x22D4, 7, "QV7 TDT");
    table.clear();  // the MPEG thread frees and rebuilds its own at any time
    ASSERT_EQ(record->count, 2);
    EXPECT_STREQ(record->services[0].name, "Canal Uno");
    ASSERT_EQ(record->services[0].audios.size(), 2u);
    EXPECT_EQ(record->services[0].audios[1].codec, 106);
    EXPECT_EQ(record->network_id, 0x3001);
    EXPECT_EQ(record->original_network_id, 0x22D4);
    EXPECT_EQ(record->transport_stream_id, 7);
    EXPECT_EQ(record->network_name, "QV7 TDT");
    EXPECT_EQ(strlen(record->services[1].name), sizeof record->services[1].name - 1);
    mpeg_services_update(screen, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(record->count, 0);
    EXPECT_EQ(record->network_name, "");
    // Another object is not an Mpeg screen.
    EXPECT_EQ(mpeg_screen_of(home), nullptr);
    mpeg_services_update(home, table.data(), 0, 0, 0, 0, "");
    mpeg_set_playing(home, 1);
    EXPECT_EQ(mpeg_chosen_index(home), 0);
}

// The MPEG thread replaces the table (of changing sizes) while the GUI thread keys and draws it.
TEST_F(MpegScreenTest, ATableReplacedByAnotherThreadIsNeverSeenHalfChanged) {
    std::atomic<bool> stop{false};
    std::thread mpeg([&] {
        std::vector<mpeg_service> table;
        for (int round = 0; !stop; ++round) {
            table.assign(static_cast<size_t>(round % 12), service("Canal", round % 3, round % 2));
            for (size_t i = 0; i < table.size(); ++i) table[i].audios.resize(1 + i % 3);
            mpeg_services_update(screen, table.data(), static_cast<int>(table.size()), 0, 0, 0, "");
            mpeg_set_chosen_index(screen, round % 5);
            (void)mpeg_chosen_index(screen);
        }
    });
    key(GUI_KEY_OK);
    for (int i = 0; i < 300; ++i) {
        key(i % 7 == 0 ? GUI_KEY_OK : i % 2 ? GUI_KEY_DOWN : GUI_KEY_UP);
        screen->dirty = 1;
        gui_draw(screen, nullptr);
    }
    stop = true;
    mpeg.join();
    const std::lock_guard<std::recursive_mutex> hold(screen->lock);
    EXPECT_EQ(record->count, static_cast<int32_t>(record->services.size()));
}

TEST(CodecNames, StreamTypesOfThePmtAreNamed) {
    struct name_case {
        const char* (*lookup)(int);
        int code;
        const char* name;
    };
    const name_case cases[] = {
        {video_codec_name, 1, "MPEG1"},    {video_codec_name, 2, "MPEG2"},  {video_codec_name, 16, "MPEG4"},
        {video_codec_name, 27, "H264"},    {video_codec_name, 234, "VC1"},  {video_codec_name, 36, "UNKNOWN"},
        {video_codec_name, 3, "UNKNOWN"},  {audio_codec_name, 3, "MPEG1"},  {audio_codec_name, 4, "MPEG2"},
        {audio_codec_name, 15, "AAC"},     {audio_codec_name, 17, "MPEG4"}, {audio_codec_name, 106, "AC3"},
        {audio_codec_name, 129, "AC3"},    {audio_codec_name, 122, "EAC3"}, {audio_codec_name, 2, "UNKNOWN"},
        {audio_codec_name, -1, "UNKNOWN"},
    };
    for (const name_case& c : cases) EXPECT_STREQ(c.lookup(c.code), c.name) << c.code;
}

}  // namespace
