// The private network namespace the socket tests run in: loopback only, broadcast on loopback.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/bench_root.h"

namespace {

TEST(NetNamespace, OnlyLoopbackExists) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* i = list; i; i = i->ifa_next) EXPECT_STREQ(i->ifa_name, "lo");
    freeifaddrs(list);
}

TEST(NetNamespace, BroadcastReachesALocalListener) {
    int rx = socket(AF_INET, SOCK_DGRAM, 0);
    int tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(1111);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int on = 1;
    setsockopt(tx, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    addr.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ASSERT_EQ(sendto(tx, "hi", 2, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 2);
    timeval tv{2, 0};
    setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[8];
    EXPECT_EQ(recv(rx, buf, sizeof buf, 0), 2);
    close(rx);
    close(tx);
}

TEST(NetNamespace, NoRouteBeyondThisMachine) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &addr.sin_addr);  // documentation range: must not be reachable
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), -1);
    EXPECT_EQ(errno, ENETUNREACH);
    close(s);
}

// --help prints what netns-run does and runs nothing; an unknown option is named.
TEST(NetNamespace, HelpPrintsTheUsageAndAnUnknownOptionIsNamed) {
    const std::string tool = std::string(QV7_SOURCE_DIR) + "/bench/netns-run";
    std::string out;
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(run_capture(tool + " " + help, &out, true), 0) << help;
        EXPECT_EQ(
            out.rfind("netns-run [--name NAME | --join ROOT] CMD...: runs CMD in a private network namespace",
                      0),
            0u)
            << out;
        EXPECT_NE(out.find("--join ROOT"), std::string::npos) << out;
    }
    EXPECT_EQ(run_capture(tool + " --frob true", &out, true), 2);
    EXPECT_EQ(out.rfind("netns-run: unknown option --frob\n", 0), 0u) << out;
}

}  // namespace
