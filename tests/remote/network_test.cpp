// Network links: the link watch and its default-route moves, the PHY status reads, the USB network
// gadget and the VNC server through the device programs' stubs. The interfaces and routes are the
// bench model's; nothing reaches the host's.
#include "remote/network.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "bench/models/net_links.h"
#include "bench/seam/bench.h"
#include "tests/support/bench_root.h"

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
    // A server that stays until it is told to end.
    std::ofstream(real("/usr/local/bin/fb-vncserver"))
        << "#!/bin/sh\necho \"fb-vncserver $*\" >> \"$QV7_ROOT/var/log/bench/stubs.log\"\nexec sleep 30\n";
    vnc_server_start();
    pid_t pid = network_state.vnc_pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return !bench_log_lines("stubs.log").empty(); }));
    EXPECT_EQ(kill(pid, 0), 0) << "running";
    vnc_server_stop();
    EXPECT_EQ(network_state.vnc_pid, -1);
    EXPECT_NE(kill(pid, 0), 0) << "ended and reaped";
    EXPECT_EQ(bench_log_lines("stubs.log"), std::vector<std::string>{"fb-vncserver -f " + real("/dev/fb0")});
}
