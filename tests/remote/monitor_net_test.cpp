// The remote-control service over real sockets: framing, the reading rules, the command table's
// replies, the exit requests and the discovery.
#include "remote/monitor.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/crc32.h"
#include "core/factory.h"
#include "core/serial.h"
#include "core/threads.h"
#include "frontend/lnb.h"
#include "platform/platform.h"
#include "records/plan_store.h"
#include "remote/cmd_system.h"
#include "remote/monitor_link.h"
#include "remote/network.h"
#include "tests/remote/monitor_client.h"
#include "tests/support/bench_root.h"
#include "tests/support/client_link.h"

namespace {

constexpr int kPort = 1111;

monitor_identity test_identity() {
    monitor_identity id{};
    memcpy(id.serial, "QV7-0012345", 11);
    const uint8_t mac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    memcpy(id.mac, mac, 6);
    strcpy(id.version, "1.31.00006");
    memcpy(id.model, "QV7ARIA-T2S2", 12);
    id.factory_mode = 1;
    return id;
}

void test_identity_source(monitor_identity* id) {
    *id = test_identity();
}

class MonitorTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        hooks_.identity = test_identity_source;
        pthread_mutex_init(&mutex_, nullptr);
        pthread_cond_init(&cond_, nullptr);
        ASSERT_EQ(start_test_monitor(hooks_, &mutex_, &cond_), 1);
    }
    void TearDown() override {
        qv7_monitor_stop();
        BenchRootTest::TearDown();
    }
    void with_hooks(const monitor_hooks& hooks) {
        qv7_monitor_stop();
        hooks_ = hooks;
        if (!hooks_.identity) hooks_.identity = test_identity_source;
        ASSERT_EQ(start_test_monitor(hooks_, &mutex_, &cond_), 1);
    }
    // The monitor started anew over the bench's plans, terrestrial, with the first channel of the
    // first plan current in the given record.
    void with_plans(channel_record& channel) {
        ASSERT_GT(plans_load_dir("/usr/share/plans", &channel), 0);
        qv7_monitor_stop();
        monitor_set_hooks(hooks_);
        monitor_start(&channel, &mutex_, &cond_);
        ASSERT_TRUE(wait_until([] { return monitor_ready() == 1; }));
        config_defaults(&config);
        config.band = BAND_TERRESTRIAL;
        plan_set_current(0);
        channel_set_current(0);
    }

    monitor_hooks hooks_{};
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
};

bytes with_crc(const std::string& text) {
    bytes data(1 + text.size());
    data[0] = 0x51;
    std::copy(text.begin(), text.end(), data.begin() + 1);
    uint32_t crc = crc32_mpeg(data.data() + 1, static_cast<long>(text.size()));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(crc >> shift));
    return data;
}

struct exchange_case {
    const char* what;
    bytes request;  // payload
    bytes reply;    // whole reply frame; empty: no reply at all
};

TEST_F(MonitorTest, AnswersEveryCodeOfTheTableByteForByte) {
    bytes update_version{0x99};
    update_version.resize(16, 0);
    const exchange_case cases[] = {
        {"code without handler 0x40", {0x40}, frame({0x71})},
        {"code 0x00", {0x00}, frame({0x31})},
        {"code 0xCF wraps to 0x00", {0xCF}, frame({0x00})},
        {"code 0xFF wraps to 0x30", {0xFF}, frame({0x30})},
        {"CMD_GETADCSAT", {0x06}, frame({0x36, 0x00})},
        {"CMD_SETFI 1094", {0x09, 0x46, 0x04}, frame({0x39})},
        {"CMD_SETFI 1070", {0x09, 0x2E, 0x04}, frame({0x39})},
        {"CMD_SETFI 1095 refused", {0x09, 0x47, 0x04}, {}},
        {"CMD_SETFI 1069 refused", {0x09, 0x2D, 0x04}, {}},
        {"CMD_SETPREAMP", {0x0b, 0x01}, frame({0x3b})},
        {"CMD_GETVCAG", {0x19}, frame({0x49, 0x00})},
        {"0x29", {0x29, 0x07}, frame({0x59})},
        {"0x2a", {0x2a, 0x07}, frame({0x5a})},
        {"0x65", {0x65}, frame({0x95, 0x00, 0x00})},
        {"0x66", {0x66, 0x01, 0x02}, frame({0x96})},
        {"0x68", {0x68}, frame({0x98, 0x01})},
        {"CMD_GETUPDATEVERSION", {0x69}, frame(update_version)},
        {"wrong length: CMD_GETADCSAT with data", {0x06, 0x00}, {}},
        {"wrong length: CMD_SETPREAMP without data", {0x0b}, {}},
        {"wrong length: 0x66 with one byte", {0x66, 0x01}, {}},
        {"CMD_EXEC shorter than 5 bytes", {0x51, 0x01, 0x02, 0x03, 0x04}, {}},
        {"CMD_EXEC with a bad check value", {0x51, 'l', 's', 0x43, 0xC9, 0x67, 0xD3}, {}},
        {"without hook: CMD_RESETSW", {0x1d}, frame({0x4e})},
        {"without hook: CMD_UPDATE", {0x26}, frame({0x57})},
        {"wrong length: CMD_UPDATE with data", {0x26, 0x00}, {}},
        {"wrong length: CMD_DELETELOGS with data", {0x28, 0x00}, {}},
        {"wrong length: CMD_GETLNB with data", {0x36, 0x00}, {}},
        {"without hook: CMD_POWEROFF", {0x17}, frame({0x48})},
        {"without hook: CMD_SETREMOTE", {0x0f, 0x01}, frame({0x40})},
    };
    raw_client client(kPort);
    ASSERT_TRUE(client.connected());
    for (const exchange_case& c : cases) {
        if (c.reply.empty())
            EXPECT_TRUE(client.refuses(c.request)) << c.what;
        else
            EXPECT_EQ(client.exchange(c.request), c.reply) << c.what;
    }
    // The connection survived every refusal.
    EXPECT_EQ(client.exchange({0x40}), frame({0x71}));
}

