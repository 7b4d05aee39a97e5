// The network operations that open real sockets, inside the test's private network namespace: the
// ICMP echo to the loopback address, the route netlink socket, and a TCP connect bound to a device.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote/monitor_link.h"
#include "remote/network.h"
#include "tests/support/capture_stdout.h"

TEST(NetworkSockets, PingTheLoopbackAddress) {
    long ms = -1;
    std::string console = captured_stdout([&] {
        EXPECT_EQ(send_ping("127.0.0.1", &ms), 1);
        EXPECT_EQ(send_ping_device("127.0.0.1", "lo", &ms), 1);
        EXPECT_EQ(send_ping("no-such-host.invalid", &ms), -1);
    });
    EXPECT_GE(ms, 0);
    EXPECT_NE(console.find("Error resolviendo dirección no-such-host.invalid\n"), std::string::npos)
        << console;
}

TEST(NetworkSockets, NetlinkSocketAndBoundConnect) {
    int netlink = netlink_open();
    EXPECT_GE(netlink, 0);
    if (netlink >= 0) close(netlink);

    int listener = tcp_listen(0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    int port = ntohs(address.sin_port);
    int bound = tcp_connect_device("127.0.0.1", port, "lo");
    EXPECT_GE(bound, 0);
    if (bound >= 0) close(bound);
    testing::internal::CaptureStderr();
    int unbound = tcp_connect_device("127.0.0.1", port, "nosuchdev0");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(unbound, -1);
    EXPECT_NE(errors.find("setsockopt SO_BINDTODEVICE"), std::string::npos) << errors;
    close(listener);
}
