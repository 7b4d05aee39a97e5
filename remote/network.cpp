// network: link check, default-route switch, USB network gadget and VNC server.
#include "remote/network.h"

// <net/if.h> before the kernel's headers, so that they leave its names alone.
#include <net/if.h>

#include <linux/if_vlan.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/mii.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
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
#include <vector>

#include "core/config.h"
#include "core/rootfs_guard.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "remote/monitor_link.h"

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

// The configuration pads the numbers ("010.042.000.002"), which inet_aton would read as octal.
in_addr_t parse_address(const char* text) {
    in_addr address{};
    std::string plain = dotted_plain(text);
    return !plain.empty() && inet_pton(AF_INET, plain.c_str(), &address) == 1 ? address.s_addr : INADDR_NONE;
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
    // The server sees its own name, not its path, and none of the meter's environment.
    network_state.vnc_pid =
        plat_spawn_exec(plat_path(kVncServer), {"fb-vncserver", "-f", plat_path(kFramebuffer)}, {});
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

// ---- further operations ---------------------------------------------------------------------------

namespace {

constexpr int kBmcr = 0;                  // basic mode control register
constexpr int kBmcrPowerDown = 0x0800;    // bit 11
constexpr int kBmcrAutoneg = 0x1000;      // bit 12
constexpr int kBmcrRestartAneg = 0x0200;  // bit 9
constexpr int kPingSize = 64;
constexpr int kPingWaitMs = 1000;
constexpr const char* kDefaultNetmask = "255.255.255.0";

std::mutex g_dhcp_mutex;
bool g_dhcp_enabled = true;
uint16_t g_ping_sequence = 0;

void copy_dotted(char* out, const char* text) {
    snprintf(out, 16, "%s", text);
}

// An address request (SIOCSIFADDR-like) on the interface: 0, or -1 after "TEXT" and perror(IF).
int set_address_kind(const char* interface, unsigned long request, const char* text, const char* failure) {
    control_fd control;
    if (!control.ok()) {
        fprintf(stderr, "Could not get socket.\n");
        perror(interface);
        return -1;
    }
    in_addr_t value = parse_address(text);
    ifreq ifr;
    name_interface(ifr, interface);
    set_inet(&ifr.ifr_addr, value);
    if (value == INADDR_NONE || plat_ioctl(control.fd, request, &ifr) < 0) {
        if (value == INADDR_NONE) errno = EINVAL;
        fprintf(stderr, "%s", failure);
        perror(interface);
        return -1;
    }
    return 0;
}

// A host route request through the device: 1, or -1 with perror(label).
int host_route(unsigned long request, const char* destination, const char* device, const char* label) {
    control_fd control;
    if (!control.ok()) {
        perror(label);
        return -1;
    }
    in_addr_t value = parse_address(destination);
    if (value == INADDR_NONE) {
        errno = EINVAL;
        perror(label);
        return -1;
    }
    route_request route(device, INADDR_ANY, 0);
    set_inet(&route.entry.rt_dst, value);
    set_inet(&route.entry.rt_genmask, INADDR_NONE);  // 255.255.255.255
    route.entry.rt_flags = RTF_UP | RTF_HOST;
    if (plat_ioctl(control.fd, request, &route.entry) < 0) {
        perror(label);
        return -1;
    }
    return 1;
}

int vlan_request(int command, const char* interface, int vid, const char* label) {
    control_fd control;
    if (!control.ok()) {
        perror(label);
        return -1;
    }
    vlan_ioctl_args args{};
    args.cmd = command;
    snprintf(args.device1, sizeof args.device1, "%s", interface);
    args.u.VID = vid;
    if (plat_ioctl(control.fd, SIOCSIFVLAN, &args) < 0) {
        perror(label);
        return -1;
    }
    return 1;
}

// Changes bits of the PHY's control register: 0, or -1.
int bmcr_update(const char* interface, int clear, int set) {
    control_fd control;
    if (!control.ok()) return -1;
    int value = mdio_read(interface, control.fd, kPhyAddress, kBmcr);
    if (value < 0) return -1;
    return mdio_write(interface, control.fd, kPhyAddress, kBmcr, (value & ~clear) | set);
}

std::string dotted_padded(const char* text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (sscanf(dotted_plain(text).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return "000.000.000.000";
    char out[20];
    snprintf(out, sizeof out, "%03u.%03u.%03u.%03u", a, b, c, d);
    return out;
}

bool resolve_ipv4(const char* host, sockaddr_in* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    memcpy(address, found->ai_addr, sizeof *address);
    freeaddrinfo(found);
    return true;
}

// Waits for the echo reply of (id, sequence) from the address: the ms it took, or -1.
long await_echo_reply(int fd, const sockaddr_in& to, uint16_t id, uint16_t sequence, uint64_t sent_us) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kPingWaitMs) <= 0) return -1;
        uint8_t packet[1500];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        ssize_t n = recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < static_cast<ssize_t>(sizeof(iphdr))) continue;
        iphdr ip;
        memcpy(&ip, packet, sizeof ip);
        size_t header = static_cast<size_t>(ip.ihl) * 4;
        if (static_cast<size_t>(n) < header + sizeof(icmphdr)) continue;
        icmphdr reply;
        memcpy(&reply, packet + header, sizeof reply);
        if (from.sin_addr.s_addr != to.sin_addr.s_addr || reply.type != ICMP_ECHOREPLY ||
            ntohs(reply.un.echo.id) != id || ntohs(reply.un.echo.sequence) != sequence)
            continue;
        return static_cast<long>((plat_monotonic_us() - sent_us) / 1000);
    }
}

}  // namespace