TEST_F(MonitorTest, SkipsGarbageAndIgnoresAFrameWithAWrongEndByte) {
    raw_client client(kPort);
    client.send({'x', 'y', 0x00, 0x63});
    EXPECT_EQ(client.exchange({0x68}), frame({0x98, 0x01}));
    EXPECT_TRUE(client.unanswered({'3', 0x01, 0x00, 0x68, 'x'}));
}

TEST_F(MonitorTest, DropsTheConnectionOnAZeroOrOversizeLengthAndServesTheNextClient) {
    const bytes headers[] = {{'3', 0x00, 0x00}, {'3', 0x05, 0x10}};  // L = 0; L = 4101
    for (const bytes& header : headers) {
        raw_client client(kPort);
        bytes data = header;
        data.resize(data.size() + 4200, 0x11);
        client.send(data);
        EXPECT_TRUE(client.closed_within(kEventWaitMs));
        raw_client next(kPort);
        EXPECT_EQ(next.exchange({0x68}), frame({0x98, 0x01}));
    }
}

TEST_F(MonitorTest, AFrameOfTheWholeBufferIsServed) {
    raw_client client(kPort);
    bytes payload(MONITOR_REQUEST_SIZE, 0x00);
    payload[0] = 0x40;
    EXPECT_EQ(client.exchange(payload), frame({0x71}));
}

TEST_F(MonitorTest, ASilentClientIsDroppedAfterFourSecondsAndTheWaitingOneServed) {
    raw_client silent(kPort);
    auto start = std::chrono::steady_clock::now();
    silent.send({'3', 0x01});  // half a frame, then nothing
    // With a backlog of 0 this connection may wait for a SYN retry of the kernel.
    raw_client waiting(kPort);
    waiting.send(frame({0x68}));
    EXPECT_TRUE(silent.closed_within(6000));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 3.9);
    EXPECT_EQ(waiting.receive(), frame({0x98, 0x01}));
}

TEST_F(MonitorTest, QuitIsAcknowledgedThenRaisesTheStopFlagAndTheClientIsStillServed) {
    int stop = 0;
    monitor_hooks hooks{};
    hooks.stop_flag = &stop;
    with_hooks(hooks);
    raw_client client(kPort);
    EXPECT_EQ(client.exchange({0x08, 0x01, 0x02}), frame({0x38}));
    EXPECT_EQ(eventually(stop, 1), 1);
    EXPECT_EQ(client.exchange({0x68}), frame({0x98, 0x01}));
}

// The supervisor's flags that the exit requests and remote mode raise, attached as the hooks.
struct exit_flags {
    int stop = 0, restart = 0, power_off = 0, remote_mode = 0, update = 0, pending = 0;
    monitor_hooks hooks() {
        monitor_hooks h{};
        h.stop_flag = &stop;
        h.restart_request = &restart;
        h.power_off_request = &power_off;
        h.remote_mode = &remote_mode;
        h.update_request = &update;
        h.power_off_pending = &pending;
        return h;
    }
};

