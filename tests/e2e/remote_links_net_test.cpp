// Who may command the meter, seen from client machines on its two network links: the USB link's
// computer (usb0) switches service mode on and runs commands through meterlink; a client on the
// Ethernet (eth0) does neither, even one numbered in the USB link's network (what a laptop's
// connection sharing hands out), whatever address of the meter it asks at, its loopback address
// included.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/crc32.h"
#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/support/client_link.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

namespace fs = std::filesystem;

// The remote command line's request: the text and its CRC, most significant byte first.
bytes exec_request(const std::string& text) {
    bytes data(1 + text.size());
    data[0] = CMD_EXEC;
    std::copy(text.begin(), text.end(), data.begin() + 1);
    const uint32_t crc = crc32_mpeg(data.data() + 1, static_cast<long>(text.size()));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(crc >> shift));
    return data;
}

constexpr const char* kUploadPassword = "Upl0ad-s3cret";

class RemoteLinksE2ETest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        // The meter's links as the board has them: the USB gadget's address and its computer, and
        // an Ethernet whose client shares the USB link's numbering (the meter reaches it by a host
        // route) and also has an address of another network.
        usb_ = std::make_unique<client_link>("usb0", "10.42.0.2/24", "10.42.0.1/24");
        lan_ = std::make_unique<client_link>("eth0", "10.42.0.7/32", "10.42.0.9/24");
        ASSERT_TRUE(usb_->up() && lan_->up());
        ASSERT_TRUE(lan_->add_meter_route("10.42.0.9"));
        ASSERT_TRUE(lan_->add_meter_address("192.168.1.50/24"));
        ASSERT_EQ(lan_->run("ip addr add 192.168.1.20/24 dev cable0", nullptr), 0);
        // And it reaches the meter's loopback address over the cable.
        ASSERT_TRUE(lan_->route_to_meter_loopback("10.42.0.7"));
        set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
        // The datalog upload's password, as the meter's provisioning leaves it.
        {
            std::ofstream secret(real(kConfigSecretPath));
            secret << kUploadPassword << "\n";
        }
        fs::permissions(real(kConfigSecretPath), fs::perms::owner_read | fs::perms::owner_write);
        start_qv7();
        ASSERT_TRUE(wait_answering());
    }
    void TearDown() override {
        usb_.reset();
        lan_.reset();
        QV7ProcessTest::TearDown();
    }
    // A connection of the Ethernet's client to the meter at an address.
    std::unique_ptr<raw_client> ethernet_client(const char* meter_address) {
        auto client =
            std::make_unique<raw_client>(lan_->open_socket(SOCK_STREAM), meter_address, monitor_port_get());
        EXPECT_TRUE(client->connected()) << meter_address;
        return client;
    }
    // meterlink run on the USB link's computer against the meter's address there.
    std::string usb_meterlink(const std::string& options) {
        std::string out;
        usb_->run(program_command("meterlink") + " -i 10.42.0.2 " + options, &out);
        return out;
    }
    // meterlink run on the Ethernet's computer against the meter's address there.
    std::string ethernet_meterlink(const std::string& options) {
        std::string out;
        lan_->run(program_command("meterlink") + " -i 10.42.0.7 " + options, &out);
        return out;
    }
    // The meter's identity as the factory data holds it: the six text slots, the MAC and the model.
    std::string identity() {
        const std::string data = read_text("/dev/mtdblock3");
        return read_text("/dev/mtdblock2") + data.substr(kFactoryMacOffset, 6) +
               data.substr(kFactoryRefOffset, 16);
    }
    std::string serial() { return read_text("/dev/mtdblock2").substr(0, 16); }
    int flash_mode() { return static_cast<uint8_t>(read_text("/dev/mtdblock3").at(kFactoryModeOffset)); }
    bool console_has(const std::string& line) {
        return wait_until([&] { return read_text("/tmp/qv7.out").find(line) != std::string::npos; });
    }

    std::unique_ptr<client_link> usb_, lan_;
};

