// The MPEG thread's analyser: hardware PID filters and their pending list (the FPGA model judges the
// words), table collection from a forged stream into the service list and current_channel, and the
// state machine across screens, tuning and lock.
#include "player/mpeg.h"

#include <gtest/gtest.h>

#include <functional>

#include "bench/models/fpga.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/fpga.h"
#include "core/front_end_tuning.h"
#include "gui/gui.h"
#include "tests/player/ts_forge.h"
#include "tests/support/bench_root.h"

namespace {

using forge::bytes;

class MpegTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        model = bench_fpga_get();
        testing::internal::CaptureStdout();
        ASSERT_GE(fpga_open(), 0);
        testing::internal::GetCapturedStdout();
        mpeg_reset(&a);
        a.channel = &channel;
        channel = {};
        channel.orbital_position = kOrbitalUnknown;
    }
    void TearDown() override {
        fpga_close();
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    // The PID filter words written since the last call, as (filter, PID).
    std::vector<std::pair<int, int>> filter_words() {
        std::vector<std::pair<int, int>> out;
        auto words = model->words();
        for (size_t i = seen; i < words.size(); ++i)
            if (words[i] >> 24 == 0x0B) out.emplace_back(words[i] >> 16 & 0xF, words[i] & 0x1FFF);
        seen = words.size();
        return out;
    }
    int process(const std::vector<bytes>& packets) {
        bytes all = forge::join(packets);
        return mpeg_process_ts(&a, all.data(), static_cast<int>(all.size()));
    }

    std::shared_ptr<bench_fpga> model;
    size_t seen = 0;
    mpeg_analyser a;
    channel_record channel{};
};

TEST_F(MpegTest, FiltersFillThenQueueAndAFreedFilterGoesToTheFirstPending) {
    mpeg_clear_pid_filters(&a);  // the NIT gets filter 0
    EXPECT_EQ(filter_words(), (std::vector<std::pair<int, int>>{{0, 0x10}}));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(mpeg_add_pid_filter(&a, 0x100 + i), 1);
    EXPECT_EQ(mpeg_add_pid_filter(&a, 0x100 + 1), 1) << "a PID already let through takes no second filter";
    EXPECT_EQ(mpeg_add_pid_filter(&a, 0x200), -1) << "the 17th table PID waits";
    EXPECT_EQ(a.pending_count, 1);
    filter_words();
    // The first PMT that completes frees its filter for the waiting PID.
    EXPECT_EQ(mpeg_remove_pid_filter(&a, 0x103), 3);
    EXPECT_EQ(filter_words(), (std::vector<std::pair<int, int>>{{3, 0}, {3, 0x200}}));
    EXPECT_EQ(a.pending_count, 0);
    // Pinning with all 16 busy takes over the first table PID, which waits again.
    EXPECT_EQ(mpeg_pin_pid_filter(&a, 0x500), 1);
    EXPECT_EQ(filter_words(), (std::vector<std::pair<int, int>>{{0, 0x500}}));
    EXPECT_EQ(a.pending_pids[0], 0x10);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mpeg_remove_pid_filter(&a, 0x999), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: pid 2457 not found in filter list\n");
    // With the 50 pending slots full a PID is lost without raising the count.
    for (int i = 0; i < 60; ++i) mpeg_add_pid_filter(&a, 0x600 + i);
    EXPECT_EQ(a.pending_count, 50);
}