TEST_F(MonitorTest, ExitRequestsAndRemoteModeRaiseTheirFlags) {
    exit_flags flags;
    with_hooks(flags.hooks());
    auto& [stop, restart, power_off, remote_mode, update, pending] = flags;
    raw_client client(kPort);
    EXPECT_EQ(client.exchange({0x0f, 0xFF}), frame({0x3f}));
    EXPECT_EQ(eventually(remote_mode, 255), 255);
    EXPECT_EQ(client.exchange({0x1d}), frame({0x4d}));
    EXPECT_EQ(eventually(restart, 1), 1);
    EXPECT_EQ(client.exchange({0x17}), frame({0x47}));
    EXPECT_EQ(eventually(power_off, 1), 1);
    EXPECT_EQ(client.exchange({0x26}), frame({0x56}));
    EXPECT_EQ(eventually(update, 1), 1);
    EXPECT_EQ(stop, 0);
}

// On its way off the meter takes no request that would restart it, change its zone or end it
// otherwise; the power-off itself and the other requests are served.
TEST_F(MonitorTest, OnItsWayOffTheMeterRefusesRestartsZoneChangesUpdatesAndQuits) {
    exit_flags flags;
    flags.pending = 1;
    with_hooks(flags.hooks());
    auto& [stop, restart, power_off, remote_mode, update, pending] = flags;
    raw_client client(kPort);
    for (const bytes& request : {bytes{0x1d}, bytes{0x2d, 1}, bytes{0x26}, bytes{0x08}})
        EXPECT_TRUE(client.refuses(request)) << int(request[0]);
    EXPECT_EQ(client.exchange({0x17}), frame({0x47}));
    EXPECT_EQ(eventually(power_off, 1), 1);
    EXPECT_EQ(restart + update + stop, 0);
    EXPECT_EQ(read_text("/dev/mtdblock3").at(17), '\xFF') << "the zone byte is not written";
    __atomic_store_n(&pending, 0, __ATOMIC_RELEASE);
    EXPECT_EQ(client.exchange({0x1d}), frame({0x4d}));
    EXPECT_EQ(eventually(restart, 1), 1);
}

bytes settime_request(uint64_t seconds) {
    bytes request{0x50};
    for (int i = 0; i < 8; ++i) request.push_back(static_cast<uint8_t>(seconds >> (8 * i)));
    return request;
}

// Past 2038 (the end of a 32-bit time_t, which the board's system had) and past 2106 (of 32
// unsigned bits), to within what settimeofday takes (up to about 2232).
TEST_F(MonitorTest, SetTimeSetsTheProgramClockWithAllSixtyFourBits) {
    static int rtc_writes = 0;
    monitor_hooks hooks{};
    hooks.rtc_write = [] { ++rtc_writes; };
    with_hooks(hooks);
    raw_client client(kPort);
    const uint64_t cases[] = {2147483648ull, 4294967296ull, 7258118400ull};
    for (const uint64_t wanted : cases) {
        rtc_writes = 0;
        EXPECT_EQ(client.exchange(settime_request(wanted)), frame({0x80})) << wanted;
        timeval now{};
        plat_wall_time(&now);
        EXPECT_NEAR(static_cast<double>(now.tv_sec), static_cast<double>(wanted), 5) << wanted;
        auto lines = bench_log_lines("clock.log");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "set " + std::to_string(wanted));
        EXPECT_EQ(rtc_writes, 1) << wanted;
    }
}

// A time the clock cannot hold is refused as settimeofday refuses it: past what time_t holds (which
// a cast would have turned into a time before 1970, or on a 32-bit time_t into one in 2035), or
// past what the clock counts in nanoseconds. The program's clock stays and the RTC is written from
// the unchanged clock.
TEST_F(MonitorTest, SetTimeNearTheSixtyFourBitLimitLeavesTheClock) {
    static int rtc_writes = 0;
    monitor_hooks hooks{};
    hooks.rtc_write = [] { ++rtc_writes; };
    with_hooks(hooks);
    raw_client client(kPort);
    const uint64_t cases[] = {UINT64_MAX, uint64_t{1} << 63, uint64_t{INT64_MAX},
                              uint64_t{INT64_MAX} / 1000000 + 1, uint64_t{INT64_MAX} / 1000000000};
    for (const uint64_t wanted : cases) {
        rtc_writes = 0;
        timeval before{}, after{};
        plat_wall_time(&before);
        testing::internal::CaptureStderr();
        const bytes reply = client.exchange(settime_request(wanted));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply, frame({0x80})) << wanted;
        EXPECT_NE(said.find("settimeofday: Invalid argument"), std::string::npos) << wanted << ": " << said;
        plat_wall_time(&after);
        EXPECT_NEAR(static_cast<double>(after.tv_sec), static_cast<double>(before.tv_sec), 5) << wanted;
        EXPECT_EQ(rtc_writes, 1) << wanted;
    }
}

