// network: the Ethernet link check through the PHY, the default-route switch between eth0 and the
// USB network gadget, the gadget's start and stop, the VNC server process, and the interface
// address operations. Every call comes from the events thread unless said otherwise.
#pragma once

#include <sys/types.h>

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
