// The remote-control service: the TCP server thread qv7_monitor, the discovery thread
// qv7_monitor_udp, and the dispatch of requests through the command table.
//
// Both threads stop cooperatively: qv7_monitor_stop raises the stop flag, wakes the waits through an
// eventfd and shuts the client socket down, so that a handler is never cut off while it holds a
// lock of the front end.
#include "remote/monitor.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/factory.h"
#include "core/threads.h"
#include "core/utils.h"
#include "remote/cmd_factory.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "remote/network.h"

namespace {

constexpr int kDiscoveryMaxDatagram = 50;
// Datagrams are received into a larger buffer so that an overlong one is seen whole and dropped.
constexpr int kDiscoveryReceiveBuffer = 512;
constexpr int kDiscoveryReplySize = 58;
constexpr int kPollMs = 500;
constexpr unsigned kAcceptBackoffMs = 100;

struct monitor_state {
    channel_record* channel = nullptr;
    pthread_mutex_t* gui_mutex = nullptr;
    pthread_cond_t* gui_cond = nullptr;
    monitor_hooks hooks{};
    int own_stop_flag = 0;

    std::atomic<int> server_fd{-1};
    std::atomic<int> client_fd{-1};
    std::string client_interface;  // the interface the client being served came in on
    std::atomic<int> udp_fd{-1};
    int wake_fd = -1;
    std::atomic<bool> udp_ready{false};
    // The TCP server's thread; its stop flag stops the service (both threads). The UDP thread is
    // made by the TCP thread.
    worker_thread tcp{"qv7_monitor"};
    worker_thread udp{"qv7_monitor_udp"};

    uint8_t request[MONITOR_REQUEST_SIZE];
    uint8_t reply[MONITOR_REPLY_SIZE];
    void (*after_reply)() = nullptr;
};

monitor_state& state() {
    static monitor_state s;
    return s;
}

int* stop_flag_address() {
    monitor_state& s = state();
    return s.hooks.stop_flag ? s.hooks.stop_flag : &s.own_stop_flag;
}

// Both threads are joined however long it takes, after their sockets are shut down and their poll
// woken; the line ends once both have ended.
const worker_stop_texts kTcpStopTexts = {"qv7_monitor_stop: waiting for thread ...", "pthread_join", nullptr,
                                         false, true};
const worker_stop_texts kUdpStopTexts = {nullptr, "pthread_join", nullptr, true, true};

bool stopping() {
    return flag_get(state().tcp.stop_flag) != 0;
}

bool should_stop() {
    return stopping() || __atomic_load_n(stop_flag_address(), __ATOMIC_ACQUIRE) != 0;
}

// Waits until fd is readable, the service stops or the poll period ends: 1, 0 or -1 (stopping).
int wait_or_stop(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {state().wake_fd, POLLIN, 0}};
    int n = poll(p, 2, kPollMs);
    if (should_stop()) return -1;
    if (n < 0) return errno == EINTR ? 0 : -1;
    return (p[0].revents & (POLLIN | POLLERR | POLLHUP)) ? 1 : 0;
}

void close_fd(std::atomic<int>& fd) {
    int old = fd.exchange(-1);
    if (old >= 0) close(old);
}

void serve_client(int fd) {
    monitor_state& s = state();
    tcp_no_delay(fd);
    frame_reader reader(fd);
    for (;;) {
        int length = receive_frame(reader, s.request, MONITOR_REQUEST_SIZE);
        if (length < 0) return;
        if (length == 0) continue;
        monitor_request request{s.request[0], static_cast<uint16_t>(length - 1),
                                length > 1 ? s.request + 1 : nullptr};
        // A client that does not take its reply within the frame limit is dropped: the next
        // client must not wait behind it.
        if (monitor_dispatch(&request) < 0) return;
    }
}

void* udp_thread_main(void*);

void* tcp_thread_main(void*) {
    monitor_state& s = state();
    worker_name_self(s.tcp.name);
    int server = tcp_listen(monitor_port_get());
    if (server < 0) {
        perror("Error inicializando monitor");
        return nullptr;
    }
    s.server_fd = server;
    if (tcp_note_ingress(server) != 0) perror("setsockopt IP_PKTINFO");
    worker_create(s.udp, udp_thread_main);
    while (!should_stop()) {
        int ready = wait_or_stop(server);
        if (ready < 0) break;
        if (ready == 0) continue;
        int client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // A failing accept (no descriptors left, say) must not turn into a busy loop.
            if (errno != EINTR && errno != EAGAIN) sleep_ms(kAcceptBackoffMs);
            continue;
        }
        s.client_fd = client;
        if (!tcp_ingress_interface(client, &s.client_interface)) s.client_interface.clear();
        if (!stopping()) serve_client(client);
        close_fd(s.client_fd);
        s.client_interface.clear();
    }
    return nullptr;
}