// The clients of the meter's links: the meter itself (lo, from whichever of its addresses), the
// computer on its USB link (usb0), and clients on the Ethernet, one numbered as the USB link's
// computer is (the meter reaches it by a host route), one asking at the USB link's address, one of
// another network, one that reaches the meter's loopback address over the cable. Made inside the test's
// network namespace; the links go with the object.
struct client_case {
    const char* who;
    std::function<std::unique_ptr<raw_client>()> connect;
    bool at_meter;
};
class meter_links {
  public:
    meter_links()
        : usb_(USB_NET_DEVICE, "10.42.0.2/24", "10.42.0.1/24"),
          lan_(ETH_DEVICE, "10.42.0.7/32", "10.42.0.9/24") {}
    // True once every link and address is there.
    bool up() {
        return usb_.up() && lan_.up() && lan_.add_meter_route("10.42.0.9") &&
               lan_.add_meter_address("192.168.1.50/24") &&
               lan_.run("ip addr add 192.168.1.20/24 dev cable0", nullptr) == 0 &&
               loopback_address_added("192.0.2.7") && lan_.route_to_meter_loopback("10.42.0.7");
    }
    std::vector<client_case> clients() {
        auto on = [](const client_link& link, const char* address) {
            return [&link, address] {
                return std::make_unique<raw_client>(link.open_socket(SOCK_STREAM), address, kPort);
            };
        };
        return {
            {"the meter itself", [] { return std::make_unique<raw_client>(kPort); }, true},
            {"the meter itself from another of its addresses",
             [] { return std::make_unique<raw_client>(kPort, "192.0.2.7"); }, true},
            {"the computer on the USB link", on(usb_, "10.42.0.2"), true},
            {"an Ethernet client numbered as the USB link's computer", on(lan_, "10.42.0.7"), false},
            {"an Ethernet client at the USB link's address", on(lan_, "10.42.0.2"), false},
            {"an Ethernet client of another network", on(lan_, "192.168.1.50"), false},
            {"an Ethernet client at the meter's loopback address", on(lan_, "127.0.0.1"), false},
        };
    }

  private:
    client_link usb_, lan_;
};

// The remote command line and the switch into service mode go by the link a client came in on: the
// meter itself and the computer on its USB link have the meter in hand; a client on the Ethernet
// never has, whatever its address or the meter's address it asks at.
TEST_F(MonitorTest, ExecAndServiceModeOnlyFromTheMeterItselfOrItsUsbLink) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    namespace fs = std::filesystem;
    meter_links links;
    ASSERT_TRUE(links.up());
    for (const client_case& c : links.clients()) {
        SCOPED_TRACE(c.who);
        ASSERT_EQ(set_debug_mode(0), 1);
        auto client = c.connect();
        ASSERT_TRUE(client->connected());
        EXPECT_TRUE(client->refuses(with_crc("touch /tmp/remote-ran"))) << "service mode is off";
        if (c.at_meter) {
            EXPECT_EQ(client->exchange({0x33, 1}), frame({0x63}));
            EXPECT_TRUE(fs::exists(real("/etc/default/debug")));
        } else {
            EXPECT_TRUE(client->refuses({0x33, 1}));
            EXPECT_FALSE(fs::exists(real("/etc/default/debug")));
            ASSERT_EQ(set_debug_mode(1), 1);  // switched on at the meter: still not for this client
        }
        if (c.at_meter) {
            EXPECT_EQ(client->exchange(with_crc("touch /tmp/remote-ran")), frame({0x81}));
            EXPECT_TRUE(wait_until([&] { return fs::exists(real("/tmp/remote-ran")); }));
        } else {
            EXPECT_TRUE(client->refuses(with_crc("touch /tmp/remote-ran")));
            // A command let through would have run by the time a second request is answered.
            EXPECT_TRUE(client->refuses(with_crc("touch /tmp/remote-ran")));
            EXPECT_FALSE(fs::exists(real("/tmp/remote-ran")));
        }
        // Anyone may close the gate.
        EXPECT_EQ(client->exchange({0x33, 0}), frame({0x63}));
        EXPECT_FALSE(fs::exists(real("/etc/default/debug")));
        EXPECT_EQ(flag_get(factory_mode), 0);
        fs::remove(real("/tmp/remote-ran"));
    }
}

