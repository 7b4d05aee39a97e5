// The client side of the remote-control protocol.
#include "tools/meterlink/meterlink_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/utils.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"

namespace {

constexpr int kIdentityPayload = 54;
constexpr int kDiscoveryReceiveBuffer = 512;
constexpr unsigned kDiscoveryWaitMs = 100;

void record_from_identity(const uint8_t* payload, const sockaddr_in& from, meter_record* meter) {
    memset(meter, 0, sizeof *meter);
    inet_ntop(AF_INET, &from.sin_addr, meter->address, sizeof meter->address);
    memcpy(meter->serial, payload, 16);
    memcpy(meter->mac, payload + 16, 6);
    memcpy(meter->version, payload + 22, 15);
    memcpy(meter->model, payload + 37, 16);
    meter->factory_mode = payload[53];
    meter->kind = 1;
}

// Sends one discovery frame with this payload to the discovery address; the socket, or -1.
int discovery_send(const uint8_t* payload, int length) {
    int fd = udp_broadcast_socket();
    if (fd < 0) return -1;
    uint8_t frame[64];
    int size = frame_build(payload, length, frame, sizeof frame);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(monitor_port_get()));
    inet_pton(AF_INET, monitor_discovery_address_get().c_str(), &to.sin_addr);
    if (sendto(fd, frame, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        size) {
        perror("sendto");
        close(fd);
        return -1;
    }
    return fd;
}

// Takes one waiting datagram: 1 with an identity record, 0 for a datagram that is not one, -1 when
// none is left.
int discovery_receive(int fd, meter_record* meter) {
    uint8_t datagram[kDiscoveryReceiveBuffer];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t n = recvfrom(fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                         &from_length);
    if (n < 0) return -1;
    const uint8_t* payload = nullptr;
    int length = 0;
    if (!frame_check_datagram(datagram, static_cast<size_t>(n), &payload, &length) ||
        length != kIdentityPayload)
        return 0;
    record_from_identity(payload, from, meter);
    return 1;
}

int find_one(const uint8_t* query, int length, meter_record* meter) {
    int fd = discovery_send(query, length);
    if (fd < 0) return -1;
    sleep_ms(kDiscoveryWaitMs);
    int result = discovery_receive(fd, meter) == 1 ? 1 : -1;
    close(fd);
    return result;
}

}  // namespace

int monitor_request(frame_reader& link, uint8_t code, const std::vector<uint8_t>& data,
                    std::vector<uint8_t>* reply) {
    std::vector<uint8_t> payload;
    payload.reserve(data.size() + 1);
    payload.push_back(code);
    payload.insert(payload.end(), data.begin(), data.end());
    if (send_data(link.fd(), payload.data(), static_cast<int>(payload.size())) < 0) return -1;
    uint8_t buffer[MONITOR_REPLY_SIZE];
    int length = receive_frame(link, buffer, sizeof buffer);
    if (length <= 0 || buffer[0] != static_cast<uint8_t>(code + MONITOR_REPLY_OFFSET)) return -1;
    if (reply) reply->assign(buffer + 1, buffer + length);
    return length - 1;
}

int discover_meters(std::vector<meter_record>& meters) {
    meters.clear();
    int fd = discovery_send(nullptr, 0);
    if (fd < 0) return -1;
    sleep_ms(kDiscoveryWaitMs);
    meter_record meter;
    for (int got; (got = discovery_receive(fd, &meter)) >= 0;)
        if (got == 1) meters.push_back(meter);
    close(fd);
    return static_cast<int>(meters.size());
}

int find_meter_by_serial(const char* serial, meter_record* meter) {
    uint8_t query[17] = {'A'};
    memcpy(query + 1, serial, strnlen(serial, 16));
    return find_one(query, sizeof query, meter);
}

int find_meter_by_mac(const uint8_t mac[6], meter_record* meter) {
    uint8_t query[7] = {'@'};
    memcpy(query + 1, mac, 6);
    return find_one(query, sizeof query, meter);
}

int wait_readable_us(int fd, long microseconds) {
    return fd_wait_readable(fd, microseconds);
}