void* udp_thread_main(void*) {
    monitor_state& s = state();
    worker_name_self(s.udp.name);
    int fd = open_udp_socket_server(monitor_port_get());
    if (fd < 0) {
        perror("Error abriendo monitor udp");
        return nullptr;
    }
    s.udp_fd = fd;
    monitor_identity identity{};
    (s.hooks.identity ? s.hooks.identity : monitor_identity_from_factory)(&identity);
    uint8_t reply[kDiscoveryReplySize];
    discovery_reply_build(identity, reply);
    s.udp_ready = true;

    uint8_t datagram[kDiscoveryReceiveBuffer];
    while (!should_stop()) {
        int ready = wait_or_stop(fd);
        if (ready < 0) break;
        if (ready == 0) continue;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        ssize_t n = recvfrom(fd, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &from_length);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) perror("recvfrom");
            continue;
        }
        const uint8_t* payload = nullptr;
        int length = 0;
        if (n > kDiscoveryMaxDatagram ||
            !frame_check_datagram(datagram, static_cast<size_t>(n), &payload, &length))
            continue;
        if (!discovery_query_matches(payload, length, identity)) continue;
        if (sendto(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), from_length) < 0)
            perror("write");
    }
    return nullptr;
}

}  // namespace

void monitor_set_hooks(const monitor_hooks& hooks) {
    state().hooks = hooks;
}

pthread_t monitor_start(channel_record* channel, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond) {
    monitor_state& s = state();
    s.channel = channel;
    s.gui_mutex = gui_mutex;
    s.gui_cond = gui_cond;
    s.udp_ready = false;
    flag_set(s.own_stop_flag, 0);
    if (s.wake_fd < 0) s.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker_create(s.tcp, tcp_thread_main) != 0) {
        perror("pthread_create");
        return pthread_t{};
    }
    return s.tcp.handle;
}

void qv7_monitor_stop() {
    monitor_state& s = state();
    worker_flag_stop(s.tcp);
    worker_flag_stop(s.udp);
    // The wake-up: the poll of both threads and the client being served.
    if (s.wake_fd >= 0) {
        uint64_t one = 1;
        if (write(s.wake_fd, &one, sizeof one) < 0) perror("eventfd");
    }
    int client = s.client_fd.load();
    if (client >= 0) shutdown(client, SHUT_RDWR);
    worker_stop(s.tcp, kTcpStopTexts);
    worker_stop(s.udp, kUdpStopTexts);
    close_fd(s.server_fd);
    close_fd(s.client_fd);
    close_fd(s.udp_fd);
    if (s.wake_fd >= 0) {
        close(s.wake_fd);
        s.wake_fd = -1;
    }
    s.udp_ready = false;
    fflush(stdout);
}

int monitor_ready() {
    monitor_state& s = state();
    return s.server_fd.load() >= 0 && s.udp_ready.load() ? 1 : 0;
}

int monitor_answer(const monitor_request* request, uint8_t* reply) {
    const monitor_cmd& entry = monitor_cmd_table[request->code];
    int result = MONITOR_UNHANDLED;
    if ((entry.code & 0xFF) == request->code && entry.handler) {
        if (entry.data_length == MONITOR_ANY_LENGTH || entry.data_length == request->length)
            result = entry.handler(request, reply + 1, request->code);
        else
            result = -1;
    }
    if (result == MONITOR_UNHANDLED) {
        reply[0] = static_cast<uint8_t>(request->code + MONITOR_UNHANDLED_OFFSET);
        return 1;
    }
    if (result < 0) return 0;
    reply[0] = static_cast<uint8_t>(request->code + MONITOR_REPLY_OFFSET);
    return result + 1;
}

void monitor_run_after_reply() {
    monitor_state& s = state();
    if (auto action = s.after_reply) {
        s.after_reply = nullptr;
        action();
    }
}