// The meter's identity in the factory data (serial numbers, board identifiers, MAC, model
// reference) is rewritten by a client with the meter in hand, or by any client while service mode,
// which only such a client switches on, is on; a refused write leaves the flash as it was and gets
// no reply.
TEST_F(MonitorTest, FactoryDataIsWrittenFromTheMeterItselfOrItsUsbLinkOrInServiceMode) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    meter_links links;
    ASSERT_TRUE(links.up());
    auto set_text = [](uint8_t kind, const std::string& text) {
        bytes request{0x13, kind};
        request.insert(request.end(), text.begin(), text.end());
        request.resize(18, 0);
        return request;
    };
    // Each write carries a value of its own (n), so that a write let through changes the flash.
    struct write_case {
        const char* what;
        std::function<bytes(uint8_t n)> request;
    };
    const write_case writes[] = {
        {"the serial number", [&](uint8_t n) { return set_text(0, "QV7-" + std::to_string(n)); }},
        {"the pre-assembly serial", [&](uint8_t n) { return set_text(6, "PRE-" + std::to_string(n)); }},
        {"a board identifier", [&](uint8_t n) { return set_text(1, "BASE-" + std::to_string(n)); }},
        {"the MAC as a factory text",
         [&](uint8_t n) { return set_text(4, std::string("\x02\x11\x22\x33\x44") + char(n)); }},
        {"the model reference", [&](uint8_t n) { return set_text(8, "QV7MODEL" + std::to_string(n)); }},
        {"the MAC", [](uint8_t n) { return bytes{0x15, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, n}; }},
    };
    auto flash = [&] { return read_text(kFactoryIdentityPath) + read_text(kFactoryDataPath); };
    uint8_t n = 0;
    for (const client_case& c : links.clients()) {
        for (const bool service_mode : {false, true}) {
            for (const write_case& w : writes) {
                SCOPED_TRACE(std::string(c.who) + ", " + w.what + (service_mode ? ", service mode" : ""));
                ASSERT_EQ(set_debug_mode(service_mode ? 1 : 0), 1);
                const bytes request = w.request(++n);
                const std::string before = flash();
                auto client = c.connect();
                ASSERT_TRUE(client->connected());
                if (c.at_meter || service_mode) {
                    EXPECT_EQ(client->exchange(request), frame({static_cast<uint8_t>(request[0] + 0x30)}));
                    EXPECT_NE(flash(), before);
                } else {
                    EXPECT_TRUE(client->refuses(request));
                    EXPECT_EQ(flash(), before);
                }
            }
        }
    }
    ASSERT_EQ(set_debug_mode(0), 1);
}

TEST_F(MonitorTest, ExecRunsOneCommandOfItsOwnUnderTheRoot) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    namespace fs = std::filesystem;
    ASSERT_EQ(set_debug_mode(1), 1);
    raw_client client(kPort);
    const fs::path own_folder = fs::current_path() / "remote-relative";
    EXPECT_EQ(client.exchange(with_crc("touch /tmp/remote-ran remote-relative")), frame({0x81}));
    EXPECT_TRUE(wait_until([&] { return fs::exists(real("/remote-relative")); }));
    EXPECT_TRUE(fs::exists(real("/tmp/remote-ran")));
    EXPECT_FALSE(fs::exists(own_folder)) << "a relative name left the bench root";
    // Too long for the command line, or needing a shell: refused, nothing runs.
    EXPECT_TRUE(client.refuses(with_crc("touch /tmp/a" + std::string(250, 'x'))));
    EXPECT_TRUE(client.refuses(with_crc("touch /tmp/b | cat")));
    EXPECT_FALSE(fs::exists(real("/tmp/b")));
    EXPECT_EQ(client.exchange({0x33, 0}), frame({0x63}));
    EXPECT_TRUE(client.refuses(with_crc("touch /tmp/again")));
}

TEST(MonitorLinkTest, ALinkIsKnownByItsInterfaceName) {
    struct link_case {
        const char* interface;
        monitor_link link;
    };
    const link_case cases[] = {
        {"lo", monitor_link::loopback},   {"usb0", monitor_link::usb},     {"eth0", monitor_link::other},
        {"usb1", monitor_link::other},    {"usb0.5", monitor_link::other}, {"", monitor_link::unknown},
        {nullptr, monitor_link::unknown},
    };
    for (const link_case& c : cases)
        EXPECT_EQ(monitor_link_of(c.interface), c.link) << (c.interface ? c.interface : "(none)");
}

