// network: link check, default-route switch, USB network gadget and VNC server.
#include "remote/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/mii.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/utils.h"
#include "platform/platform.h"

network_state_record network_state{0, 0, 0, -1};

namespace {

std::mutex g_phy_mutex;

constexpr int kPhyAddress = 1;
constexpr int kBmsr = 1;                   // basic mode status register
constexpr int kBmsrCapabilities = 0x7800;  // the four 10/100 capability bits
constexpr int kBmsrLinkUp = 0x0004;
constexpr const char* kRndisScript = "/etc/init.d/usb-rndis.sh";
constexpr const char* kVncServer = "/usr/local/bin/fb-vncserver";
constexpr const char* kFramebuffer = "/dev/fb0";

// Closes the control descriptor on every path out of a function.
struct control_fd {
    int fd = plat_net_control_socket();
    ~control_fd() {
        if (fd >= 0) plat_close(fd);
    }
    bool ok() const { return fd >= 0; }
};

void name_interface(ifreq& request, const char* interface) {
    memset(&request, 0, sizeof request);
    snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
}

void set_inet(sockaddr* address, in_addr_t value) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = value;
    memcpy(address, &in, sizeof in);
}

// Brings the interface up when it is down: 0, or -1.
int ensure_up(int fd, const char* interface) {
    ifreq request;
    name_interface(request, interface);
    if (plat_ioctl(fd, SIOCGIFFLAGS, &request) < 0) return -1;
    if (request.ifr_flags & IFF_UP) return 0;
    printf("Device is currently down..setting up\n");
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    return plat_ioctl(fd, SIOCSIFFLAGS, &request) < 0 ? -1 : 0;
}

// A default-route request (0.0.0.0/0, up and gateway) on the device, when one is given.
struct route_request {
    rtentry entry{};
    char device[IFNAMSIZ] = {};
    route_request(const char* dev, in_addr_t gateway, short metric) {
        set_inet(&entry.rt_dst, INADDR_ANY);
        set_inet(&entry.rt_genmask, INADDR_ANY);
        set_inet(&entry.rt_gateway, gateway);
        entry.rt_flags = RTF_UP | RTF_GATEWAY;
        entry.rt_metric = metric;
        if (dev) {
            snprintf(device, sizeof device, "%s", dev);
            entry.rt_dev = device;
        }
    }
};

in_addr_t parse_address(const char* text) {
    in_addr address{};
    return inet_aton(text ? text : "", &address) ? address.s_addr : INADDR_NONE;
}

int run_words(std::initializer_list<std::string> words) {
    return shell_run_args(words);
}

}  // namespace

void qv7_network_init() {
    printf("qv7_network_init: ");
    int link = net_link_check(ETH_DEVICE);
    printf("Link ETH0 status %d\n", link);
    network_state.eth_link = link;
    network_state.eth_link_shown = link;
    network_state.initialised = 1;
}

int network_link_watch() {
    int link = net_link_check(ETH_DEVICE);
    if (link < 0) {
        if (network_state.eth_link != 1) return link;
        printf("Link ETH0 status %d\n", 0);
        network_state.eth_link = network_state.eth_link_shown = 0;
        return route_add_gw(USB_NET_DEVICE, USB_NET_GATEWAY);
    }
    if (link == network_state.eth_link) return link;
    printf("Link ETH0 status %d\n", link);
    network_state.eth_link = network_state.eth_link_shown = link;
    return link ? route_del_gw(USB_NET_DEVICE) : route_add_gw(USB_NET_DEVICE, USB_NET_GATEWAY);
}

int net_link_check(const char* interface) {
    control_fd control;
    if (!control.ok()) return -1;
    if (ensure_up(control.fd, interface) < 0) return -1;
    return phy_link_status(interface, control.fd, kPhyAddress);
}

int phy_link_status(const char* interface, int socket, int phy_address) {
    std::lock_guard lock(g_phy_mutex);
    int first = mdio_read(interface, socket, phy_address, kBmsr);
    if (first < 0) return -1;
    if ((first & kBmsrCapabilities) != kBmsrCapabilities)
        printf("BMSR  0x%X\n", static_cast<unsigned>(first));
    int second = mdio_read(interface, socket, phy_address, kBmsr);
    // No PHY answers: all ones on both reads must not read as "link up".
    if (second == 0xFFFF) {
        printf("Warning: BMSR2 0x%X\n", static_cast<unsigned>(second));
        return -1;
    }
    if (second < 0 || first != second) {
        printf("Warning: BMSR 0x%X != BMSR2 0x%X\n", static_cast<unsigned>(first),
               static_cast<unsigned>(second));
        return -1;
    }
    return (second & kBmsrLinkUp) ? 1 : 0;
}

int mdio_read(const char* interface, int socket, int phy_address, int reg) {
    ifreq request;
    name_interface(request, interface);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
    mii->phy_id = static_cast<uint16_t>(phy_address);
    mii->reg_num = static_cast<uint16_t>(reg);
    if (plat_ioctl(socket, SIOCGMIIREG, &request) < 0) {
        perror("mdio_read");
        return -1;
    }
    return mii->val_out;
}

