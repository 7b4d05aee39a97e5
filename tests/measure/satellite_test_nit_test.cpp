// The Satellite Test screen's job inside one process: two transponders of the scene, a transport
// stream of the test's own carrying a network information table with the satellite's orbital
// position, the MPEG thread's analyser reading it into the shared record while the test holds a
// transponder locked (the bench's feed of the locked carrier's stream is the player's), and the
// screen's message naming the satellite.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/settings_applier.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/plan_record.h"
#include "frontend/lnb.h"
#include "measure/demod_cycle.h"
#include "measure/scan.h"
#include "measure/screen_link.h"
#include "player/mpeg.h"
#include "records/plan_store.h"
#include "tests/player/ts_forge.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

constexpr const char* kSatelliteScene = R"({"satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68.0, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 10744, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "QPSK", "code_rate": "5/6", "level_dbuv": 70.0, "cn_db": 13.0, "mer_db": 12.6}]}})";

std::mutex g_message_lock;
std::string g_message;
unsigned g_colour = 0;

// A stream of a PAT naming the network PID and a NIT whose transport stream carries a satellite
// delivery system descriptor at the orbital position 19.2E (BCD).
forge::bytes nit_stream() {
    const forge::bytes delivery =
        forge::descriptor(0x43, {0x01, 0x13, 0x62, 0x00, 0x01, 0x92, 0x85, 0x02, 0x20, 0x00, 0x03});
    const forge::bytes name = forge::descriptor(0x40, forge::text("ASTRA"));
    std::vector<forge::bytes> packets = forge::packetise(0x00, {forge::pat(1, {{0, 0x10}})});
    for (const auto& p : forge::packetise(0x10, {forge::nit(1, name, delivery)})) packets.push_back(p);
    return forge::join(packets);
}

// The MPEG thread's part: whenever the shared record becomes locked, the analyser reads the stream.
class stream_reader {
  public:
    stream_reader() : thread_([this] { run(); }) {}
    ~stream_reader() {
        stop_ = true;
        thread_.join();
    }

  private:
    void run() {
        const forge::bytes stream = nit_stream();
        bool was_locked = false;
        while (!stop_) {
            bool locked = false;
            {
                // The shared record is written under the GUI mutex.
                const gui_guard hold;
                locked = current_channel.lock == 1;
            }
            if (locked && !was_locked) {
                mpeg_analyser a;
                mpeg_reset(&a);
                a.channel = &current_channel;
                mpeg_process_ts(&a, stream.data(), static_cast<int>(stream.size()));
                mpeg_free_psi(&a);
            }
            was_locked = locked;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pass of the Satellite Test as the spectrum thread runs it: the settings its window calls for,
// then the screen's pass.
void thread_pass() {
    screen_link().settings_for_window(WINDOW_SATELLITE_TEST);
    satellite_test_screen_pass();
}

class SatelliteTestNit : public MeasureTest {
  protected:
    void SetUp() override {
        MeasureTest::SetUp();
        load_scene(kSatelliteScene);
        g_message.clear();
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return int{WINDOW_SATELLITE_TEST}; };
        // The settings applier keeps the test's slots within its plan as each pass begins.
        hooks.settings_for_window = apply_settings_for_window;
        hooks.scan_set_message = [](int, const char* text, unsigned colour) {
            std::lock_guard hold(g_message_lock);
            g_message = text;
            g_colour = colour;
        };
        screen_link_set_hooks(hooks);
        config.band = BAND_SATELLITE;
        install_plan({satellite_channel(11362000, 1, 29700000), satellite_channel(10744000, 1, 29700000)});
        config.pol_filter = POL_FILTER_ALL;
        config.scan_channels = 2;
        config.scan_channel_list[0] = 0;
        config.scan_channel_list[1] = 5;  // past the plan's end: its last channel
        lnb_record.mode = LNB_MODE_AUTO;
        captured_stdout([&] { boot_demodulator(); });
        current_channel = channel_record{};
        current_channel.kind = CHANNEL_KIND_DIGITAL;
        reader_ = std::make_unique<stream_reader>();
    }
    void TearDown() override {
        reader_.reset();
        screen_link_set_hooks({});
        list_screens_left();
        MeasureTest::TearDown();
    }
    std::string message() {
        std::lock_guard hold(g_message_lock);
        return g_message;
    }
    std::unique_ptr<stream_reader> reader_;
};

TEST_F(SatelliteTestNit, TheLockedTransponderNamesItsSatellite) {
    std::string out;
    for (int pass = 0; pass < 20 && message() != "Astra19"; ++pass) out += captured_stdout(thread_pass);
    EXPECT_EQ(message(), "Astra19");
    EXPECT_EQ(g_colour, kSatTestConfirmedColour);
    EXPECT_NE(out.find("Enter sat test 2"), std::string::npos);
    EXPECT_NE(out.find("Posicion Orbital canal: 19.2\n"), std::string::npos);
    EXPECT_EQ(config.scan_channel_list[1], 1) << "the index past the plan's end names its last channel";
    EXPECT_STREQ(current_channel.network_name, "ASTRA");
}

std::atomic<bool> g_stop{false};

// The thread's stop, requested as a demodulator pass begins, ends the pass before it locks (the lock,
// its settling and the wait for the position last seconds, past the stop's join).
TEST_F(SatelliteTestNit, AStopRequestedEndsADemodulatorPassBeforeItLocks) {
    std::string out;
    for (int pass = 0; pass < 20 && out.find("LOCK\n") == std::string::npos; ++pass)
        out += captured_stdout(thread_pass);
    ASSERT_NE(out.find("LOCK\n"), std::string::npos) << "no demodulator pass\n" << out;
    g_stop = false;
    list_job_set_hooks({[] { return g_stop.load(); }});
    g_stop = true;
    const std::string stopped = captured_stdout(thread_pass);
    list_job_set_hooks({});
    EXPECT_EQ(stopped.find("LOCK\n"), std::string::npos) << stopped;
    EXPECT_EQ(stopped.find("Posicion Orbital"), std::string::npos) << stopped;
}

}  // namespace
