// The events thread: battery alarms and LEDs, the LNB fault retries, the USB and VNC switches,
// and the thread's pass against the bench board.
#include "core/events.h"

#include <gmock/gmock.h>

#include <chrono>
#include <deque>
#include <thread>

#include "core/battery.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "tests/support/board_test.h"

using ::testing::HasSubstr;

namespace {

// A scripted LNB supply.
struct fake_lnb {
    std::deque<int> statuses;  // one a read; the last one repeats
    int reads = 0, offs = 0, restores = 0, changed = 0;
    int supply_on = 1;
};
fake_lnb g_lnb;
std::atomic<int> g_exports{0}, g_refreshes{0}, g_net_starts{0}, g_vnc_starts{0}, g_vnc_stops{0};
std::atomic<int> g_usb_switch{0}, g_vnc_switch{0}, g_remote{0}, g_pause{0}, g_dark{0};
std::atomic<int> g_passes{0};  // passes of the thread (its link watch runs at the start of each)

events_hooks fake_hooks() {
    events_hooks h{};
    h.network_link_watch = [] { ++g_passes; };
    h.lnb_read_status = [](int) {
        ++g_lnb.reads;
        int s = g_lnb.statuses.empty() ? 0 : g_lnb.statuses.front();
        if (g_lnb.statuses.size() > 1) g_lnb.statuses.pop_front();
        return s;
    };
    h.lnb_supply_off = [] { ++g_lnb.offs; };
    h.lnb_supply_restore = [](int) { ++g_lnb.restores; };
    h.lnb_supply_on = [] { return g_lnb.supply_on; };
    h.spectrum_lnb_changed = [] { ++g_lnb.changed; };
    h.web_export = [](channel_record*) { ++g_exports; };
    h.usb_storage_switch = [] { return g_usb_switch.load(); };
    h.vnc_switch = [] { return g_vnc_switch.load(); };
    h.usb_network_start = [] { ++g_net_starts; };
    h.vnc_server_start = [] { ++g_vnc_starts; };
    h.vnc_server_stop = [] { ++g_vnc_stops; };
    h.request_refresh = [] { ++g_refreshes; };
    h.remote_mode = [] { return g_remote.load(); };
    h.measure_pause = [] { return g_pause.load(); };
    h.screen_dark = [] { return g_dark.load(); };
    return h;
}

class EventsTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        events_reset();
        battery_reset();
        g_lnb = {};
        for (auto* c : {&g_exports, &g_refreshes, &g_net_starts, &g_vnc_starts, &g_vnc_stops, &g_usb_switch,
                        &g_vnc_switch, &g_remote, &g_pause, &g_dark, &g_passes})
            *c = 0;
        events_set_hooks(fake_hooks());
        micro->set_state_byte(0x80 | 0x10);  // full, on the charger
        micro->set_battery_mv(8200);
        micro->set_supply_mv(12000);
    }
    void TearDown() override {
        qv7_events_stop();
        events_reset();
        battery_reset();
        BoardTest::TearDown();
    }
    std::string passes(int n, void (*step)()) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) step();
        return testing::internal::GetCapturedStdout();
    }
    std::string lnb_check() {
        testing::internal::CaptureStdout();
        lnb_fault_check(1);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(EventsTest, WrongSupplyIsRaisedOnTheFourthPassInARow) {
    micro->set_supply_mv(9000);
    std::string out = passes(3, charger_update);
    EXPECT_EQ(events_record.wrong_supply, 0);
    EXPECT_THAT(out, ::testing::Not(HasSubstr("Detectada")));
    out = passes(1, charger_update);
    EXPECT_EQ(events_record.wrong_supply, 1);
    EXPECT_THAT(out, HasSubstr("Detectada alimentacion incorrecta"));
    micro->set_supply_mv(12000);
    passes(1, charger_update);
    EXPECT_EQ(events_record.wrong_supply, 0);
    EXPECT_EQ(events_record.wrong_supply_count, 0);
}

TEST_F(EventsTest, EmptyAndLowBatteryFlags) {
    micro->set_state_byte(0x04);  // on the battery
    micro->set_battery_mv(6400);
    passes(1, charger_update);
    EXPECT_EQ(events_record.empty_battery, 1);
    micro->set_battery_mv(6850);
    battery_state.level = 10;
    passes(1, charger_update);
    EXPECT_EQ(events_record.empty_battery, 0);
    EXPECT_EQ(events_record.low_battery, 1);
    events_record.low_battery = 2;  // the supervisor showed it
    passes(3, charger_update);
    EXPECT_EQ(events_record.low_battery, 2);  // once only
    micro->set_state_byte(0x89);              // charging: the warning may come again
    micro->set_battery_mv(7000);
    passes(1, charger_update);
    EXPECT_EQ(events_record.low_battery, 0);
}

TEST_F(EventsTest, LedsBlinkWhileChargingAndWhileTheScreenIsDark) {
    struct row {
        uint8_t state;
        int dark;
        uint8_t first, second;  // the outputs on two passes, bit 6 and bit 3 left out
    } rows[] = {
        {0x90, 0, 0x12, 0x12},  // full: steady
        {0x89, 0, 0x12, 0x16},  // charging: bit 2 blinks
        {0x04, 0, 0x16, 0x16},  // on battery: steady
        {0x04, 1, 0x06, 0x16},  // dark screen: bit 4 blinks
    };
    for (const auto& r : rows) {
        micro->set_state_byte(r.state);
        g_dark = r.dark;
        events_record.led_toggle = 0;
        uint8_t seen[2];
        for (auto& s : seen) {
            passes(1, charger_update);
            s = expander->output_port() & 0xB7;
        }
        EXPECT_EQ(seen[0], r.first) << int(r.state) << " dark " << r.dark;
        EXPECT_EQ(seen[1], r.second) << int(r.state) << " dark " << r.dark;
        EXPECT_EQ(expander->output_port() & 0x40, 0x40);
    }
}

TEST_F(EventsTest, ShortCircuitThatClearsOnTheSecondReadRaisesNothing) {
    g_lnb.statuses = {1, 0};
    std::string out = lnb_check();
    EXPECT_EQ(out, "Cortocircuito 0\n");
    EXPECT_EQ(g_lnb.reads, 2);
    EXPECT_EQ(g_lnb.restores, 1);
    EXPECT_EQ(events_record.lnb_short_circuit, 0);
    EXPECT_EQ(events_lnb_active, 1);
}

TEST_F(EventsTest, PersistentShortCircuitRaisesTheFlagAndSwitchesTheSupplyOnAgainAtEachCheck) {
    g_lnb.statuses = {1};
    std::string out = lnb_check();
    EXPECT_EQ(out, "Cortocircuito 0\nCortocircuito 1\nCortocircuito 2\nCortocircuito 3\n");
    EXPECT_EQ(g_lnb.reads, 4);
    EXPECT_EQ(events_record.lnb_short_circuit, 1);
    EXPECT_EQ(g_lnb.offs, 5);
    EXPECT_EQ(g_lnb.restores, 5) << "the four retries, then once more after the alarm";
    EXPECT_EQ(events_lnb_active, 1);
    // The next check tries the supply again; the alarm stays while the short lasts.
    out = lnb_check();
    EXPECT_EQ(out, "Cortocircuito 0\nCortocircuito 1\nCortocircuito 2\nCortocircuito 3\n");
    EXPECT_EQ(g_lnb.reads, 8);
    EXPECT_EQ(g_lnb.restores, 10);
    EXPECT_EQ(events_record.lnb_short_circuit, 1);
    // While a tone is being played the supply stays off after the alarm.
    {
        std::lock_guard<std::mutex> sound(sound_mutex);
        sound_state.on = 1;
    }
    lnb_check();
    EXPECT_EQ(g_lnb.restores, 14);
    {
        std::lock_guard<std::mutex> sound(sound_mutex);
        sound_state.on = 0;
    }
    // A read of another status ends the alarm.
    g_lnb.statuses = {0};
    lnb_check();
    EXPECT_EQ(events_record.lnb_short_circuit, 0);
}

TEST_F(EventsTest, PersistentOverCurrentRaisesTheFlagAndSwitchesOnAgain) {
    g_lnb.statuses = {2};
    std::string out = lnb_check();
    EXPECT_EQ(out,
              "Corriente excesiva 0\nCorriente excesiva 1\nCorriente excesiva 2\nCorriente excesiva 3\n");
    EXPECT_EQ(events_record.lnb_over_current, 1);
    EXPECT_EQ(g_lnb.restores, 5);
    g_lnb.statuses = {0};
    lnb_check();
    EXPECT_EQ(events_record.lnb_over_current, 0);
}

TEST_F(EventsTest, ExternalVoltageLightsTheLnbLedWithTheSupplyOff) {
    g_lnb.supply_on = 0;
    g_lnb.statuses = {3};
    lnb_check();
    EXPECT_EQ(events_record.external_voltage, 1);
    EXPECT_EQ(events_lnb_active, 1);
    g_lnb.statuses = {0};
    lnb_check();
    EXPECT_EQ(events_record.external_voltage, 0);
    EXPECT_EQ(events_lnb_active, 0);
}

TEST_F(EventsTest, BusyGuiLockDelaysTheLnbFlagBySecondAtMost) {
    pthread_mutex_t gui = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    // Attach the lock without running passes: start and stop at once.
    ASSERT_EQ(events_thread_start(&current_channel, &gui, &cond), 0);
    testing::internal::CaptureStdout();
    qv7_events_stop();
    testing::internal::GetCapturedStdout();
    pthread_mutex_lock(&gui);  // the GUI thread holds it
    g_lnb.statuses = {3};
    uint64_t start = plat_monotonic_us();
    std::string out = lnb_check();
    pthread_mutex_unlock(&gui);
    EXPECT_THAT(out, HasSubstr("Error al bloquear mutex_events"));
    EXPECT_EQ(events_record.external_voltage, 1);
    EXPECT_NEAR((plat_monotonic_us() - start) / 1000.0, 1000, 20);
}

TEST_F(EventsTest, UsbStorageAndVncFollowTheirSwitches) {
    g_usb_switch = 1;
    usb_storage_update();
    usb_storage_update();
    auto stubs = bench_log_lines("stubs.log");
    ASSERT_EQ(stubs.size(), 1u);
    EXPECT_EQ(stubs[0], "modprobe g_mass_storage file=" + real("/dev/mmcblk2p3") + " removable=y");
    g_usb_switch = 0;
    usb_storage_update();
    EXPECT_EQ(g_net_starts, 1);
    g_vnc_switch = 1;
    vnc_server_update();
    vnc_server_update();
    g_vnc_switch = 0;
    vnc_server_update();
    EXPECT_EQ(g_vnc_starts, 1);
    EXPECT_EQ(g_vnc_stops, 1);
}

TEST_F(EventsTest, ThreadWatchesExportsAndStops) {
    pthread_mutex_t gui = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    g_remote = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(events_thread_start(&current_channel, &gui, &cond), 0);
    // Each wait is for passes of the thread; the thread's own time is the test clock.
    auto passes_from = [](int from, int count) {
        return wait_until([=] { return g_passes >= from + count; });
    };
    ASSERT_TRUE(passes_from(0, 1));
    uint64_t t0 = plat_monotonic_us();
    int e0 = g_exports;
    // Ten seconds of the thread's own (test) time, however fast the machine runs it.
    ASSERT_TRUE(wait_until([&] { return plat_monotonic_us() - t0 >= 10000000; }));
    double seconds = (plat_monotonic_us() - t0) / 1e6;
    int exports = g_exports - e0;
    // While the measurements pause the battery is still watched; the export waits. The pass under
    // way when the pause comes may still export once.
    g_pause = 1;
    micro->set_state_byte(0x04);
    micro->set_battery_mv(6400);
    ASSERT_TRUE(passes_from(g_passes, 2));
    int paused_exports = g_exports;
    ASSERT_TRUE(passes_from(g_passes, 2));
    qv7_events_stop();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(seconds, 10.0);
    EXPECT_NEAR(exports / seconds, 2.0, 0.2);  // a pass every 500 ms in remote mode
    EXPECT_EQ(g_exports, paused_exports);
    EXPECT_EQ(events_record.empty_battery, 1);
    EXPECT_EQ(events_record.temperature, 450);
    EXPECT_EQ(current_channel.temperature, 450);
    EXPECT_THAT(out, HasSubstr("qv7_events_stop: cancelling thread ...OK"));
    EXPECT_GE(g_vnc_stops, 1);
    EXPECT_FALSE(read_text("/var/lib/QV7.ver").empty());
}

}  // namespace
