// The events thread against the bench board: battery alarms and LEDs, the LNB fault retries on the
// supply model, the USB and VNC switches of the Setup menu, and the thread's passes. Its link watch
// asks for the Ethernet interface, so the test runs in a network namespace of its own.
#include "app/events_thread.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>

#include "app/main_setup.h"
#include "bench/models/fpga.h"
#include "bench/models/lnb.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/events.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "frontend/lnb.h"
#include "gui/gui.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "platform/power_micro.h"
#include "remote/network.h"
#include "tests/support/board_test.h"

using ::testing::HasSubstr;

namespace {

class EventsTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        events_thread_reset();
        battery_reset();
        network_reset();
        channel_instances_reset();
        remote_mode = measure_pause = screen_off = key_wakes_only = 0;
        micro->set_state_byte(0x80 | 0x10);  // full, on the charger
        micro->set_battery_mv(8200);
        micro->set_supply_mv(12000);
        ASSERT_GE(fpga_open(), 0);
        lnb = bench_lnb_get();
        ASSERT_TRUE(lnb);
        lnb_reset_state();
        lnb_record = {};
        config.lnb_type = LNB_TYPE_UNIVERSAL;
        battery_state.external_supply = 0;
    }
    void TearDown() override {
        qv7_events_stop();
        if (setup) main_setup_destroy();
        network_reset();
        events_thread_reset();
        battery_reset();
        remote_mode = measure_pause = screen_off = key_wakes_only = 0;
        fpga_close();
        BoardTest::TearDown();
    }
    std::string passes(int n, void (*step)()) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) step();
        return testing::internal::GetCapturedStdout();
    }
    // Switches the supply to 18 V, as the settings applier does.
    void supply(lnb_supply_mode mode = LNB_MODE_18V) {
        testing::internal::CaptureStdout();
        lnb_record.mode = mode;
        lnb_select_supply(0);
        testing::internal::GetCapturedStdout();
    }
    // One supply check as the thread makes it; the retry lines it printed ("Cortocircuito 0", ...).
    std::string lnb_check() {
        testing::internal::CaptureStdout();
        pthread_mutex_lock(&lnb_mutex);
        lnb_status_skip_clear();  // as the end of the thread's last check leaves it
        lnb_fault_check(1);
        pthread_mutex_unlock(&lnb_mutex);
        const std::string out = testing::internal::GetCapturedStdout();
        static const std::regex retry("^(Cortocircuito|Corriente excesiva) [0-9]+$");
        std::istringstream lines(out);
        std::string retries;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, retry)) retries += line + "\n";
        all_output = out;
        return retries;
    }
    // How often the supply was switched on and off, and its status read, since the last mark.
    struct supply_counts {
        long ons, offs, reads;
    };
    supply_counts counted() const {
        const auto ranges = lnb->range_bytes();
        const auto from = ranges.begin() + static_cast<long>(std::min(marked_ranges, ranges.size()));
        long reads = 0;
        const auto i2c = bench_log_lines("i2c.log");
        const std::string current_request = "1 0x44 W " + hex(SH16_LNB_CURRENT);
        for (size_t i = marked_i2c; i < i2c.size(); ++i) reads += i2c[i].rfind(current_request, 0) == 0;
        return {std::count(from, ranges.end(), SH16_LNB_SUPPLY_ON),
                std::count(from, ranges.end(), SH16_LNB_SUPPLY_OFF), reads};
    }
    void mark() {
        marked_ranges = lnb->range_bytes().size();
        marked_i2c = bench_log_lines("i2c.log").size();
    }
    static std::string hex(uint8_t byte) {
        char text[4];
        snprintf(text, sizeof text, "%02X", byte);
        return text;
    }
    // The passes of the thread so far: each writes the LED pattern to the I/O expander once.
    long led_writes() const {
        const auto i2c = bench_log_lines("i2c.log");
        return std::count_if(i2c.begin(), i2c.end(),
                             [](const std::string& l) { return l.rfind("0 0x3E W 01 ", 0) == 0; });
    }
    // The Setup menu's row of that name, toggled by OK as the user does (under the GUI mutex, as the
    // GUI thread handles keys).
    void toggle(const char* name) {
        const gui_guard hold;
        if (!setup) setup = main_setup_create();
        for (gui_object* row : gui_menu_of(setup)->rows)
            if (std::string(gui_object_shown_name(row)) == name) {
                gui_send_key(row, GUI_KEY_OK);
                return;
            }
        ADD_FAILURE() << "no row " << name;
    }

    std::shared_ptr<bench_lnb> lnb;
    gui_object* setup = nullptr;
    size_t marked_ranges = 0, marked_i2c = 0;
    std::string all_output;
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
        int screen_off, key_wakes_only;
        uint8_t first, second;  // the outputs on two passes, bit 6 and bit 3 left out
    } rows[] = {
        {0x90, 0, 0, 0x12, 0x12},  // full: steady
        {0x89, 0, 0, 0x12, 0x16},  // charging: bit 2 blinks
        {0x04, 0, 0, 0x16, 0x16},  // on battery: steady
        {0x04, 1, 0, 0x06, 0x16},  // dark screen: bit 4 blinks
        {0x04, 0, 1, 0x06, 0x16},  // the next key only lights it: as dark
    };
    for (const auto& r : rows) {
        micro->set_state_byte(r.state);
        screen_off = r.screen_off;
        key_wakes_only = r.key_wakes_only;
        events_record.led_toggle = 0;
        uint8_t seen[2];
        for (auto& s : seen) {
            passes(1, charger_update);
            s = expander->output_port() & 0xB7;
        }
        EXPECT_EQ(seen[0], r.first) << int(r.state) << " dark " << r.screen_off << r.key_wakes_only;
        EXPECT_EQ(seen[1], r.second) << int(r.state) << " dark " << r.screen_off << r.key_wakes_only;
        EXPECT_EQ(expander->output_port() & 0x40, 0x40);
    }
}

