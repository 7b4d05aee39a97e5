// Network links: the link watch and its default-route moves, the PHY status reads, the USB network
// gadget and the VNC server through the device programs' stubs. The interfaces and routes are the
// bench model's; nothing reaches the host's.
#include "remote/network.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "bench/models/net_links.h"
#include "bench/seam/bench.h"
#include "core/config.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace fs = std::filesystem;

namespace {

class NetworkTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        network_reset();
        net_ = bench_device_get<bench_net_links>(kBenchNetDevice);
        ASSERT_TRUE(net_);
    }
    void TearDown() override {
        network_reset();
        BenchRootTest::TearDown();
    }
    std::vector<std::string> routes() {
        std::vector<std::string> out;
        for (const auto& r : net_->routes())
            out.push_back(r.gateway + " dev " + r.device + " metric " + std::to_string(r.metric));
        return out;
    }
    std::shared_ptr<bench_net_links> net_;
};

}  // namespace

// Unplugged while up: a default route through the gadget's far end; plugged again: that route goes.
TEST_F(NetworkTest, LinkWatchMovesTheDefaultRoute) {
    testing::internal::CaptureStdout();
    qv7_network_init();
    EXPECT_EQ(network_state.eth_link, 1);
    EXPECT_TRUE(routes().empty()) << "the first check changes no route";

    EXPECT_EQ(network_link_watch(), 1) << "no change";
    EXPECT_EQ(bench_control_dispatch("link down").substr(0, 2), "ok") << "the cable, as qv7-bench pulls it";
    EXPECT_EQ(network_link_watch(), 1);
    EXPECT_EQ(network_state.eth_link, 0);
    EXPECT_EQ(network_state.eth_link_shown, 0);
    EXPECT_EQ(routes(), std::vector<std::string>{"10.42.0.1 dev usb0 metric 0"});
    EXPECT_EQ(network_link_watch(), 0) << "still down: nothing";
    EXPECT_EQ(routes().size(), 1u);

    bench_control_dispatch("link up");
    EXPECT_EQ(network_link_watch(), 1);
    EXPECT_TRUE(routes().empty());
    EXPECT_EQ(
        bench_log_lines("network.log"),
        (std::vector<std::string>{"route add 10.42.0.1 dev usb0 metric 0", "route del - dev usb0 metric 0"}));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "qv7_network_init: Link ETH0 status 1\nLink ETH0 status 0\nLink ETH0 status 1\n");
}