std::string dotted_plain(const char* text) {
    if (!text) return "";
    unsigned parts[4];
    char tail = 0;
    if (sscanf(text, "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail) != 4) return "";
    for (unsigned p : parts)
        if (p > 255) return "";
    char out[16];
    snprintf(out, sizeof out, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return out;
}

int set_netmask(const char* interface, const char* mask) {
    return set_address_kind(interface, SIOCSIFNETMASK, mask, "Cannot set netmask. ");
}

int get_netmask(const char* interface, char* out) {
    control_fd control;
    ifreq ifr;
    name_interface(ifr, interface);
    if (!control.ok() || plat_ioctl(control.fd, SIOCGIFNETMASK, &ifr) < 0) {
        copy_dotted(out, kDefaultNetmask);
        return 0;
    }
    sockaddr_in in{};
    memcpy(&in, &ifr.ifr_netmask, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, out, 16);
    return 1;
}

int get_mac(const char* interface, uint8_t mac[6]) {
    control_fd control;
    if (!control.ok()) return -1;
    ifreq ifr;
    name_interface(ifr, interface);
    if (plat_ioctl(control.fd, SIOCGIFHWADDR, &ifr) < 0) {
        perror("get_mac");
        return -1;
    }
    memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 1;
}

int route_get_gateway(const char* interface, char* out) {
    copy_dotted(out, "0.0.0.0");
    FILE* table = plat_fopen(kRouteTablePath, "r");
    if (!table) return 0;
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, table)) {
        char name[IFNAMSIZ + 1] = {};
        unsigned destination = 0, gateway = 0, flags = 0;
        if (sscanf(line, "%16s %x %x %x", name, &destination, &gateway, &flags) != 4) continue;
        if (strcmp(name, interface) != 0 || destination != 0 || !(flags & RTF_GATEWAY)) continue;
        in_addr address{gateway};
        inet_ntop(AF_INET, &address, out, 16);
        found = 1;
    }
    fclose(table);
    return found;
}

int resolv_write_nameserver(const char* dns) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Re-printed from its numbers, so that no other text of the setting reaches the file.
    if (dotted_plain(dns).empty() || sscanf(dotted_plain(dns).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        printf("resolv_write_nameserver: bad address %s\n", dns ? dns : "");
        return -1;
    }
    char line[40];
    int length = snprintf(line, sizeof line, "nameserver %d.%d.%d.%d\n", a, b, c, d);
    rootfs_writable writable;
    if (file_write(kResolvConfPath, line, static_cast<size_t>(length)) != length) {
        perror(kResolvConfPath);
        return -1;
    }
    return 1;
}

int resolv_first_nameserver(char* out) {
    copy_dotted(out, "0.0.0.0");
    FILE* file = plat_fopen(kResolvConfPath, "r");
    if (!file) return 0;
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, file)) {
        char address[64] = {};
        if (sscanf(line, " nameserver %63s", address) == 1 && !dotted_plain(address).empty()) {
            copy_dotted(out, dotted_plain(address).c_str());
            found = 1;
        }
    }
    fclose(file);
    return found;
}