TEST_F(EventsTest, ShortCircuitThatClearsOnTheSecondReadRaisesNothing) {
    supply();
    lnb->set_passing_short();
    mark();
    EXPECT_EQ(lnb_check(), "Cortocircuito 0\n") << all_output;
    const supply_counts c = counted();
    EXPECT_EQ(c.reads, 2);
    EXPECT_EQ(c.offs, 1);
    EXPECT_EQ(c.ons, 1);
    EXPECT_EQ(events_record.lnb_short_circuit, 0);
    EXPECT_EQ(events_lnb_active, 1);
    EXPECT_EQ(lnb->output_mv(), 18000) << "the supply is on again";
}

TEST_F(EventsTest, PersistentShortCircuitRaisesTheFlagAndSwitchesTheSupplyOnAgainAtEachCheck) {
    supply();
    lnb->set_short(true);
    mark();
    const std::string four_retries = "Cortocircuito 0\nCortocircuito 1\nCortocircuito 2\nCortocircuito 3\n";
    EXPECT_EQ(lnb_check(), four_retries) << all_output;
    supply_counts c = counted();
    EXPECT_EQ(c.reads, 4);
    EXPECT_EQ(events_record.lnb_short_circuit, 1);
    EXPECT_EQ(c.offs, 5);
    EXPECT_EQ(c.ons, 5) << "the four retries, then once more after the alarm";
    EXPECT_EQ(events_lnb_active, 1);
    // The next check tries the supply again; the alarm stays while the short lasts.
    mark();
    EXPECT_EQ(lnb_check(), four_retries) << all_output;
    c = counted();
    EXPECT_EQ(c.reads, 4);
    EXPECT_EQ(c.ons, 5);
    EXPECT_EQ(events_record.lnb_short_circuit, 1);
    // A read of another status ends the alarm.
    lnb->set_short(false);
    EXPECT_EQ(lnb_check(), "") << all_output;
    EXPECT_EQ(events_record.lnb_short_circuit, 0);
    EXPECT_EQ(lnb->output_mv(), 18000);
}

TEST_F(EventsTest, WhileATonePlaysTheSupplyStaysOffAfterTheShortCircuitAlarm) {
    supply();
    lnb->set_short(true);
    {
        std::lock_guard<std::mutex> sound(sound_mutex);
        sound_state.on = 1;
    }
    mark();
    lnb_check();
    {
        std::lock_guard<std::mutex> sound(sound_mutex);
        sound_state.on = 0;
    }
    const supply_counts c = counted();
    EXPECT_EQ(events_record.lnb_short_circuit, 1);
    EXPECT_EQ(c.offs, 5);
    EXPECT_EQ(c.ons, 4) << "the retries only";
    ASSERT_FALSE(lnb->range_bytes().empty());
    EXPECT_EQ(lnb->range_bytes().back(), SH16_LNB_SUPPLY_OFF);
}

TEST_F(EventsTest, PersistentOverCurrentRaisesTheFlagAndSwitchesOnAgain) {
    supply();
    lnb->set_load_ma(400);  // above the 18-V limit
    mark();
    EXPECT_EQ(lnb_check(),
              "Corriente excesiva 0\nCorriente excesiva 1\nCorriente excesiva 2\nCorriente excesiva 3\n")
        << all_output;
    EXPECT_EQ(events_record.lnb_over_current, 1);
    EXPECT_EQ(counted().ons, 5);
    EXPECT_EQ(lnb->output_mv(), 18000);
    lnb->set_load_ma(150);
    lnb_check();
    EXPECT_EQ(events_record.lnb_over_current, 0);
}

