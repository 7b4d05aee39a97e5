// The board's network interfaces and route table (see net_links.h).
#include "bench/models/net_links.h"

// <net/if.h> before the kernel's headers, so that they leave its names alone.
#include <net/if.h>

#include <linux/if_vlan.h>

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace {

// The PHY's status register: the 10/100 capabilities and auto-negotiation done, plus the link bit.
constexpr int kBmsrBase = 0x7829;
constexpr int kBmsrLink = 0x0004;

std::string dotted(const sockaddr& address) {
    sockaddr_in in{};
    memcpy(&in, &address, sizeof in);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

void bench_net_links::reset() {
    std::lock_guard guard(lock_);
    interfaces_ = {{"lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", {}},
                   {"eth0", IFF_UP | IFF_RUNNING, "", "", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
                   {"usb0", 0, "", "", {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}}};
    routes_.clear();
    bmcr_ = 0x1000;
    bmsr_script_.clear();
    link_up_ = true;
    phy_absent_ = false;
}

bench_net_links::interface_state* bench_net_links::find(const char* name) {
    for (auto& i : interfaces_)
        if (i.name == name) return &i;
    return nullptr;
}

int bench_net_links::mii_read(void* arg) {
    auto* request = static_cast<ifreq*>(arg);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request->ifr_ifru);
    if (std::string(request->ifr_name) != "eth0" || mii->phy_id != 1 ||
        (mii->reg_num != MII_BMSR && mii->reg_num != MII_BMCR)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (mii->reg_num == MII_BMCR) {
        mii->val_out = static_cast<uint16_t>(bmcr_);
        return 0;
    }
    int value = phy_absent_ ? 0xFFFF : (kBmsrBase | (link_up_ ? kBmsrLink : 0));
    if (!bmsr_script_.empty()) {
        value = bmsr_script_.front();
        bmsr_script_.pop_front();
    }
    if (value < 0) {
        errno = EIO;
        return -1;
    }
    mii->val_out = static_cast<uint16_t>(value);
    return 0;
}

// The route calls count metrics from 1 (0 meaning the default), as the kernel does: the table holds
// the kernel's priority.
int bench_net_links::route_change(unsigned long request, void* arg) {
    const auto* entry = static_cast<const rtentry*>(arg);
    route r{(entry->rt_flags & RTF_GATEWAY) && dotted(entry->rt_gateway) != "0.0.0.0"
                ? dotted(entry->rt_gateway)
                : "-",
            entry->rt_dev ? entry->rt_dev : "-", entry->rt_metric > 0 ? entry->rt_metric - 1 : 0};
    bool add = request == SIOCADDRT;
    if (entry->rt_flags & RTF_HOST) {
        r.destination = dotted(entry->rt_dst);
        bench_log("network.log", std::string("route ") + (add ? "add" : "del") + " host " + r.destination +
                                     " dev " + r.device);
        for (auto it = routes_.begin(); !add && it != routes_.end(); ++it) {
            if (it->destination == r.destination && (r.device == "-" || it->device == r.device)) {
                routes_.erase(it);
                write_route_table();
                return 0;
            }
        }
        if (!add) {
            errno = ESRCH;
            return -1;
        }
        routes_.push_back(r);
        write_route_table();
        return 0;
    }
    bench_log("network.log", std::string("route ") + (add ? "add " : "del ") + r.gateway + " dev " +
                                 r.device + " metric " + std::to_string(r.metric));
    if (add) {
        routes_.push_back(r);
        write_route_table();
        return 0;
    }
    // A delete matches the default route by device (any device when none is given) and metric.
    for (auto it = routes_.begin(); it != routes_.end(); ++it) {
        if (it->destination == "default" && (r.device == "-" || it->device == r.device) &&
            it->metric == r.metric) {
            routes_.erase(it);
            write_route_table();
            return 0;
        }
    }
    errno = ESRCH;
    return -1;
}

// The kernel's text form of the table: addresses as the hexadecimal of their network-order word.
void bench_net_links::write_route_table() {
    auto hex = [](const std::string& text) {
        in_addr address{};
        inet_pton(AF_INET, text == "-" || text == "default" ? "0.0.0.0" : text.c_str(), &address);
        char out[9];
        snprintf(out, sizeof out, "%08X", address.s_addr);
        return std::string(out);
    };
    std::error_code error;
    std::filesystem::create_directories(plat_root() + "/proc/net", error);
    std::ofstream table(plat_root() + "/proc/net/route", std::ios::trunc);
    table << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    for (const route& r : routes_) {
        bool host = r.destination != "default";
        int flags = RTF_UP | (r.gateway != "-" ? RTF_GATEWAY : 0) | (host ? RTF_HOST : 0);
        char line[160];
        snprintf(line, sizeof line, "%s\t%s\t%s\t%04X\t0\t0\t%d\t%s\t0\t0\t0\n", r.device.c_str(),
                 hex(r.destination).c_str(), hex(r.gateway).c_str(), flags, r.metric,
                 host ? "FFFFFFFF" : "00000000");
        table << line;
    }
}

int bench_net_links::mii_write(void* arg) {
    auto* request = static_cast<ifreq*>(arg);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request->ifr_ifru);
    if (std::string(request->ifr_name) != "eth0" || mii->phy_id != 1 || mii->reg_num != MII_BMCR) {
        errno = EOPNOTSUPP;
        return -1;
    }
    bmcr_ = mii->val_in;
    char value[8];
    snprintf(value, sizeof value, "0x%04X", bmcr_);
    bench_log("network.log", std::string("mii write eth0 ") + std::to_string(mii->reg_num) + " " + value);
    return 0;
}

// VLAN interfaces "IF.VID" made and removed on their parent.
int bench_net_links::vlan_change(void* arg) {
    const auto* request = static_cast<const vlan_ioctl_args*>(arg);
    if (request->cmd == ADD_VLAN_CMD) {
        if (!find(request->device1)) {
            errno = ENODEV;
            return -1;
        }
        std::string name = std::string(request->device1) + "." + std::to_string(request->u.VID);
        if (find(name.c_str())) {
            errno = EEXIST;
            return -1;
        }
        interfaces_.push_back({name, 0, "", "", {}});
        bench_log("network.log", "vlan add " + name);
        return 0;
    }
    if (request->cmd == DEL_VLAN_CMD) {
        for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
            if (it->name == request->device1 && it->name.find('.') != std::string::npos) {
                bench_log("network.log", "vlan del " + it->name);
                interfaces_.erase(it);
                return 0;
            }
        }
        errno = ENODEV;
        return -1;
    }
    errno = EINVAL;
    return -1;
}

int bench_net_links::ioctl(int fd, unsigned long request, void* arg) {
    (void)fd;
    std::lock_guard guard(lock_);
    if (request == SIOCADDRT || request == SIOCDELRT) return route_change(request, arg);
    if (request == SIOCSIFVLAN) return vlan_change(arg);
    auto* ifr = static_cast<ifreq*>(arg);
    interface_state* state = find(ifr->ifr_name);
    if (!state) {
        errno = ENODEV;
        return -1;
    }
    switch (request) {
        case SIOCGIFFLAGS:
            ifr->ifr_flags = state->flags;
            return 0;
        case SIOCSIFFLAGS: {
            bool was_up = state->flags & IFF_UP;
            state->flags = ifr->ifr_flags;
            bool now_up = state->flags & IFF_UP;
            if (was_up != now_up) bench_log("network.log", (now_up ? "up " : "down ") + state->name);
            return 0;
        }
        case SIOCGMIIREG:
            return mii_read(arg);
        case SIOCSMIIREG:
            return mii_write(arg);
        case SIOCSIFNETMASK:
            state->netmask = dotted(ifr->ifr_netmask);
            bench_log("network.log", "netmask " + state->name + " " + state->netmask);
            return 0;
        case SIOCGIFNETMASK: {
            if (state->netmask.empty()) {
                errno = EADDRNOTAVAIL;
                return -1;
            }
            sockaddr_in in{};
            in.sin_family = AF_INET;
            inet_pton(AF_INET, state->netmask.c_str(), &in.sin_addr);
            memcpy(&ifr->ifr_netmask, &in, sizeof in);
            return 0;
        }
        case SIOCGIFHWADDR:
            ifr->ifr_hwaddr.sa_family = ARPHRD_ETHER;
            memcpy(ifr->ifr_hwaddr.sa_data, state->mac, sizeof state->mac);
            return 0;
        case SIOCSIFADDR:
            state->address = dotted(ifr->ifr_addr);
            bench_log("network.log", "addr " + state->name + " " + state->address);
            return 0;
        case SIOCGIFADDR: {
            if (state->address.empty()) {
                errno = EADDRNOTAVAIL;
                return -1;
            }
            sockaddr_in in{};
            in.sin_family = AF_INET;
            inet_pton(AF_INET, state->address.c_str(), &in.sin_addr);
            memcpy(&ifr->ifr_addr, &in, sizeof in);
            return 0;
        }
        default:
            errno = ENOTTY;
            return -1;
    }
}

void bench_net_links::set_link(bool up) {
    std::lock_guard guard(lock_);
    link_up_ = up;
}

void bench_net_links::script_bmsr(const std::vector<int>& values) {
    std::lock_guard guard(lock_);
    bmsr_script_.assign(values.begin(), values.end());
}

void bench_net_links::set_phy_absent(bool absent) {
    std::lock_guard guard(lock_);
    phy_absent_ = absent;
}

bool bench_net_links::is_up(const std::string& interface) {
    std::lock_guard guard(lock_);
    auto* state = find(interface.c_str());
    return state && (state->flags & IFF_UP);
}

std::string bench_net_links::address(const std::string& interface) {
    std::lock_guard guard(lock_);
    auto* state = find(interface.c_str());
    return state ? state->address : "";
}

std::string bench_net_links::netmask(const std::string& interface) {
    std::lock_guard guard(lock_);
    auto* state = find(interface.c_str());
    return state ? state->netmask : "";
}

int bench_net_links::bmcr() {
    std::lock_guard guard(lock_);
    return bmcr_;
}

std::vector<bench_net_links::route> bench_net_links::routes() {
    std::lock_guard guard(lock_);
    return routes_;
}

BENCH_BOARD_PART(net_links) {
    auto model = std::make_shared<bench_net_links>();
    model->reset();
    bench_device_register(kBenchNetDevice, model);
}

// "link up" / "link down": plugs or unplugs the Ethernet cable.
BENCH_CONTROL(link) {
    auto model = bench_device_get<bench_net_links>(kBenchNetDevice);
    if (!model || args.size() != 1 || (args[0] != "up" && args[0] != "down")) {
        *reply = "usage: link up|down";
        return 1;
    }
    model->set_link(args[0] == "up");
    *reply = "link " + args[0];
    return 0;
}