int route_add_gw(const char* device, const char* gateway) {
    control_fd control;
    if (!control.ok()) return -1;
    route_request route(device, parse_address(gateway), 0);
    if (plat_ioctl(control.fd, SIOCADDRT, &route.entry) < 0) {
        perror("route_add_gw");
        return -1;
    }
    return 1;
}

int route_del_gw(const char* device) {
    control_fd control;
    if (!control.ok()) {
        perror("route_del_gw1");
        return -1;
    }
    route_request route(device, INADDR_ANY, 1);
    if (plat_ioctl(control.fd, SIOCDELRT, &route.entry) < 0) {
        perror("route_del_gw2");
        return -1;
    }
    return 1;
}

int route_add_default(const char* device, const char* gateway) {
    (void)device;  // the new default route is bound to no device
    control_fd control;
    if (!control.ok()) {
        perror("socket");
        return -1;
    }
    route_request old_route(nullptr, INADDR_ANY, 1);
    plat_ioctl(control.fd, SIOCDELRT, &old_route.entry);  // there may be none
    route_request route(nullptr, parse_address(gateway), 1);
    if (plat_ioctl(control.fd, SIOCADDRT, &route.entry) < 0) {
        perror("SIOCADDRT failed");
        return -1;
    }
    return 0;
}

int set_ip(const char* interface, const char* address) {
    control_fd control;
    if (!control.ok()) {
        fprintf(stderr, "Could not get socket.\n");
        perror(interface);
        return -1;
    }
    ifreq request;
    name_interface(request, interface);
    if (plat_ioctl(control.fd, SIOCGIFFLAGS, &request) < 0) {
        fprintf(stderr, "ifdown: shutdown ");
        perror(interface);
        return -1;
    }
    if (!(request.ifr_flags & IFF_UP)) {
        printf("Device is currently down..setting up\n");
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (plat_ioctl(control.fd, SIOCSIFFLAGS, &request) < 0) {
            fprintf(stderr, "ifup: failed ");
            perror(interface);
            return -1;
        }
    }
    name_interface(request, interface);
    in_addr_t value = parse_address(address);
    set_inet(&request.ifr_addr, value);
    if (value == INADDR_NONE || plat_ioctl(control.fd, SIOCSIFADDR, &request) < 0) {
        if (value == INADDR_NONE) errno = EINVAL;
        fprintf(stderr, "Cannot set IP address. ");
        perror(interface);
        return -1;
    }
    return 0;
}

int if_down(const char* interface) {
    control_fd control;
    if (!control.ok()) {
        perror("socket");
        return -1;
    }
    ifreq request;
    name_interface(request, interface);
    if (plat_ioctl(control.fd, SIOCGIFFLAGS, &request) < 0) {
        perror("SIOCGIFFLAGS");
        return -1;
    }
    if (!(request.ifr_flags & IFF_UP)) return 1;
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    if (plat_ioctl(control.fd, SIOCSIFFLAGS, &request) < 0) {
        perror("SIOCSIFFLAGS");
        return -1;
    }
    return 1;
}

int get_ip(const char* interface, char* out) {
    control_fd control;
    if (!control.ok()) return -1;
    ifreq request;
    name_interface(request, interface);
    request.ifr_addr.sa_family = AF_INET;
    if (plat_ioctl(control.fd, SIOCGIFADDR, &request) < 0) {
        perror("get_ip");
        snprintf(out, 16, "0.0.0.0");
        return 0;
    }
    sockaddr_in in{};
    memcpy(&in, &request.ifr_addr, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, out, 16);
    return 1;
}

void usb_network_start() {
    run_words({"rmmod", "g_mass_storage"});
    if (file_exist(kRndisScript))
        run_words({plat_path(kRndisScript), "start"});
    else
        run_words({"modprobe", "g_ether"});
    set_ip(USB_NET_DEVICE, USB_NET_ADDRESS);
    route_add_default(USB_NET_DEVICE, USB_NET_GATEWAY);
}

void usb_network_stop() {
    if_down(USB_NET_DEVICE);
    if (file_exist(kRndisScript))
        run_words({plat_path(kRndisScript), "stop"});
    else
        run_words({"rmmod", "g_ether"});
}

void vnc_server_start() {
    network_state.vnc_pid = plat_spawn({plat_path(kVncServer), "-f", plat_path(kFramebuffer)});
}

void vnc_server_stop() {
    if (network_state.vnc_pid <= 0) return;
    kill(network_state.vnc_pid, SIGTERM);
    int status = 0;
    while (waitpid(network_state.vnc_pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        perror("waitpid");
        break;
    }
    network_state.vnc_pid = -1;
}

void network_reset() {
    vnc_server_stop();
    network_state = {0, 0, 0, -1};
}