TEST_F(EventsTest, ExternalVoltageLightsTheLnbLedWithTheSupplyOff) {
    supply(LNB_MODE_OFF);
    lnb->set_external_mv(12000);
    lnb_check();
    EXPECT_EQ(events_record.external_voltage, 1);
    EXPECT_EQ(events_lnb_active, 1);
    lnb->set_external_mv(0);
    lnb_check();
    EXPECT_EQ(events_record.external_voltage, 0);
    EXPECT_EQ(events_lnb_active, 0);
}

TEST_F(EventsTest, BusyGuiLockDelaysTheLnbFlagBySecondAtMost) {
    pthread_mutex_t gui = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    // Attach the lock without running passes: start and stop at once.
    testing::internal::CaptureStdout();
    ASSERT_EQ(events_thread_start(&current_channel, &gui, &cond), 0);
    qv7_events_stop();
    testing::internal::GetCapturedStdout();
    supply(LNB_MODE_OFF);
    lnb->set_external_mv(12000);
    pthread_mutex_lock(&gui);  // the GUI thread holds it
    uint64_t start = plat_monotonic_us();
    lnb_check();
    pthread_mutex_unlock(&gui);
    EXPECT_THAT(all_output, HasSubstr("Error al bloquear mutex_events"));
    EXPECT_EQ(events_record.external_voltage, 1);
    EXPECT_NEAR((plat_monotonic_us() - start) / 1000.0, 1000, 20);
}

TEST_F(EventsTest, UsbStorageAndVncFollowTheSetupSwitches) {
    const std::string mass_storage =
        "modprobe g_mass_storage file=" + real("/dev/mmcblk2p3") + " removable=y";
    toggle("USB Storage");
    passes(2, usb_storage_update);
    using lines = std::vector<std::string>;
    EXPECT_EQ(bench_log_lines("stubs.log"), (lines{"usb-rndis.sh stop", mass_storage}));
    // Off again: the network gadget comes back in its place.
    toggle("USB Storage");
    passes(2, usb_storage_update);
    EXPECT_EQ(bench_log_lines("stubs.log"),
              (lines{"usb-rndis.sh stop", mass_storage, "rmmod g_mass_storage", "usb-rndis.sh start"}));

    toggle("VNC server");
    passes(2, vnc_server_update);
    const pid_t vnc = network_state.vnc_pid;
    ASSERT_GT(vnc, 0) << "the server runs";
    EXPECT_EQ(kill(vnc, 0), 0);
    toggle("VNC server");
    passes(2, vnc_server_update);
    EXPECT_EQ(network_state.vnc_pid, -1);
    EXPECT_NE(kill(vnc, 0), 0) << "stopped and reaped";
}

TEST_F(EventsTest, ThreadPassesExportsAndStops) {
    pthread_mutex_t gui = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    remote_mode = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(events_thread_start(&current_channel, &gui, &cond), 0);
    auto passes_from = [&](long from, long count) {
        return wait_until([&] { return led_writes() >= from + count; });
    };
    ASSERT_TRUE(passes_from(0, 1));
    const uint64_t t0 = plat_monotonic_us();
    const long p0 = led_writes();
    // Ten seconds of the thread's own (test) time, however fast the machine runs it.
    ASSERT_TRUE(wait_until([&] { return plat_monotonic_us() - t0 >= 10000000; }));
    const double seconds = (plat_monotonic_us() - t0) / 1e6;
    const long remote_passes = led_writes() - p0;
    // Each pass exports: a state file taken away is written again by the next one.
    ASSERT_FALSE(read_text("/tmp/data").empty());
    std::remove(real("/tmp/data").c_str());
    EXPECT_TRUE(wait_until([&] { return !read_text("/tmp/data").empty(); }));

    // While the measurements pause the battery is still watched; the export waits. The pass under
    // way when the pause comes may still export once.
    flag_set(measure_pause, 1);
    micro->set_state_byte(0x04);
    micro->set_battery_mv(6400);
    ASSERT_TRUE(passes_from(led_writes(), 2));
    std::remove(real("/tmp/data").c_str());
    ASSERT_TRUE(passes_from(led_writes(), 2));
    EXPECT_EQ(read_text("/tmp/data"), "");
    EXPECT_EQ(events_record.empty_battery, 1);

    // The VNC server that the switch started stops with the thread.
    toggle("VNC server");
    ASSERT_TRUE(wait_until([&] {
        for (const auto& line : bench_log_lines("stubs.log"))
            if (line.rfind("fb-vncserver", 0) == 0) return true;
        return false;
    })) << "the server was started";
    qv7_events_stop();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_GE(seconds, 10.0);
    EXPECT_NEAR(remote_passes / seconds, 2.0, 0.2);  // a pass every 500 ms in remote mode
    EXPECT_EQ(events_record.temperature, 450);
    EXPECT_EQ(current_channel.temperature, 450);
    EXPECT_THAT(out, HasSubstr("qv7_events_stop: cancelling thread ...OK"));
    EXPECT_EQ(network_state.vnc_pid, -1);
    EXPECT_FALSE(read_text("/var/lib/QV7.ver").empty());
}

}  // namespace