// The two status reads: equal, different, no PHY (all ones twice must not read as link up), a
// failed read; a failed check while up counts as link down.
TEST_F(NetworkTest, PhyStatusReads) {
    struct {
        std::vector<int> reads;
        int result;
        const char* printed;
    } cases[] = {
        {{0x782D, 0x782D}, 1, ""},
        {{0x7829, 0x7829}, 0, ""},
        {{0x0004, 0x0004}, 1, "BMSR  0x4\n"},
        {{0x782D, 0x7829}, -1, "Warning: BMSR 0x782D != BMSR2 0x7829\n"},
        {{0xFFFF, 0xFFFF}, -1, "Warning: BMSR2 0xFFFF\n"},
        {{0x782D, -1}, -1, "Warning: BMSR 0x782D != BMSR2 0xFFFFFFFF\n"},
        {{-1}, -1, ""},
    };
    for (auto& c : cases) {
        net_->script_bmsr(c.reads);
        testing::internal::CaptureStdout();
        EXPECT_EQ(net_link_check("eth0"), c.result) << c.reads[0];
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.reads[0];
    }
    network_state.eth_link = 1;
    net_->script_bmsr({0x782D, 0x7829});
    testing::internal::CaptureStdout();
    EXPECT_EQ(network_link_watch(), 1) << "the route call's result";
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(network_state.eth_link, 0);
    EXPECT_EQ(routes(), std::vector<std::string>{"10.42.0.1 dev usb0 metric 0"});
    // A failed check while down: nothing.
    net_->set_phy_absent(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(network_link_watch(), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(routes().size(), 1u);
}

// A down interface is set up before the PHY is read.
TEST_F(NetworkTest, DownInterfaceIsSetUp) {
    EXPECT_EQ(if_down("eth0"), 1);
    EXPECT_FALSE(net_->is_up("eth0"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(net_link_check("eth0"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Device is currently down..setting up\n");
    EXPECT_TRUE(net_->is_up("eth0"));
    EXPECT_EQ(net_link_check("wlan9"), -1);
}

TEST_F(NetworkTest, AddressesAndRoutes) {
    char text[16];
    EXPECT_EQ(get_ip("usb0", text), 0);
    EXPECT_STREQ(text, "0.0.0.0");
    testing::internal::CaptureStdout();
    EXPECT_EQ(set_ip("usb0", "10.42.0.2"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_ip("usb0", text), 1);
    EXPECT_STREQ(text, "10.42.0.2");
    EXPECT_EQ(set_ip("usb0", "10.42.0.999"), -1) << "not an address";
    EXPECT_EQ(route_del_gw("usb0"), -1) << "no route to delete";
    EXPECT_EQ(route_add_default("usb0", "10.42.0.1"), 0);
    EXPECT_EQ(route_add_default("usb0", "10.42.0.1"), 0) << "replaces the old default";
    EXPECT_EQ(routes(), std::vector<std::string>{"10.42.0.1 dev - metric 0"});
}

// The gadget switch runs the device programs in order; without the script, the module itself.
TEST_F(NetworkTest, UsbNetworkGadget) {
    testing::internal::CaptureStdout();
    usb_network_start();
    usb_network_stop();
    fs::remove(real("/etc/init.d/usb-rndis.sh"));
    usb_network_start();
    usb_network_stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bench_log_lines("stubs.log"),
              (std::vector<std::string>{"rmmod g_mass_storage", "usb-rndis.sh start", "usb-rndis.sh stop",
                                        "rmmod g_mass_storage", "modprobe g_ether", "rmmod g_ether"}));
    EXPECT_EQ(net_->address("usb0"), "10.42.0.2");
    EXPECT_FALSE(net_->is_up("usb0"));
    EXPECT_EQ(routes(), std::vector<std::string>{"10.42.0.1 dev - metric 0"});
}

// The VNC server runs from its start to its stop, which ends and reaps it; a stop without a server
// does nothing.
TEST_F(NetworkTest, VncServerStartAndStop) {
    vnc_server_stop();
    EXPECT_EQ(network_state.vnc_pid, -1);
    // A server that stays until it is told to end, and says what it was started with: its own name
    // as argv[0], the framebuffer, and no environment at all.
    std::filesystem::copy_file(test_program("spawn_recorder"), real("/usr/local/bin/fb-vncserver"),
                               std::filesystem::copy_options::overwrite_existing);
    vnc_server_start();
    pid_t pid = network_state.vnc_pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return bench_log_lines("spawned.args").size() >= 3; }));
    EXPECT_EQ(kill(pid, 0), 0) << "running";
    vnc_server_stop();
    EXPECT_EQ(network_state.vnc_pid, -1);
    EXPECT_NE(kill(pid, 0), 0) << "ended and reaped";
    const std::vector<std::string> started{"argv fb-vncserver", "argv -f", "argv " + real("/dev/fb0")};
    EXPECT_EQ(bench_log_lines("spawned.args"), started);
}

// Netmask, hardware address, host routes, VLANs and the PHY's control register, all on the bench's
// interfaces.
TEST_F(NetworkTest, FurtherInterfaceOperations) {
    char text[16];
    std::string console = captured_stdout([&] {
        EXPECT_EQ(get_netmask("usb0", text), 0);
        EXPECT_STREQ(text, "255.255.255.0") << "unset";
        EXPECT_EQ(set_netmask("usb0", "255.255.255.000"), 0);
        EXPECT_EQ(get_netmask("usb0", text), 1);
        EXPECT_STREQ(text, "255.255.255.0");
        EXPECT_EQ(set_netmask("usb0", "255.255.256.0"), -1);
        uint8_t mac[6] = {};
        EXPECT_EQ(get_mac("eth0", mac), 1);
        EXPECT_EQ(mac[5], 0x5E);
        EXPECT_EQ(route_add_host("192.168.7.9", "eth0"), 1);
        EXPECT_EQ(route_del_host("192.168.7.9", "eth0"), 1);
        EXPECT_EQ(route_del_host("192.168.7.9", "eth0"), -1) << "gone";
        EXPECT_EQ(vlan_add("eth0", 5), 1);
        EXPECT_EQ(vlan_add("eth0", 5), -1) << "there already";
        EXPECT_EQ(vlan_del("eth0.5"), 1);
        EXPECT_EQ(phy_power_down("eth0", 1), 0);
        EXPECT_EQ(net_->bmcr(), 0x1800);
        EXPECT_EQ(phy_restart_autoneg("eth0"), 0);
        EXPECT_EQ(net_->bmcr(), 0x1200);
        EXPECT_EQ(net_get_link("eth0"), 1);
        net_->set_link(false);
        EXPECT_EQ(net_get_link("eth0"), 0);
    });
    EXPECT_NE(console.find("Link of eth0: up\nLink of eth0: down\n"), std::string::npos) << console;
    EXPECT_EQ(
        bench_log_lines("network.log"),
        (std::vector<std::string>{"netmask usb0 255.255.255.0", "route add host 192.168.7.9 dev eth0",
                                  "route del host 192.168.7.9 dev eth0",
                                  "route del host 192.168.7.9 dev eth0", "vlan add eth0.5", "vlan del eth0.5",
                                  "mii write eth0 0 0x1800", "mii write eth0 0 0x1200"}));
}

// The static set-up from the configuration's padded texts (which must not read as octal), the
// gateway and name server read back, and the settings written back padded.
TEST_F(NetworkTest, StaticSetupFromTheConfiguration) {
    config_record record{};
    record.ip_mode = 0;
    snprintf(record.ip_address, sizeof record.ip_address, "010.042.000.002");
    snprintf(record.gateway, sizeof record.gateway, "010.042.000.001");
    snprintf(record.dns, sizeof record.dns, "008.008.004.004");
    snprintf(record.netmask, sizeof record.netmask, "255.255.255.000");
    std::string console = captured_stdout([&] { EXPECT_EQ(network_setup_usb0(&record), 1); });
    EXPECT_EQ(net_->address("usb0"), "10.42.0.2");
    EXPECT_EQ(net_->netmask("usb0"), "255.255.255.0");
    EXPECT_EQ(routes(), std::vector<std::string>{"10.42.0.1 dev - metric 0"});
    EXPECT_EQ(read_text("/etc/resolv.conf"), "nameserver 8.8.4.4\n");

    // The default route is bound to no device: bind one to read it back through the table.
    route_add_gw("usb0", "10.42.0.1");
    char text[16];
    EXPECT_EQ(route_get_gateway("usb0", text), 1);
    EXPECT_STREQ(text, "10.42.0.1");
    EXPECT_EQ(route_get_gateway("eth0", text), 0);
    EXPECT_STREQ(text, "0.0.0.0");
    EXPECT_EQ(resolv_first_nameserver(text), 1);
    EXPECT_STREQ(text, "8.8.4.4");

    config_record back{};
    network_read_settings(&back);
    EXPECT_STREQ(back.ip_address, "010.042.000.002");
    EXPECT_STREQ(back.gateway, "010.042.000.001");
    EXPECT_STREQ(back.dns, "008.008.004.004");
    EXPECT_STREQ(back.netmask, "255.255.255.000");

    // A name server setting that is no address never reaches the file.
    captured_stdout([&] { EXPECT_EQ(resolv_write_nameserver("8.8.8.8\nnameserver 6.6.6.6"), -1); });
    EXPECT_EQ(read_text("/etc/resolv.conf"), "nameserver 8.8.4.4\n");
    EXPECT_EQ(dotted_plain("1.2.3"), "");
    EXPECT_EQ(dotted_plain("1.2.3.4 x"), "");
    EXPECT_EQ(dotted_plain("001.002.003.004"), "1.2.3.4");
}

// DHCP through dhcpcd (the bench's stub): its lease is read on exit status 1; other statuses and a
// disabled DHCP change nothing.
TEST_F(NetworkTest, DhcpRequestAndLease) {
    fs::create_directories(real("/tmp/dhcpc"));
    std::ofstream(real("/tmp/dhcpc/dhcpcd-usb0.info"))
        << "IPADDR=10.42.0.77\nNETMASK=255.255.0.0\nBROADCAST=10.42.255.255\nGATEWAY=10.42.0.1\n"
           "DOMAIN=example.test\nDNS=10.42.0.1,10.42.0.3\nLEASETIME=86400\nRENEWALTIME=43200\n"
           "REBINDTIME=75600\nbroken line\nOTHER=1\n";
    fs::create_directories(real("/var/lib/bench/exit"));
    dhcp_options options;
    std::ofstream(real("/var/lib/bench/exit/dhcpcd")) << "0\n";
    EXPECT_EQ(dhcp_request("usb0", &options), -1);
    EXPECT_TRUE(options.ipaddr.empty());
    std::ofstream(real("/var/lib/bench/exit/dhcpcd")) << "1\n";
    EXPECT_EQ(dhcp_request("usb0", &options), 1);
    EXPECT_EQ(options.ipaddr, "10.42.0.77");
    EXPECT_EQ(options.netmask, "255.255.0.0");
    EXPECT_EQ(options.dns, "10.42.0.1,10.42.0.3");
    EXPECT_EQ(options.domain, "example.test");
    EXPECT_EQ(options.lease_time, 86400);
    EXPECT_EQ(options.rebind_time, 75600);
    network_dhcp_enable(false);
    std::string console = captured_stdout([&] { EXPECT_EQ(dhcp_request("usb0", &options), 0); });
    network_dhcp_enable(true);
    EXPECT_EQ(console, "Warning: DHCP disable\n");
    EXPECT_EQ(bench_log_lines("stubs.log"),
              (std::vector<std::string>{"dhcpcd -t 6 usb0", "dhcpcd -t 6 usb0"}));
    EXPECT_EQ(dhcp_parse_options("/tmp/dhcpc/none.info", &options), -1);

    // The set-up in DHCP mode needs the interface up.
    config_record record{};
    record.ip_mode = 1;
    EXPECT_EQ(network_setup_usb0(&record), -1);
}

TEST(InternetChecksum, Rfc1071Example) {
    const uint8_t bytes[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    EXPECT_EQ(ntohs(internet_checksum(bytes, sizeof bytes)), 0x220D);
    const uint8_t odd[] = {0x01};
    EXPECT_EQ(ntohs(internet_checksum(odd, sizeof odd)), 0xFEFF);
}
