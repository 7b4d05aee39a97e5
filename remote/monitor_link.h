// monitor_link: the frame format and the sockets of the remote-control protocol, shared by the
// meter's monitor and by meterlink.
//
// A frame is '3', the payload length L (16-bit little-endian), L payload bytes and 'c'. A request
// payload is the command code and its data; a reply payload is code + 0x30 and the reply data, or the
// single byte code + 0x31 when the meter has no handler for the code.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint8_t MONITOR_FRAME_START = '3';
constexpr uint8_t MONITOR_FRAME_END = 'c';
constexpr int MONITOR_FRAME_OVERHEAD = 4;
constexpr int MONITOR_DEFAULT_PORT = 1111;
// The request buffer of the service: the payload of one frame.
constexpr int MONITOR_REQUEST_SIZE = 4100;
// The reply buffer: the reply code and up to 4,095 data bytes.
constexpr int MONITOR_REPLY_SIZE = 4096;
// The time within which a whole frame must arrive from its first byte, the longest silence between
// frames, and the time within which the peer must take a whole reply.
constexpr long MONITOR_READ_TIMEOUT_US = 4000000;

// The port of the TCP service and of the discovery: 1111, or QV7_REMOTE_PORT on the bench. Any thread.
int monitor_port_get();
// The address the discovery query goes to: 255.255.255.255, or QV7_DISCOVERY_ADDR on the bench.
std::string monitor_discovery_address_get();

// Writes one frame with this payload on a connected socket: L + 4, or -1 ("send_data" reported when
// the header or payload write fails) when the write fails or the peer has not taken the whole frame
// within timeout_us. Never raises SIGPIPE. Any thread.
int send_data(int fd, const uint8_t* payload, int length, long timeout_us = MONITOR_READ_TIMEOUT_US);

// The receiving side of one connection. A frame is read with as few reads as the bytes arrive in;
// bytes read past the end of a frame stay here for the next one, so that requests sent back to back
// are served one by one and no byte of the stream is lost. One reader per connection, used by one
// thread; the descriptor stays the caller's (a connected socket).
class frame_reader {
  public:
    explicit frame_reader(int fd);
    int fd() const { return fd_; }

    // Reads one frame into buffer (capacity bytes, at most MONITOR_REQUEST_SIZE): L; 0 for a frame to
    // ignore (wrong end byte); -1 when the connection is to be closed (time-out, error, end of
    // connection, L = 0, or L larger than the buffer). Bytes before '3' are skipped. The connection
    // may stay silent for timeout_us before a frame; once its first byte is here (or a skipped byte
    // before it) the whole frame must arrive within timeout_us of it, so that a client dribbling
    // bytes cannot hold the connection.
    int receive(uint8_t* buffer, int capacity, long timeout_us);

  private:
    using clock = std::chrono::steady_clock;
    // Makes at least count bytes available from begin_; false at the deadline or the connection's end.
    bool need(size_t count, clock::time_point deadline);
    // One read of what has arrived, waiting until the deadline at most.
    bool fill(clock::time_point deadline);

    static constexpr size_t kCapacity = 8192;  // a whole frame of the largest payload, and more
    int fd_;
    long programmed_timeout_us_ = -1;  // the socket's receive time-out as last set
    size_t begin_ = 0, end_ = 0;       // the bytes not yet taken
    std::unique_ptr<uint8_t[]> bytes_;
};

// Reads one frame from the reader's connection (see frame_reader::receive). Any thread.
int receive_frame(frame_reader& reader, uint8_t* buffer, int capacity,
                  long timeout_us = MONITOR_READ_TIMEOUT_US);

// Checks a datagram: '3' first, length L + 4 and 'c' last. The payload and L on success.
bool frame_check_datagram(const uint8_t* datagram, size_t size, const uint8_t** payload, int* length);
// Builds a whole frame around a payload into out (capacity bytes): its size, or -1 when it does not fit.
int frame_build(const uint8_t* payload, int length, uint8_t* out, int capacity);

// TCP socket (close-on-exec) bound to any address and the port, listening with room in the accept
// queue for the clients that wait while one is served; the socket or -1 ("socket", "bind" or
// "listen" reported, the socket closed, errno as the failed call set it).
int tcp_listen(int port);
// Asks the kernel to note, for every connection a listening socket accepts, the network interface
// its packets came in on (tcp_ingress_interface reads it). 0, or -1.
int tcp_note_ingress(int listen_fd);
// The name of the interface an accepted connection came in on (the listening socket noted it):
// true with the name in out, false when the kernel reports none.
bool tcp_ingress_interface(int fd, std::string* out);
// UDP socket (close-on-exec) bound to any address and the port; the socket or -1.
int open_udp_socket_server(int port);
// TCP socket (close-on-exec) connected to the IPv4 address and port; the socket or -1 ("socket"
// reported when none can be had; a failed or timed-out connect closes it silently).
int tcp_connect(const char* address, int port);
// Sends each small frame at once instead of holding it for the peer's acknowledgement (a request
// and its reply are one segment each). 0, or -1.
int tcp_no_delay(int fd);
// The same with the socket bound to a network device first (-1 after "setsockopt SO_BINDTODEVICE"
// when it cannot be bound).
int tcp_connect_device(const char* address, int port, const char* device);
// An IPv4 socket of the type (close-on-exec), bound to the device when one is given: the socket,
// or -1 after perror "socket" or "setsockopt SO_BINDTODEVICE".
int socket_on_device(int type, int protocol, const char* device);
// UDP socket for the discovery: close-on-exec, broadcast allowed, non-blocking; the socket or -1.
int udp_broadcast_socket();