TEST_F(RemoteLinksE2ETest, OnlyTheUsbLinkSwitchesServiceModeOnAndRunsCommands) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    const char* const kMeterAddresses[] = {"10.42.0.7", "10.42.0.2", "192.168.1.50", "127.0.0.1"};
    // From the Ethernet service mode is not switched on, at any address of the meter.
    for (const char* address : kMeterAddresses) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(ethernet_client(address)->refuses({CMD_SETFACTORY, 1}));
        EXPECT_NE(flash_mode(), 1);
        EXPECT_FALSE(fs::exists(real("/etc/default/debug")));
    }
    EXPECT_TRUE(
        console_has("CMD_SETFACTORY 1 refused: the client came in on eth0; only the meter itself (lo) "
                    "or its USB link (usb0) may ask it"));

    // The USB link's computer switches it on and runs a command.
    EXPECT_EQ(usb_meterlink("-I 1 -Y 'touch /tmp/from-usb'"),
              "OK Modo Fabricacion 1\n"
              "Ejecutando comando remoto \"touch /tmp/from-usb\" en QV7 (10.42.0.2): OK\n");
    EXPECT_TRUE(wait_until([&] { return fs::exists(real("/tmp/from-usb")); }));
    EXPECT_EQ(flash_mode(), 1);

    // In service mode the Ethernet's client still runs nothing. A command let through would have run
    // by the time the last request is answered.
    for (const char* address : kMeterAddresses) {
        SCOPED_TRACE(address);
        auto client = ethernet_client(address);
        EXPECT_TRUE(client->refuses(exec_request("touch /tmp/from-ethernet")));
        EXPECT_TRUE(client->refuses(exec_request("touch /tmp/from-ethernet")));
    }
    EXPECT_FALSE(fs::exists(real("/tmp/from-ethernet")));
    EXPECT_TRUE(console_has("CMD_EXEC refused: the client came in on eth0"));

    // Switching service mode off only closes: taken from the Ethernet too.
    EXPECT_EQ(ethernet_client("10.42.0.7")->exchange({CMD_SETFACTORY, 0}), frame({CMD_SETFACTORY + 0x30}));
    EXPECT_EQ(flash_mode(), 0);
    raw_client usb_client(usb_->open_socket(SOCK_STREAM), "10.42.0.2", monitor_port_get());
    EXPECT_TRUE(usb_client.refuses(exec_request("touch /tmp/again")));
    EXPECT_FALSE(fs::exists(real("/tmp/again")));
    EXPECT_EQ(quit_qv7(), 0);
}