int route_add_host(const char* destination, const char* device) {
    return host_route(SIOCADDRT, destination, device, "route_add_host");
}

int route_del_host(const char* destination, const char* device) {
    return host_route(SIOCDELRT, destination, device, "route_del_host");
}

int vlan_add(const char* interface, int vid) {
    return vlan_request(ADD_VLAN_CMD, interface, vid, "vlan_add");
}

int vlan_del(const char* vlan_interface) {
    return vlan_request(DEL_VLAN_CMD, vlan_interface, 0, "vlan_del");
}

int mdio_write(const char* interface, int socket, int phy_address, int reg, int value) {
    ifreq request;
    name_interface(request, interface);
    auto* mii = reinterpret_cast<mii_ioctl_data*>(&request.ifr_ifru);
    mii->phy_id = static_cast<uint16_t>(phy_address);
    mii->reg_num = static_cast<uint16_t>(reg);
    mii->val_in = static_cast<uint16_t>(value);
    if (plat_ioctl(socket, SIOCSMIIREG, &request) < 0) {
        perror("mdio_write");
        return -1;
    }
    return 0;
}

int phy_power_down(const char* interface, int down) {
    return down ? bmcr_update(interface, 0, kBmcrPowerDown) : bmcr_update(interface, kBmcrPowerDown, 0);
}

int phy_restart_autoneg(const char* interface) {
    return bmcr_update(interface, kBmcrPowerDown, kBmcrAutoneg | kBmcrRestartAneg);
}

int net_get_link(const char* interface) {
    control_fd control;
    int value = control.ok() ? mdio_read(interface, control.fd, kPhyAddress, kBmsr) : -1;
    if (value < 0 || value == 0xFFFF) {
        printf("Link of %s: no PHY\n", interface);
        return -1;
    }
    int up = (value & kBmsrLinkUp) ? 1 : 0;
    printf("Link of %s: %s\n", interface, up ? "up" : "down");
    return up;
}

int netlink_open() {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        puts("Could not create netlink socket");
        return -1;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        puts("Could not bind netlink socket");
        close(fd);
        return -1;
    }
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0 || size != sizeof address ||
        address.nl_family != AF_NETLINK) {
        puts("Could not get socket details");
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t internet_checksum(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (size & 1) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum));
}

int send_ping_device(const char* host, const char* device, long* ms) {
    sockaddr_in to{};
    if (!resolve_ipv4(host, &to)) {
        printf("Error resolviendo dirección %s\n", host ? host : "");
        return -1;
    }
    int fd = socket_on_device(SOCK_RAW, IPPROTO_ICMP, device);
    if (fd < 0) return -1;
    uint8_t packet[kPingSize] = {};
    icmphdr request{};
    request.type = ICMP_ECHO;
    uint16_t id = static_cast<uint16_t>(getpid());
    uint16_t sequence = ++g_ping_sequence;
    request.un.echo.id = htons(id);
    request.un.echo.sequence = htons(sequence);
    memcpy(packet, &request, sizeof request);
    for (size_t i = sizeof request; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>(i);
    uint16_t checksum = internet_checksum(packet, sizeof packet);
    memcpy(packet + offsetof(icmphdr, checksum), &checksum, sizeof checksum);
    uint64_t sent_us = plat_monotonic_us();
    long elapsed = -1;
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof packet)
        elapsed = await_echo_reply(fd, to, id, sequence, sent_us);
    else
        perror("sendto");
    close(fd);
    if (elapsed < 0) return -1;
    if (ms) *ms = elapsed;
    return 1;
}