TEST_F(MpegTest, TablesBuildTheServiceListAndFillTheChannel) {
    mpeg_free_psi(&a);
    const bytes video_audio = {};
    std::vector<bytes> pat = forge::packetise(0, {forge::pat(7, {{1, 0x100}, {2, 0x200}, {3, 0x300}})});
    EXPECT_EQ(process(pat), 1);
    EXPECT_EQ(a.program_count, 3);
    mpeg_build_service_table(&a);
    ASSERT_EQ(a.services.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::string(a.services[k].name), "PROG " + std::to_string(k + 1));
        EXPECT_EQ(a.services[k].service_class, -1);
    }
    // PMTs: a scrambled TV service, and one with video and audio that the SDT calls radio.
    const bytes ca = forge::descriptor(0x09, {0x01, 0x00, 0xE1, 0x00});
    const bytes spa = forge::descriptor(0x0A, {'s', 'p', 'a', 0});
    filter_words();
    EXPECT_EQ(
        process(forge::packetise(0x100, {forge::pmt(1, 0x101, {{0x02, 0x101, {}}, {0x03, 0x102, spa}}, ca)})),
        1);
    EXPECT_EQ(filter_words(), (std::vector<std::pair<int, int>>{{1, 0}})) << "the PMT's filter is freed";
    process(forge::packetise(0x200, {forge::pmt(2, 0x201, {{0x1B, 0x201, {}}, {0x04, 0x202, {}}})}));
    // A PMT whose program number is not the PAT's is waited for again.
    testing::internal::CaptureStdout();
    process(forge::packetise(0x300, {forge::pmt(9, 0x301, {{0x03, 0x301, {}}})}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "===Bad program number=====\n");
    EXPECT_EQ(a.pmts_done, 0);

    process(
        forge::packetise(0x11, {forge::sdt(7, 0x22,
                                           {{1, 0, forge::service_descriptor(0x01, "P", "Uno HD")},
                                            {2, 0, forge::service_descriptor(0x02, "P", "Radio Dos")}})}));
    bytes sat = {0x01, 0x17, 0x50, 0x00, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03};
    process(forge::packetise(0x10, {forge::nit(0x3001, forge::descriptor(0x40, forge::text("Astra Red")),
                                               forge::descriptor(0x43, sat))}));
    EXPECT_EQ(channel.orbital_position, 192);
    EXPECT_STREQ(channel.network_name, "Astra Red");
    EXPECT_EQ(a.psi_complete, 0);
    process(forge::packetise(0x300, {forge::pmt(3, 0x301, {{0x03, 0x301, {}}})}));
    EXPECT_EQ(a.psi_complete, 1);

    mpeg_build_service_table(&a);
    const mpeg_service& tv = a.services[0];
    EXPECT_STREQ(tv.name, "Uno HD");
    EXPECT_EQ(tv.service_class, 1);
    EXPECT_EQ(tv.scrambled, 1);
    ASSERT_TRUE(tv.video);
    EXPECT_EQ(tv.video->pid, 0x101);
    ASSERT_EQ(tv.audio_count, 1);
    EXPECT_STREQ(tv.audios[0].language, "spa");
    const mpeg_service& radio = a.services[1];
    EXPECT_STREQ(radio.name, "Radio Dos");
    EXPECT_EQ(radio.service_class, 0);
    EXPECT_FALSE(radio.video);
    EXPECT_EQ(radio.video_count, 0);
    EXPECT_EQ(radio.audio_count, 1);
    const mpeg_service& unnamed = a.services[2];
    EXPECT_STREQ(unnamed.name, "PROG 3");
    EXPECT_EQ(unnamed.service_class, 0) << "not in the SDT: its first audio stream makes it radio";

    EXPECT_EQ(mpeg_select_service(&a, 0), 0);
    EXPECT_EQ(a.video_pid, 0x101);
    EXPECT_EQ(a.audio_pid, 0x102);
    EXPECT_EQ(a.pcr_pid, 0x101);
    EXPECT_EQ(mpeg_select_service(&a, 1), 1);
    EXPECT_EQ(a.video_pid, -1);
    EXPECT_EQ(a.pcr_pid, -1);
    EXPECT_EQ(mpeg_select_service(&a, 3), -1);
}

