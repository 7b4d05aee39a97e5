// The board's network interfaces (eth0 with its PHY, the USB gadget's usb0) and the route table, as
// the interface and route control calls see them through the device "/dev/bench-net". Nothing
// reaches the host's interfaces or routes; every change is logged in network.log as
// "up IF", "down IF", "addr IF A.B.C.D", "route add|del GW dev IF|- metric N" (GW "-" for none; N the
// kernel's priority: the call's metric minus one), "route add|del host DEST dev IF", "netmask IF
// A.B.C.D", "mii write IF REG 0xVALUE", "vlan add|del IF". The route table is also kept in the
// kernel's text form in ROOT/proc/net/route.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bench/seam/bench.h"

inline constexpr const char* kBenchNetDevice = "/dev/bench-net";

class bench_net_links : public bench_device {
  public:
    struct route {
        std::string gateway;                  // dotted, "-" for none
        std::string device;                   // "-" for none
        int metric;                           // the kernel's priority
        std::string destination = "default";  // dotted for a host route
    };
    int ioctl(int fd, unsigned long request, void* arg) override;
    void reset() override;

    // The Ethernet cable: the link bit of the PHY's status register.
    void set_link(bool up);
    // Values the next status-register reads give, in order (-1: the read fails); then the cable's.
    void script_bmsr(const std::vector<int>& values);
    // The PHY gives all ones (nobody answers) while set.
    void set_phy_absent(bool absent);
    bool is_up(const std::string& interface);
    std::string address(const std::string& interface);
    std::string netmask(const std::string& interface);
    // The PHY's control register as last written (0x1000: auto-negotiation on).
    int bmcr();
    std::vector<route> routes();

  private:
    struct interface_state {
        std::string name;
        short flags = 0;
        std::string address;
        std::string netmask;
        unsigned char mac[6] = {};
    };
    interface_state* find(const char* name);
    int mii_read(void* arg);
    int mii_write(void* arg);
    int route_change(unsigned long request, void* arg);
    int vlan_change(void* arg);
    void write_route_table();

    std::mutex lock_;
    std::vector<interface_state> interfaces_;
    std::vector<route> routes_;
    std::deque<int> bmsr_script_;
    bool link_up_ = true;
    bool phy_absent_ = false;
    int bmcr_ = 0x1000;
};
