// The remote-control round trip of QV7 on the bench against a bare loopback echo, pair by pair: one
// CMD_GETVERSION to QV7 and one echo of the same request bytes in turn, each timed on its own, so
// that the ratio holds while the machine's speed drifts. Also the resident size of QV7 once it
// answers. QV7 runs as a child on a fresh bench root; run the program inside a private network
// namespace: bench/netns-run build-release/benchmarks/e2e_remote_round_trip_bench (QV7_BUILD_DIR
// names the build whose bin/QV7 is timed; by default the one this program belongs to).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bench_pairs.h"
#include "tests/support/qv7_child.h"

namespace {

using clock_type = std::chrono::steady_clock;
using bytes = std::vector<uint8_t>;

constexpr int kMeterPort = 1111;
constexpr int kEchoPort = 7777;
// CMD_GETVERSION without data: the program version text.
const bytes kGetVersion = {'3', 0x01, 0x00, 0x23, 'c'};

int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Sends the request and reads until a whole frame (or, for the echo, as many bytes as were sent)
// is in: true when it came.
bool round_trip(int fd, const bytes& request, bool frame_reply) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    uint8_t in[8192];
    size_t have = 0;
    for (;;) {
        ssize_t n = recv(fd, in + have, sizeof in - have, 0);
        if (n <= 0) return false;
        have += static_cast<size_t>(n);
        if (!frame_reply && have >= request.size()) return true;
        if (frame_reply && have >= 4 && have >= 4u + (in[1] | (in[2] << 8))) return true;
    }
}

// A bare echo server in a process of its own, as QV7 is: one client at a time, every byte written
// back as it comes.
class echo_server {
  public:
    echo_server() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kEchoPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 16) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            serve();
            _exit(0);
        }
    }
    ~echo_server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(listener_);
    }
    bool ok() const { return pid_ > 0; }

  private:
    void serve() {
        for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0;) {
            char buffer[8192];
            for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
                if (write(client, buffer, static_cast<size_t>(n)) != n) break;
            close(client);
        }
    }
    int listener_ = -1;
    pid_t pid_ = -1;
};

qv7_child& meter() {
    static qv7_child child;
    return child;
}

// A connection on which QV7 (started on the first call) answers, once start-up has reached the
// monitor (up to 30 s).
int answering_connection() {
    meter();
    for (int i = 0; i < 300; ++i) {
        int fd = connect_loopback(kMeterPort);
        if (fd >= 0 && round_trip(fd, kGetVersion, true)) return fd;
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

double micros(clock_type::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// One QV7 round trip and one echo round trip per iteration; the time reported is the pair's.
void BM_GetVersionVsEcho(benchmark::State& state) {
    echo_server echo;
    const int meter_fd = answering_connection();
    const int echo_fd = echo.ok() ? connect_loopback(kEchoPort) : -1;
    if (meter_fd < 0 || echo_fd < 0) {
        state.SkipWithError("QV7 or the echo does not answer (run inside bench/netns-run)");
        return;
    }
    std::vector<double> meter_us, echo_us, ratios;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        const bool a = round_trip(meter_fd, kGetVersion, true);
        const auto t1 = clock_type::now();
        const bool b = round_trip(echo_fd, kGetVersion, false);
        const auto t2 = clock_type::now();
        if (!a || !b) {
            state.SkipWithError("a round trip failed");
            break;
        }
        meter_us.push_back(micros(t1 - t0));
        echo_us.push_back(micros(t2 - t1));
        ratios.push_back(meter_us.back() / echo_us.back());
    }
    const double m = median(meter_us), e = median(echo_us);
    state.counters["qv7_us"] = m;
    state.counters["echo_us"] = e;
    state.counters["ratio"] = median(ratios);
    state.counters["qv7_req_per_s"] = m > 0 ? 1e6 / m : 0;
    state.counters["echo_req_per_s"] = e > 0 ? 1e6 / e : 0;
    close(meter_fd);
    close(echo_fd);
}
BENCHMARK(BM_GetVersionVsEcho)->MinTime(3.0)->UseRealTime();

// Requests per second on one connection with one request in flight, QV7 and the echo in turn for a
// quarter of a second each, so that both see the same machine.
void BM_RequestsPerSecond(benchmark::State& state) {
    echo_server echo;
    const int meter_fd = answering_connection();
    const int echo_fd = echo.ok() ? connect_loopback(kEchoPort) : -1;
    if (meter_fd < 0 || echo_fd < 0) {
        state.SkipWithError("QV7 or the echo does not answer (run inside bench/netns-run)");
        return;
    }
    // Round trips completed in a window of the given length.
    auto window = [](int fd, bool frame_reply) {
        const auto end = clock_type::now() + std::chrono::milliseconds(250);
        long n = 0;
        while (clock_type::now() < end && round_trip(fd, kGetVersion, frame_reply)) ++n;
        return static_cast<double>(n) * 4;
    };
    std::vector<double> meter_rate, echo_rate, ratios;
    for (auto _ : state) {
        meter_rate.push_back(window(meter_fd, true));
        echo_rate.push_back(window(echo_fd, false));
        ratios.push_back(meter_rate.back() / echo_rate.back());
    }
    state.counters["qv7_req_per_s"] = median(meter_rate);
    state.counters["echo_req_per_s"] = median(echo_rate);
    state.counters["ratio"] = median(ratios);
    close(meter_fd);
    close(echo_fd);
}
BENCHMARK(BM_RequestsPerSecond)->Iterations(8)->UseRealTime();

// The resident size of QV7 after start-up, once the monitor answers.
void BM_ResidentAfterStart(benchmark::State& state) {
    const int fd = answering_connection();
    if (fd < 0) {
        state.SkipWithError("QV7 does not answer (run inside bench/netns-run)");
        return;
    }
    close(fd);
    // The last worker threads start after the monitor: let start-up end.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long kb = 0;
    for (auto _ : state) benchmark::DoNotOptimize(kb = meter().resident_kb());
    state.counters["rss_MB"] = static_cast<double>(kb) / 1024.0;
}
BENCHMARK(BM_ResidentAfterStart)->Iterations(1);

}  // namespace