// A measurement reset empties the record's network name and position while the thread's NIT stays
// done (the lock came back before the thread saw it go): the run names the record again, but not a
// record that is unlocked or tuned elsewhere by now.
TEST_F(MpegTest, TheNetworkNameComesBackAfterAMeasurementResetTheRunDidNotSee) {
    mpeg_free_psi(&a);
    channel.frequency = 11362000;
    channel.lock = 1;
    a.last_frequency = channel.frequency;
    bytes sat = {0x01, 0x17, 0x50, 0x00, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03};
    process(forge::packetise(0x10, {forge::nit(0x3001, forge::descriptor(0x40, forge::text("Astra Red")),
                                               forge::descriptor(0x43, sat))}));
    ASSERT_EQ(a.nit_done, 1);
    struct reset_case {
        const char* what;
        uint32_t frequency;
        uint32_t lock;
        bool named;
    };
    const reset_case cases[] = {
        {"locked again on the channel", 11362000, 1, true},
        {"still unlocked", 11362000, 0, false},
        {"tuned elsewhere", 12012000, 1, false},
    };
    for (const reset_case& c : cases) {
        channel.frequency = 11362000;
        channel_live_clear(channel, CHANNEL_CLEAR_MEASURE);
        ASSERT_STREQ(channel.network_name, "") << c.what;
        channel.frequency = c.frequency;
        channel.lock = c.lock;
        mpeg_keep_network_named(&a, channel);
        EXPECT_STREQ(channel.network_name, c.named ? "Astra Red" : "") << c.what;
        EXPECT_EQ(channel.orbital_position, c.named ? 192 : kOrbitalUnknown) << c.what;
    }
}

TEST_F(MpegTest, BadCrcAndAPatWithoutProgramsAndSdtSectionsOutOfRange) {
    mpeg_free_psi(&a);
    const bytes bad = forge::section(0x00, 7, {0x00, 0x01, 0xE1, 0x00}, 0, 0, true);
    EXPECT_EQ(process(forge::packetise(0, {bad})), 0);
    EXPECT_EQ(a.pat_done, 0);
    EXPECT_EQ(process(forge::packetise(0, {forge::pat(7, {})})), 1);
    EXPECT_EQ(a.pmts_done, 1) << "no programs: no PMT to wait for";
    // Two SDT sections announced; a third section number is ignored, not written past the records.
    process(forge::packetise(0x11, {forge::sdt(7, 1, {}, 0, 1)}));
    EXPECT_EQ(a.sdt_count, 2);
    process(forge::packetise(0x11, {forge::sdt(7, 1, {}, 2, 2)}));
    EXPECT_EQ(a.sdt_received, 1);
    process(forge::packetise(0x11, {forge::sdt(7, 1, {}, 1, 1)}));
    EXPECT_EQ(a.sdt_done, 1);
}

// ---- the state machine ---------------------------------------------------------------------------

class MpegStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (gui_object* s : {&mpeg_obj, &info_obj, &spectrum_obj}) s->type = GUI_TYPE_SCREEN;
        mpeg_screen_hooks screens{};
        screens.mpeg_screen = &mpeg_obj;
        screens.channel_info_screen = &info_obj;
        screens.focus = [] { return static_cast<const gui_object*>(gui_context.focus); };
        screens.is_full_screen = [](const gui_object* object) {
            return object->type == GUI_TYPE_SCREEN ? 1 : 0;
        };
        mpeg_set_screen_hooks(screens);
        saved_focus = gui_context.focus;
        mpeg_reset(&a);
        channel = {};
        channel.frequency = 474000000;
        channel.kind = CHANNEL_KIND_DIGITAL;
        channel.lock = 1;
    }
    void TearDown() override {
        gui_context.focus = saved_focus;
        mpeg_set_screen_hooks({});
        front_end_tuning_reset();
    }
    int next() { return mpeg_state(&a, &channel, chosen); }

    gui_object mpeg_obj, info_obj, spectrum_obj;
    gui_object* saved_focus = nullptr;
    mpeg_analyser a;
    channel_record channel{};
    int chosen = 0;
};

TEST_F(MpegStateTest, ChannelInfoOnlyCollectsTables) {
    gui_context.focus = &info_obj;
    EXPECT_EQ(next(), 1) << "a new frequency first";
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 6);
    EXPECT_EQ(next(), 6);
    a.psi_complete = 1;
    EXPECT_EQ(next(), 0);
    channel.lock = 0;
    EXPECT_EQ(next(), 9);
    EXPECT_EQ(next(), 1);
}