int monitor_dispatch(const monitor_request* request) {
    monitor_state& s = state();
    int length = monitor_answer(request, s.reply);
    const int sent = length > 0 ? send_data(s.client_fd.load(), s.reply, length) : 0;
    monitor_run_after_reply();
    return sent < 0 ? -1 : 0;
}

bool discovery_query_matches(const uint8_t* payload, int length, const monitor_identity& identity) {
    if (length == 0) return true;
    if (payload[0] == '@' && length == 7) return memcmp(payload + 1, identity.mac, 6) == 0;
    if (payload[0] == 'A' && length == 17) {
        return strncmp(reinterpret_cast<const char*>(payload + 1), identity.serial, 16) == 0;
    }
    return false;
}

void discovery_reply_build(const monitor_identity& identity, uint8_t out[58]) {
    uint8_t payload[54] = {};
    memcpy(payload, identity.serial, 16);
    memcpy(payload + 16, identity.mac, 6);
    memcpy(payload + 22, identity.version, 15);
    payload[36] = 0;  // the version text stays terminated
    memcpy(payload + 37, identity.model, 16);
    payload[53] = identity.factory_mode ? 1 : 0;
    frame_build(payload, sizeof payload, out, kDiscoveryReplySize);
}

const monitor_hooks& monitor_hooks_get() {
    return state().hooks;
}

int* monitor_stop_flag() {
    return stop_flag_address();
}

channel_record* monitor_channel() {
    return state().channel;
}

monitor_link monitor_link_of(const char* interface) {
    if (!interface || !*interface) return monitor_link::unknown;
    if (strcmp(interface, "lo") == 0) return monitor_link::loopback;
    if (strcmp(interface, USB_NET_DEVICE) == 0) return monitor_link::usb;
    return monitor_link::other;
}

monitor_link monitor_client_link() {
    return monitor_link_of(state().client_interface.c_str());
}

const char* monitor_client_interface() {
    return state().client_interface.c_str();
}

bool monitor_client_at_meter() {
    const monitor_link link = monitor_client_link();
    return link == monitor_link::loopback || link == monitor_link::usb;
}

namespace {
// The interface of the client being served, as the refusals name it.
const char* client_interface_text() {
    const std::string& interface = state().client_interface;
    return interface.empty() ? "an interface the kernel did not report" : interface.c_str();
}
}  // namespace

void monitor_print_not_at_meter(const char* command) {
    printf(
        "%s refused: the client came in on %s; only the meter itself (lo) or its USB link (%s) may ask it\n",
        command, client_interface_text(), USB_NET_DEVICE);
    fflush(stdout);
}

bool monitor_service_mode_on() {
    return flag_get(factory_mode) != 0 || is_debug_mode();
}

bool monitor_client_may_write_factory_data() {
    return monitor_client_at_meter() || monitor_service_mode_on();
}

void monitor_print_factory_data_refused(const char* command) {
    printf(
        "%s refused: the client came in on %s and service mode is off; the factory data is written "
        "only from the meter itself (lo), its USB link (%s) or in service mode\n",
        command, client_interface_text(), USB_NET_DEVICE);
    fflush(stdout);
}

void monitor_gui_lock() {
    if (state().gui_mutex) pthread_mutex_lock(state().gui_mutex);
}

void monitor_gui_unlock(bool signal) {
    monitor_state& s = state();
    if (signal && s.gui_cond) pthread_cond_signal(s.gui_cond);
    if (s.gui_mutex) pthread_mutex_unlock(s.gui_mutex);
}

void monitor_raise_flag(int* flag, int value) {
    monitor_state& s = state();
    if (s.gui_mutex) pthread_mutex_lock(s.gui_mutex);
    __atomic_store_n(flag, value, __ATOMIC_RELEASE);
    if (s.gui_cond) pthread_cond_signal(s.gui_cond);
    if (s.gui_mutex) pthread_mutex_unlock(s.gui_mutex);
}

bool monitor_refused_while_powering_off(const char* command) {
    const int* pending = state().hooks.power_off_pending;
    if (!pending || __atomic_load_n(pending, __ATOMIC_ACQUIRE) == 0) return false;
    printf("%s refused: the meter is switching off\n", command);
    fflush(stdout);
    return true;
}

void monitor_after_reply(void (*action)()) {
    state().after_reply = action;
}