// The meter's identity (serial numbers, MAC, model) is rewritten by the USB link's computer, or by
// anyone while service mode is on; the Ethernet's client is refused before and after the USB
// link's client has written it, and again once service mode is off, and meterlink says Error.
TEST_F(RemoteLinksE2ETest, OnlyTheUsbLinkOrServiceModeRewritesTheMetersIdentity) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    const std::string refused_serial = "Configurando número de serie QV7 (10.42.0.7) ... Error\n";
    const std::string original = identity();
    EXPECT_EQ(ethernet_meterlink("-S LAN-1"), refused_serial);
    EXPECT_EQ(ethernet_meterlink("-M LANMODEL"), "Configurando referencia QV7 (10.42.0.7) ... Error\n");
    EXPECT_TRUE(ethernet_client("10.42.0.7")->refuses({CMD_SETMAC, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    EXPECT_TRUE(ethernet_client("127.0.0.1")->refuses({CMD_SETMAC, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    EXPECT_EQ(identity(), original);
    EXPECT_TRUE(console_has("CMD_SETSERIAL refused: the client came in on eth0 and service mode is off"));
    EXPECT_TRUE(console_has("CMD_SETMAC refused: the client came in on eth0 and service mode is off"));

    // The USB link's computer writes it; the Ethernet's client that follows is still refused.
    EXPECT_EQ(usb_meterlink("-S USB-2"), "Configurando número de serie QV7 (10.42.0.2) ... OK\n");
    EXPECT_EQ(serial(), std::string("USB\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(ethernet_meterlink("-S LAN-3"), refused_serial);
    EXPECT_EQ(serial().substr(0, 3), "USB");

    // Service mode switched on from the USB link: the factory's station on the Ethernet writes it.
    EXPECT_EQ(usb_meterlink("-I 1"), "OK Modo Fabricacion 1\n");
    EXPECT_EQ(ethernet_meterlink("-S LAN-4"), "Configurando número de serie QV7 (10.42.0.7) ... OK\n");
    EXPECT_EQ(serial().substr(0, 3), "LAN");
    EXPECT_EQ(ethernet_client("10.42.0.7")->exchange({CMD_SETMAC, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}),
              frame({CMD_SETMAC + 0x30}));
    EXPECT_EQ(read_text("/dev/mtdblock3").substr(0, 6), "\x02\xAA\xBB\xCC\xDD\xEE");

    // Switched off (from the Ethernet: closing is taken from anyone): refused again.
    EXPECT_EQ(ethernet_meterlink("-I 0"), "OK Modo Fabricacion 0\n");
    const std::string after = identity();
    EXPECT_EQ(ethernet_meterlink("-S LAN-5"), refused_serial);
    EXPECT_EQ(identity(), after);
    EXPECT_EQ(quit_qv7(), 0);
}

// The datalog upload's password stays on the meter: no reply to a client on either link carries
// it, a configuration sent back does not change it, and neither the console nor any file the
// meter or the bench writes holds it once the meter has saved its configuration and stopped.
TEST_F(RemoteLinksE2ETest, TheUploadPasswordStaysOutOfRepliesConsoleAndFiles) {
    if (!tcp_ingress_reported()) GTEST_SKIP() << kNoTcpIngress;
    const std::string secret = kUploadPassword;
    auto carries_secret = [&](const bytes& reply) {
        return std::search(reply.begin(), reply.end(), secret.begin(), secret.end()) != reply.end();
    };
    // One client at a time is served: each connection is closed before the next one asks.
    auto usb_client = [&] {
        return std::make_unique<raw_client>(usb_->open_socket(SOCK_STREAM), "10.42.0.2", monitor_port_get());
    };
    const bytes record = usb_client()->exchange({CMD_GETCONFIG});
    ASSERT_GT(record.size(), 900u);
    EXPECT_FALSE(carries_secret(record));
    {
        auto lan_client = ethernet_client("10.42.0.7");
        EXPECT_EQ(lan_client->exchange({CMD_GETCONFIG}), record);
        // The record sent back whole, as a client that edits the configuration does.
        bytes set{CMD_SETCONFIG};
        set.insert(set.end(), record.begin() + 4, record.end() - 1);
        EXPECT_EQ(lan_client->exchange(set), frame({CMD_SETCONFIG + 0x30}));
    }
    const bytes again = usb_client()->exchange({CMD_GETCONFIG});
    EXPECT_EQ(again.size(), record.size());
    EXPECT_FALSE(carries_secret(again));
    EXPECT_EQ(usb_meterlink("-I 1"), "OK Modo Fabricacion 1\n");
    EXPECT_EQ(usb_meterlink("-I 0"), "OK Modo Fabricacion 0\n");
    EXPECT_EQ(quit_qv7(), 0);

    const fs::path secret_file = fs::weakly_canonical(real(kConfigSecretPath));
    int files = 0;
    for (const auto& entry :
         fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file() || fs::weakly_canonical(entry.path()) == secret_file) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0);
    EXPECT_TRUE(fs::exists(real("/tmp/qv7.out")));
}

}  // namespace