// After a channel change the record's lock flag may still be the channel before's (a remote
// channel selection copies only the identity), and the demodulator may hold the old carrier until
// the tuner has moved: the thread takes tables only under a lock found after its channel's tuning.
TEST_F(MpegStateTest, TablesWaitForALockFoundUnderTheNewChannelsTuning) {
    auto reads_tables = [](int state) { return state == 6 || state == 7; };
    gui_context.focus = &info_obj;
    front_end_locked(front_end_tuned(channel.frequency));
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 6) << "a lock under the channel's tuning";

    // The channel changes; its lock flag stays 1.
    channel.frequency = 626000000;
    EXPECT_EQ(next(), 5) << "the run ends";
    for (int pass = 0; pass < 5; ++pass) EXPECT_FALSE(reads_tables(next())) << "the old carrier's lock";
    // The tuner moves; the demodulator still reports the lock of the status read before it.
    const uint32_t tuning = front_end_tuned(channel.frequency);
    front_end_locked(tuning - 1);
    for (int pass = 0; pass < 5; ++pass)
        EXPECT_FALSE(reads_tables(next())) << "a lock from before the tuning";
    // Another channel's tuning does not count either.
    front_end_locked(front_end_tuned(482000000));
    EXPECT_FALSE(reads_tables(next()));
    front_end_tuned(channel.frequency);
    // The lock found under the new tuning: the run starts and reads the new multiplex.
    front_end_locked(front_end_tuning_get().tuning);
    int state = next();
    for (int pass = 0; pass < 3 && !reads_tables(state); ++pass) state = next();
    EXPECT_TRUE(reads_tables(state)) << state;

    // A lock lost and found again on the same tuning (a fading carrier) needs no new tuning.
    channel.lock = 0;
    EXPECT_EQ(next(), 9);
    channel.lock = 1;
    state = next();
    for (int pass = 0; pass < 3 && !reads_tables(state); ++pass) state = next();
    EXPECT_TRUE(reads_tables(state)) << state;
}

// A lock lost while the Mpeg screen's run plays keeps the chosen service (by its id) for the runs
// that follow on the same channel; a channel change, leaving the screen or a new choice forget it.
TEST_F(MpegStateTest, ALostLockKeepsTheChoiceUntilTheChannelTheScreenOrTheChoiceChanges) {
    struct event_case {
        const char* event;
        std::function<void()> apply;
        int32_t kept;
    };
    const event_case cases[] = {
        {"the lock comes back", [this] { channel.lock = 1; }, 102},
        {"another channel", [this] { channel.frequency = 482000000; }, -1},
        {"an analog channel", [this] { channel.kind = CHANNEL_KIND_ANALOG; }, -1},
        {"another screen", [this] { gui_context.focus = &spectrum_obj; }, -1},
        {"another service chosen",
         [this] {
             channel.lock = 1;
             chosen = 0;
         },
         -1},
    };
    for (const event_case& c : cases) {
        mpeg_reset(&a);
        channel = {};
        channel.frequency = 474000000;
        channel.kind = CHANNEL_KIND_DIGITAL;
        channel.lock = 1;
        gui_context.focus = &mpeg_obj;
        chosen = 0;
        while (a.state != 7) next();
        a.services.resize(3);
        for (int i = 0; i < 3; ++i) a.services[static_cast<size_t>(i)].service_id = 101 + i;
        chosen = 1;
        EXPECT_EQ(next(), 8);
        a.state = 7;
        channel.lock = 0;
        EXPECT_EQ(next(), 9) << c.event;
        EXPECT_EQ(a.kept_service_id, 102) << c.event;
        c.apply();
        next();
        EXPECT_EQ(a.kept_service_id, c.kept) << c.event;
    }
}

TEST_F(MpegStateTest, PlayingThenTuningOrLeavingTheMpegScreen) {
    gui_context.focus = &mpeg_obj;
    EXPECT_EQ(next(), 1);
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 5) << "the run starts on the second reset";
    EXPECT_EQ(next(), 7);
    a.psi_complete = 1;
    a.player_running = 1;
    EXPECT_EQ(next(), 7);
    chosen = 2;
    EXPECT_EQ(next(), 8) << "another service chosen";
    EXPECT_EQ(a.selected_service, 2);
    a.state = 7;
    channel.frequency = 482000000;
    EXPECT_EQ(next(), 5) << "tuning stops the player and empties the list";
    a.state = 7;
    gui_context.focus = &spectrum_obj;
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 9);
    EXPECT_EQ(next(), 1);
    gui_context.focus = &mpeg_obj;
    channel.kind = CHANNEL_KIND_ANALOG;
    EXPECT_EQ(next(), 1) << "an analog channel stays off";
}

}  // namespace
