// network: the Ethernet link check through the PHY, the default-route switch between eth0 and the
// USB network gadget, the gadget's start and stop, the VNC server process, and the interface
// address operations. Every call comes from the events thread unless said otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct config_record;

// The USB network gadget: own address and the computer on the other side.
inline constexpr const char* USB_NET_DEVICE = "usb0";
inline constexpr const char* USB_NET_ADDRESS = "10.42.0.2";
inline constexpr const char* USB_NET_GATEWAY = "10.42.0.1";
inline constexpr const char* ETH_DEVICE = "eth0";

// The network state words.
struct network_state_record {
    int eth_link;        // last Ethernet link state seen: 0 down, 1 up
    int eth_link_shown;  // the copy the screens read
    int initialised;     // set by qv7_network_init
    pid_t vnc_pid;       // -1 while no VNC server runs
};
extern network_state_record network_state;

// The first link check: prints and stores the Ethernet link state; changes no route.
void qv7_network_init();
// One link check; on a change of the Ethernet link the default route moves between eth0 and usb0.
// The result of the route call, or of the check.
int network_link_watch();
// 1 link up, 0 down, -1 on any failure; sets the interface up when it is down.
int net_link_check(const char* interface);
// The link bit of the PHY's basic mode status register, read twice; 1, 0 or -1.
int phy_link_status(const char* interface, int socket, int phy_address);
// One MII register read: the value, or -1.
int mdio_read(const char* interface, int socket, int phy_address, int reg);

// Default route through the gateway on the device: 1, or -1.
int route_add_gw(const char* device, const char* gateway);
// Deletes the device's default route (metric 1): 1, or -1.
int route_del_gw(const char* device);
// Replaces the default route by one through the gateway, metric 1: 0, or -1.
int route_add_default(const char* device, const char* gateway);
// Sets the IPv4 address, bringing the interface up first: 0, or -1.
int set_ip(const char* interface, const char* address);
// Clears the interface's up flag: 1, or -1.
int if_down(const char* interface);
// The IPv4 address as dotted text (at least 16 bytes): 1; 0 with "0.0.0.0"; -1 without a socket.
// Main thread (the localised texts) as well.
int get_ip(const char* interface, char* out);

// The USB network gadget in place of the mass-storage gadget, and back.
void usb_network_start();
void usb_network_stop();
// The framebuffer VNC server process: started in the background, stopped with SIGTERM and reaped.
void vnc_server_start();
void vnc_server_stop();

// Back to the start state (tests).
void network_reset();

// ---- further operations: complete, started by nothing in QV7 --------------------------------------

// The lease file dhcpcd writes for an interface, and how long a request may take.
constexpr const char* kDhcpLeaseFormat = "/tmp/dhcpc/dhcpcd-%s.info";
constexpr int DHCP_TIMEOUT_S = 6;
constexpr const char* kResolvConfPath = "/etc/resolv.conf";
constexpr const char* kRouteTablePath = "/proc/net/route";

// What a lease file holds (texts as dhcpcd wrote them, at most 255 characters each).
struct dhcp_options {
    std::string ipaddr, netmask, broadcast, gateway, domain, dns;
    long lease_time = 0, renewal_time = 0, rebind_time = 0;
};

// A dotted address as the configuration stores it ("010.042.000.002") in plain form
// ("10.42.0.2"); "" when it is not four numbers of 0 to 255.
std::string dotted_plain(const char* text);
// Sets the IPv4 netmask: 0, or -1 (the error printed with the interface name).
int set_netmask(const char* interface, const char* mask);
// The IPv4 netmask as dotted text (at least 16 bytes): 1, or 0 with "255.255.255.0".
int get_netmask(const char* interface, char* out);
// The interface's hardware address: 1, or -1.
int get_mac(const char* interface, uint8_t mac[6]);
// The default gateway of the interface from the route table (at least 16 bytes): 1, or 0 with
// "0.0.0.0".
int route_get_gateway(const char* interface, char* out);
// Writes "nameserver A.B.C.D\n" into /etc/resolv.conf (the address re-printed from its numbers):
// 1, or -1 for a setting that is no address or a file that cannot be written.
int resolv_write_nameserver(const char* dns);
// The first "nameserver" of /etc/resolv.conf (at least 16 bytes): 1, or 0 with "0.0.0.0".
int resolv_first_nameserver(char* out);
// A host route (mask 255.255.255.255) to destination through the device, and its removal: 1, or -1.
int route_add_host(const char* destination, const char* device);
int route_del_host(const char* destination, const char* device);
// The VLAN interface "IF.VID" on the interface, and its removal by name: 1, or -1.
int vlan_add(const char* interface, int vid);
int vlan_del(const char* vlan_interface);
// One MII register write: 0, or -1 with perror "mdio_write".
int mdio_write(const char* interface, int socket, int phy_address, int reg, int value);
// The PHY powered down (1) or up (0) through its control register: 0, or -1.
int phy_power_down(const char* interface, int down);
// Auto-negotiation switched on and restarted: 0, or -1.
int phy_restart_autoneg(const char* interface);
// The link bit of the PHY in one read: 1 up, 0 down, -1 ("Link of %s: no PHY").
int net_get_link(const char* interface);
// A route netlink socket bound to the link group: the socket, or -1 after "Could not create netlink
// socket", "Could not bind netlink socket" or "Could not get socket details".
int netlink_open();
// One ICMP echo request of 64 bytes to the host, the answer awaited 1 s per datagram: 1 with the
// round trip in ms, or -1 ("Error resolviendo dirección %s\n" when the name does not resolve).
int send_ping(const char* host, long* ms);
// The same with the socket bound to a network device.
int send_ping_device(const char* host, const char* device, long* ms);
// The RFC 1071 checksum of the bytes.
uint16_t internet_checksum(const void* data, size_t size);
// Reads a lease file ("KEY=VALUE" lines): the number of keys taken, or -1 when it does not open.
int dhcp_parse_options(const char* path, dhcp_options* options);
// DHCP on or off for dhcp_request (on at the start).
void network_dhcp_enable(bool on);
// "dhcpcd -t 6 IF" under the DHCP mutex; on its exit status 1 the lease is read into *options.
// 1 with the lease, 0 after "Warning: DHCP disable\n", -1 otherwise.
int dhcp_request(const char* interface, dhcp_options* options);
// Writes the address, gateway, DNS server and netmask of usb0 into the record as
// "%03d.%03d.%03d.%03d".
void network_read_settings(config_record* record);
// The static or DHCP set-up of usb0 from the record's network items (IP mode 0 manual, 1 DHCP; the
// DHCP result read back into the record): 1, or -1 when a step failed.
int network_setup_usb0(config_record* record);
