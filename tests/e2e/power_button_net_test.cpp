// The power button above every remote request: held past its 2 s while a client keeps asking for a
// restart and for zone changes (and writes the factory data), the meter switches off; no request
// restarts it or changes its zone from the moment the shutdown window opens, and the writes it
// takes are whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "bench/seam/bench.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/serial.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/support/client_link.h"
#include "tests/support/client_link.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

class PowerButtonE2ETest : public QV7ProcessTest {
  protected:
    bool console_has(const std::string& text, int ms = kEventWaitMs) {
        return wait_until([&] { return read_text("/tmp/qv7.out").find(text) != std::string::npos; }, ms);
    }
    void power(const char* move) {
        std::string reply;
        ASSERT_EQ(bench_control_request(root_, std::string("power ") + move, &reply), 0) << reply;
    }
};

// What the client got while the button was held.
struct answers {
    int restarts_taken = 0, zones_taken = 0, writes_taken = 0, asked = 0;
};

// 1 when the meter acknowledges the request, 0 when it refuses it (the reply to a probe sent after
// it comes first), -1 when the connection ends first (the meter is going off).
int taken(raw_client& meter, const bytes& request) {
    meter.send(frame(request));
    bytes got = meter.exchange(raw_client::kProbe);
    const bytes probe_reply = frame(raw_client::kProbeReply);
    if (got == probe_reply) return 0;
    // The acknowledgement, then the probe's reply (in the same read, or in one of its own).
    const bytes ack = frame({static_cast<uint8_t>(request[0] + 0x30)});
    if (got.size() < ack.size() || !std::equal(ack.begin(), ack.end(), got.begin())) return -1;
    got.erase(got.begin(), got.begin() + static_cast<long>(ack.size()));
    if (got.empty()) got = meter.receive();
    return got == probe_reply ? 1 : -1;
}

TEST_F(PowerButtonE2ETest, HeldPastTwoSecondsItSwitchesTheMeterOffWhateverTheRemoteSideAsks) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    start_qv7();
    ASSERT_TRUE(wait_answering());
    service_mode_where_no_ingress_is_told(real(kDebugMarkerPath));

    power("press");
    // As the shutdown window opens the client begins; it goes on until 1.4 s after the power-off
    // was chosen (about 3.5 s after the press), when the button is let go.
    ASSERT_TRUE(console_has("Reset shutdown timer\n"));
    std::atomic<bool> held{true};
    answers got;
    std::thread client([&] {
        raw_client meter(monitor_port_get());
        const bytes serial = [] {
            bytes data{CMD_SETSERIAL, 1};
            for (char c : std::string("MB-7")) data.push_back(static_cast<uint8_t>(c));
            data.resize(18, 0);
            return data;
        }();
        for (uint8_t zone = 1; held; zone = zone % 3 + 1) {
            const int restart = taken(meter, {CMD_RESETSW});
            const int zone_change = taken(meter, {CMD_SETZONE, zone});
            const int write = taken(meter, serial);
            if (restart < 0 || zone_change < 0 || write < 0) break;
            got.restarts_taken += restart;
            got.zones_taken += zone_change;
            got.writes_taken += write;
            ++got.asked;
        }
    });
    const bool chosen = console_has("Esperando a que suelte el botón");
    const auto chosen_at = std::chrono::steady_clock::now();
    // The user holds the button on: the test's own part of the scene, not a wait for the meter.
    while (std::chrono::steady_clock::now() - chosen_at < std::chrono::milliseconds(1400) && chosen)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    power("release");
    held = false;
    client.join();

    EXPECT_TRUE(chosen);
    EXPECT_EQ(wait_exit(kEventWaitMs / 1000), kBenchPowerOffStatus) << "the meter is off";
    const std::string console = read_text("/tmp/qv7.out");
    EXPECT_EQ(console.find("Reiniciando aplicación"), std::string::npos);
    EXPECT_GT(got.asked, 3);
    EXPECT_EQ(got.restarts_taken, 0);
    EXPECT_EQ(got.zones_taken, 0);
    EXPECT_EQ(got.writes_taken, got.asked) << "requests that only write are served";
    EXPECT_NE(console.find("CMD_RESETSW refused: the meter is switching off"), std::string::npos);
    EXPECT_NE(console.find("CMD_SETZONE refused: the meter is switching off"), std::string::npos);
    // The zone stays, its configuration is whole and the factory text was written whole.
    EXPECT_EQ(static_cast<uint8_t>(read_text("/dev/mtdblock3").at(kFactoryZoneOffset)), 0);
    const std::string stored = read_text("/etc/QV7/config");
    config_record record{};
    EXPECT_GE(deserialize_config(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &record), 0);
    EXPECT_EQ(record.lang, LANG_ENGLISH);
    EXPECT_EQ(read_text("/dev/mtdblock2").substr(64, 3), std::string("MB\0", 3));
    EXPECT_EQ(static_cast<uint8_t>(read_text("/dev/mtdblock2").at(80)), 7);
}

}  // namespace
