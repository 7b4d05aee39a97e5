// A client machine on one of the meter's network links, for the socket tests: a network namespace
// of its own, joined to the test's (where the meter runs) by a veth pair whose meter end carries the
// board's name of the link (eth0 the Ethernet, usb0 the USB network gadget). Made inside the test's
// private network namespace (bench/netns-run); its namespace and both ends of the pair go when it is
// destroyed.
#pragma once

#include <sys/types.h>

#include <string>

class client_link {
  public:
    // interface: the meter's end of the cable; meter_address and client_address "A.B.C.D/PREFIX" on
    // each end (an empty meter address leaves the meter's end unnumbered).
    client_link(std::string interface, const std::string& meter_address, const std::string& client_address);
    ~client_link();
    client_link(const client_link&) = delete;
    client_link& operator=(const client_link&) = delete;

    // True once both ends are up with their addresses.
    bool up() const { return up_; }
    // One more address on the meter's end ("A.B.C.D/PREFIX"); true when it is there.
    bool add_meter_address(const std::string& address);
    // A route on the meter's side to a host ("A.B.C.D") through this link, for a client whose
    // network the meter also reaches through another link; true when it is there.
    bool add_meter_route(const std::string& host);
    // Lets the client machine reach the meter's own loopback address (127.0.0.1) through this link,
    // via the meter's address ("A.B.C.D") on it: loopback traffic routed on both ends, the client's
    // own loopback address given up. What a client on the cable could do to a meter whose link
    // routes loopback addresses; true when it is set.
    bool route_to_meter_loopback(const std::string& meter_address);
    // A socket (AF_INET, of the type) of the client machine, or -1.
    int open_socket(int type) const;
    // Runs a command line on the client machine: its exit status and output (stderr too).
    int run(const std::string& command, std::string* output) const;

  private:
    // Runs a command line on the meter's side (the test's namespace) or, when on_client, on the
    // client machine; true when it succeeded.
    bool command(const std::string& line, bool on_client) const;

    std::string interface_;
    pid_t holder_ = -1;  // the process whose network namespace is the client machine's
    int netns_fd_ = -1;
    bool up_ = false;
};

// Whether this system tells a TCP connection's ingress interface (the packet options of an accepted
// socket), which the meter's gate for its service commands reads. A user-mode emulator that runs a
// build for another processor passes no such option to the kernel; the board's kernel does.
bool tcp_ingress_reported();
// Where no ingress interface is told, the meter judges no client to have it in hand and takes writes
// of its factory data only in service mode: puts the mode's marker at its real path in the root (as
// the factory's station would have switched the mode on), so that a test of what those writes do
// runs there too. True when the marker was put.
bool service_mode_where_no_ingress_is_told(const std::string& marker_real_path);
// Why a test of that gate is skipped where it is not.
inline constexpr const char* kNoTcpIngress =
    "this system does not tell a TCP connection's ingress interface (IP_PKTOPTIONS; a user-mode "
    "emulator passes none), which the gate of the service commands reads";