// ---- discovery -------------------------------------------------------------------------------------

class udp_peer {
  public:
    udp_peer() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    ~udp_peer() { close(fd_); }
    bytes ask(const bytes& datagram, const char* to = "127.0.0.1") {
        sockaddr_in addr = loopback(kPort);
        inet_pton(AF_INET, to, &addr.sin_addr);
        sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 300) != 1) return {};
        uint8_t buffer[512];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? bytes(buffer, buffer + n) : bytes{};
    }

  private:
    int fd_;
};

bytes expected_identity_frame() {
    bytes payload(54, 0);
    memcpy(payload.data(), "QV7-0012345", 11);
    const uint8_t mac[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    memcpy(payload.data() + 16, mac, 6);
    memcpy(payload.data() + 22, "1.31.00006", 10);
    memcpy(payload.data() + 37, "QV7ARIA-T2S2", 12);
    payload[53] = 1;
    return frame(payload);
}

TEST_F(MonitorTest, DiscoveryAnswersTheQueriesThatNameThisMeter) {
    bytes by_mac{'@', 0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    bytes other_mac{'@', 0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x50};
    bytes by_serial{'A'};
    by_serial.resize(17, 0);
    memcpy(by_serial.data() + 1, "QV7-0012345", 11);
    bytes other_serial = by_serial;
    other_serial[5] = '9';
    bytes long_query(47, 0);  // a 51-byte datagram
    long_query[0] = 0x40;
    const struct {
        const char* what;
        bytes datagram;
        bool answered;
    } cases[] = {
        {"every meter", frame({}), true},
        {"by MAC", frame(by_mac), true},
        {"by serial", frame(by_serial), true},
        {"another MAC", frame(other_mac), false},
        {"another serial", frame(other_serial), false},
        {"51 bytes", frame(long_query), false},
        {"length disagrees", {'3', 0x01, 0x00, 'c'}, false},
        {"wrong end byte", {'3', 0x00, 0x00, 'x'}, false},
    };
    udp_peer peer;
    for (const auto& c : cases)
        EXPECT_EQ(peer.ask(c.datagram), c.answered ? expected_identity_frame() : bytes{}) << c.what;
    EXPECT_EQ(peer.ask(frame({}), "255.255.255.255"), expected_identity_frame()) << "broadcast";
}

}  // namespace

namespace {

// ---- configuration, factory data, versions, zone ---------------------------------------------------

bytes payload_of(const bytes& reply_frame) {
    return reply_frame.size() < 4 ? bytes{} : bytes(reply_frame.begin() + 3, reply_frame.end() - 1);
}

TEST_F(MonitorTest, ConfigurationIsReadAndReplacedWholeOrNotAtAll) {
    config_defaults(&config);
    raw_client client(kPort);
    bytes reply = payload_of(client.exchange({0x63}));
    ASSERT_GT(reply.size(), 1u);
    EXPECT_EQ(reply[0], 0x93);
    bytes image(reply.begin() + 1, reply.end());
    config_record read_back{};
    ASSERT_EQ(deserialize_config(image.data(), image.size(), &read_back), static_cast<int>(image.size()));
    EXPECT_EQ(read_back.span, config.span);

    config_record wanted = config;
    wanted.span = 5;
    wanted.units = UNITS_DBM;
    uint8_t buffer[kConfigFileMax];
    int size = serialize_config(&wanted, buffer);
    bytes good{0x64};
    good.insert(good.end(), buffer, buffer + size);
    bytes truncated(good.begin(), good.end() - 10);
    bytes damaged = good;
    damaged[damaged.size() - 3] ^= 0xFF;

    const config_record before = config;
    EXPECT_TRUE(client.refuses(truncated));
    EXPECT_TRUE(client.refuses(damaged));
    EXPECT_EQ(memcmp(&before, &config, sizeof config), 0) << "a refused record changes nothing";
    EXPECT_EQ(client.exchange(good), frame({0x94}));
    EXPECT_EQ(config.span, 5);
    EXPECT_EQ(config.units, UNITS_DBM);
}

TEST_F(MonitorTest, ANewConfigurationMakesTheWantedChannelCurrent) {
    channel_record channel{};
    ASSERT_NO_FATAL_FAILURE(with_plans(channel));
    ASSERT_EQ(channel.id, 0);

    config_record wanted = config;
    wanted.ter_frequency = channel.frequency;  // no frequency follow-up
    wanted.ter_channel = 5;
    wanted.mode = MODE_FREQUENCY;
    uint8_t buffer[kConfigFileMax];
    int size = serialize_config(&wanted, buffer);
    bytes request{0x64};
    request.insert(request.end(), buffer, buffer + size);
    raw_client client(kPort);
    EXPECT_EQ(client.exchange(request), frame({0x94}));
    EXPECT_EQ(channel.id, 5);
    EXPECT_EQ(config.ter_channel, 5);
    EXPECT_EQ(code_value(config.mode), 0) << "channel mode";
}

TEST_F(MonitorTest, ChannelAndPlanSelectionsWaitForTheGuiMutex) {
    channel_record channel{};
    ASSERT_NO_FATAL_FAILURE(with_plans(channel));
    raw_client client(kPort);
    const struct {
        bytes request;
        bool (*selected)(const channel_record& channel);
    } cases[] = {
        {{0x0d, 7}, [](const channel_record& c) { return c.id == 7 && config.mode == MODE_CHANNEL; }},
        {{0x0e, 1}, [](const channel_record& c) { return c.id == 0 && config.plan == 1; }},
    };
    for (const auto& c : cases) {
        // While the GUI thread holds the mutex (a settings pass, a tuning step) nothing changes.
        config.mode = MODE_FREQUENCY;
        pthread_mutex_lock(&mutex_);
        client.send(frame(c.request));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(c.selected(channel)) << int(c.request[0]);
        pthread_mutex_unlock(&mutex_);
        EXPECT_EQ(client.receive(), frame({static_cast<uint8_t>(c.request[0] + 0x30)}));
        EXPECT_TRUE(c.selected(channel)) << int(c.request[0]);
    }
}

TEST_F(MonitorTest, FieldSettersStoreValuesInRangeAndAcknowledgeEveryValue) {
    config_defaults(&config);
    config.band = BAND_SATELLITE;
    const struct {
        bytes request;
        size_t field;  // the offset of an int field
        int32_t expected;
    } cases[] = {
        {{0x25, 3}, offsetof(config_record, span), 3},
        {{0x25, 9}, offsetof(config_record, span), 3},
        {{0x25, 8}, offsetof(config_record, span), 8},
        {{0x56, 2}, offsetof(config_record, bw), 2},
        {{0x62, 3}, offsetof(config_record, units), 0},
        {{0x1b, 2}, offsetof(config_record, admode), 2},
        {{0x55, 7}, offsetof(config_record, spect_reflev), 7},
        {{0x55, 8}, offsetof(config_record, spect_reflev), 7},
        {{0x57, 0x6C, 0x6B}, offsetof(config_record, sr), 10},
        {{0x57, 0x6C, 0x6B}, offsetof(config_record, sr_manual), 27500},
        {{0x57, 0, 0}, offsetof(config_record, sr), 0},
        {{0x61, 0x52}, offsetof(config_record, autosuspend), 2},
        {{0x61, 0x52}, offsetof(config_record, autopoweroff), 5},
    };
    config.units = UNITS_DBUV;
    raw_client client(kPort);
    for (const auto& c : cases) {
        EXPECT_EQ(client.exchange(c.request), frame({static_cast<uint8_t>(c.request[0] + 0x30)}));
        EXPECT_EQ(config_int_field(config, c.field), c.expected)
            << "code " << int(c.request[0]) << " value " << int(c.request[1]);
    }
}

TEST_F(MonitorTest, VersionsAndFactoryData) {
    service_mode_where_no_ingress_is_told(real(kDebugMarkerPath));
    bytes program{0x53, '1', '.', '3', '1', '.', '0', '0', '0', '0', '6'};
    program.resize(16, 0);
    bytes zeros{0x53};
    zeros.resize(16, 0);
    raw_client client(kPort);
    EXPECT_EQ(client.exchange({0x23}), frame(program));
    EXPECT_EQ(client.exchange({0x23, 0}), frame(program));
    EXPECT_EQ(client.exchange({0x23, 7}), frame(zeros));
    EXPECT_TRUE(client.refuses({0x23, 0, 0}));

    EXPECT_EQ(client.exchange({0x15, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}), frame({0x45}));
    EXPECT_EQ(client.exchange({0x16}), frame({0x46, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));

    bytes set_serial{0x13, 0};
    const char* text = "QV7-42";
    set_serial.insert(set_serial.end(), text, text + 6);
    set_serial.resize(18, 0);
    EXPECT_EQ(client.exchange(set_serial), frame({0x43}));
    bytes serial = payload_of(client.exchange({0x14, 0}));
    ASSERT_EQ(serial.size(), 17u);
    EXPECT_EQ(std::string(serial.begin() + 1, serial.begin() + 4), "QV7");

    EXPECT_EQ(client.exchange({0x2e}), frame({0x5e, 0x00})) << "an unset zone reads 0";
    EXPECT_EQ(client.exchange({0x2d, 7}), frame({0x5e})) << "no restart hook: no handler";

    // A write that does not reach the flash is not acknowledged: the client must not take it as made.
    std::filesystem::remove(real(kFactoryDataPath));
    EXPECT_TRUE(client.refuses({0x15, 0x02, 0x11, 0x22, 0x33, 0x44, 0x66}));
    std::filesystem::remove(real(kFactoryIdentityPath));
    EXPECT_TRUE(client.refuses(set_serial));
}

TEST_F(MonitorTest, ZoneChangeStoresTheChannelInUseAndSwapsZonePlansAndConfigurationWhole) {
    int restart = 0;
    monitor_hooks hooks{};
    hooks.restart_request = &restart;
    // What the meter has in use goes into the new configuration.
    hooks.store_last_channel = [](config_record* record) {
        record->ter_channel = 42;
        snprintf(record->ter_plan_name, sizeof record->ter_plan_name, "%s", "InUse");
    };
    with_hooks(hooks);
    config_defaults(&config);
    raw_client client(kPort);
    EXPECT_EQ(client.exchange({0x2d, 7}), frame({0x5d}));
    EXPECT_EQ(restart, 0) << "zone 7 changes nothing";
    EXPECT_EQ(client.exchange({0x2d, 2}), frame({0x5d}));
    EXPECT_EQ(client.exchange({0x2e}), frame({0x5e, 0x02}));
    EXPECT_EQ(eventually(restart, 1), 1);
    EXPECT_EQ(config.ter_channel, 42);
    config_record saved{};
    const std::string image = read_text("/etc/QV7/config");
    ASSERT_GT(deserialize_config(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &saved), 0);
    EXPECT_EQ(saved.ter_channel, 42);
    EXPECT_STREQ(saved.ter_plan_name, "InUse");
    // The plans of zone 2 are the ones installed, and nothing of the swap is left.
    EXPECT_TRUE(std::filesystem::exists(real("/usr/share/plans/W007-Nilesat7.dat")));
    EXPECT_FALSE(std::filesystem::exists(real("/usr/share/.qv7-staging")));
}

// ---- datalogs and the LNB supply -----------------------------------------------------------------

TEST_F(MonitorTest, DeleteLogsEmptiesTheDatalogFolderWithItsSubfoldersAndKeepsIt) {
    namespace fs = std::filesystem;
    for (const char* file :
         {"/media/data/logs/ILOG_1.log", "/media/data/logs/files", "/media/data/logs/auto/x"}) {
        fs::create_directories(fs::path(real(file)).parent_path());
        std::ofstream(real(file)) << "data";
    }
    raw_client client(kPort);
    EXPECT_EQ(client.exchange({0x28}), frame({0x58}));
    ASSERT_TRUE(fs::is_directory(real("/media/data/logs")));
    EXPECT_TRUE(fs::is_empty(real("/media/data/logs")));
    // The data partition was made writable for the deletion and read-only again.
    const auto mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_EQ(mounts.front(), "mount /dev/mmcblk2p3 /media/data vfat rw 0");
    EXPECT_EQ(mounts.back(), "remount /media/data ro 0");
}

TEST_F(MonitorTest, GetLnbAnswersTheSupplyRecord) {
    pthread_mutex_lock(&lnb_mutex);
    lnb_record = lnb_state{};
    lnb_record.mode = LNB_MODE_18V_TONE;
    lnb_record.set_voltage = 180;
    lnb_record.tone = 1;
    lnb_record.measured_voltage = 18340;
    lnb_record.measured_current = 125;
    const lnb_state sent = lnb_record;
    pthread_mutex_unlock(&lnb_mutex);
    uint8_t record[32];
    const int size = serialize_lnb(&sent, record);
    bytes expected{0x66};
    expected.insert(expected.end(), record, record + size);
    raw_client client(kPort);
    const bytes reply = payload_of(client.exchange({0x36}));
    ASSERT_EQ(reply, expected);
    lnb_state read_back{};
    ASSERT_EQ(deserialize_lnb(reply.data() + 1, reply.size() - 1, &read_back), size);
    EXPECT_EQ(read_back.set_voltage, 180);
    EXPECT_EQ(read_back.tone, 1);
    EXPECT_EQ(read_back.measured_voltage, 18340);
    EXPECT_EQ(read_back.measured_current, 125);
}

}  // namespace