int send_ping(const char* host, long* ms) {
    return send_ping_device(host, nullptr, ms);
}

int dhcp_parse_options(const char* path, dhcp_options* options) {
    FILE* file = plat_fopen(path, "r");
    if (!file) return -1;
    struct key {
        const char* name;
        std::string* text;
        long* number;
    };
    const key keys[] = {
        {"IPADDR", &options->ipaddr, nullptr},         {"NETMASK", &options->netmask, nullptr},
        {"BROADCAST", &options->broadcast, nullptr},   {"GATEWAY", &options->gateway, nullptr},
        {"DOMAIN", &options->domain, nullptr},         {"DNS", &options->dns, nullptr},
        {"LEASETIME", nullptr, &options->lease_time},  {"RENEWALTIME", nullptr, &options->renewal_time},
        {"REBINDTIME", nullptr, &options->rebind_time}};
    int taken = 0;
    char line[600];
    while (fgets(line, sizeof line, file)) {
        char name[256] = {}, value[256] = {};
        if (sscanf(line, "%255[^=]=%255s", name, value) != 2) continue;
        for (const key& k : keys) {
            if (strcmp(name, k.name) != 0) continue;
            if (k.text) *k.text = value;
            if (k.number) *k.number = strtol(value, nullptr, 10);
            ++taken;
        }
    }
    fclose(file);
    return taken;
}

void network_dhcp_enable(bool on) {
    std::lock_guard guard(g_dhcp_mutex);
    g_dhcp_enabled = on;
}

int dhcp_request(const char* interface, dhcp_options* options) {
    std::lock_guard guard(g_dhcp_mutex);
    if (!g_dhcp_enabled) {
        printf("Warning: DHCP disable\n");
        return 0;
    }
    if (!interface || strchr(interface, '/') || interface[0] == '-') return -1;
    int status = plat_run({"dhcpcd", "-t", std::to_string(DHCP_TIMEOUT_S), interface});
    if (status != 1) return -1;
    char lease[64];
    snprintf(lease, sizeof lease, kDhcpLeaseFormat, interface);
    return dhcp_parse_options(lease, options) > 0 ? 1 : -1;
}

void network_read_settings(config_record* record) {
    char address[16], gateway[16], dns[16], netmask[16];
    get_ip(USB_NET_DEVICE, address);
    route_get_gateway(USB_NET_DEVICE, gateway);
    resolv_first_nameserver(dns);
    get_netmask(USB_NET_DEVICE, netmask);
    snprintf(record->ip_address, sizeof record->ip_address, "%s", dotted_padded(address).c_str());
    snprintf(record->gateway, sizeof record->gateway, "%s", dotted_padded(gateway).c_str());
    snprintf(record->dns, sizeof record->dns, "%s", dotted_padded(dns).c_str());
    snprintf(record->netmask, sizeof record->netmask, "%s", dotted_padded(netmask).c_str());
}

int network_setup_usb0(config_record* record) {
    if (record->ip_mode == 0) {
        int failed = 0;
        failed |= set_ip(USB_NET_DEVICE, record->ip_address);
        failed |= set_netmask(USB_NET_DEVICE, record->netmask);
        failed |= route_add_default(USB_NET_DEVICE, record->gateway);
        failed |= resolv_write_nameserver(record->dns) == 1 ? 0 : -1;
        return failed ? -1 : 1;
    }
    control_fd control;
    ifreq ifr;
    name_interface(ifr, USB_NET_DEVICE);
    if (!control.ok() || plat_ioctl(control.fd, SIOCGIFFLAGS, &ifr) < 0 || !(ifr.ifr_flags & IFF_UP))
        return -1;
    dhcp_options options;
    if (dhcp_request(USB_NET_DEVICE, &options) != 1) return -1;
    network_read_settings(record);
    return 1;
}
