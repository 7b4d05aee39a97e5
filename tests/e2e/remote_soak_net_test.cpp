// The remote soak: QV7 (sanitized in the ASan build) driven through its remote port for
// QV7_SOAK_SECONDS (20 by default) by a client that sends every command with random data lengths,
// payloads and broken frames on short and interleaved connections, by walks through the screens and
// the plans, and in between by clients that misbehave: one that stays silent, one that dribbles its
// frame, one that never reads its replies.
// While one of those holds the monitor, a second client must be answered within 5 s (12 s when
// sanitized). QV7 must never end or report a sanitizer error, and a last remote quit must end it
// cleanly (its leak check included). The seed is printed; QV7_SOAK_SEED replays a run.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kPort = 1111;
// The bound within which a second client must be answered while a misbehaving one is served: the
// meter's 4-s frame limit and a second, and the work off what a client that never reads queued
// before it stopped taking more, which comes first. A sanitized meter does that work at a fraction
// of the speed, and so does a plain one on a machine loaded with other meters (9.1 s seen once in a
// whole check, where unloaded runs of the same seed took 3.5 s).
constexpr double kSecondClientBoundS = 12.0;
// The bound within which the meter must answer the probe after a request of the fuzzing client
// (the slowest handlers, a zone change or a datalog under the sanitizers, take a few seconds).
constexpr int kAnswerBoundMs = 30000;
// The codes that would end or restart the meter: sent only with a data length their handler
// refuses (CMD_QUIT takes any length, so it is kept for the end of the run).
constexpr uint8_t kEndingCodes[] = {CMD_POWEROFF, CMD_RESETSW, CMD_UPDATE};
// The zones a zone change accepts (and then restarts the meter), and how long a restart may take.
constexpr int kHighestZone = 6;
constexpr int kRestartBoundMs = 120000;
// A meter whose monitor still answers this long after a zone change has refused the zone.
constexpr double kNoRestartAfterS = 20.0;

// A zone change that the meter takes, and then restarts.
bool restarts_meter(const bytes& payload) {
    return payload.size() == 2 && payload[0] == CMD_SETZONE && payload[1] <= kHighestZone;
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string hex(const bytes& data, size_t most = 24) {
    std::string out;
    char cell[4];
    for (size_t i = 0; i < data.size() && i < most; ++i) {
        snprintf(cell, sizeof cell, "%02x", data[i]);
        out += cell;
    }
    if (data.size() > most) out += "... (" + std::to_string(data.size()) + " bytes)";
    return out;
}

int connect_to_meter(int receive_buffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr = loopback(kPort);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Ends a connection, at times abruptly (a reset instead of a close).
void hang_up(int fd, bool reset) {
    if (reset) {
        linger abrupt{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    close(fd);
}

bool send_all(int fd, const bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class probe_result { answered, closed, silent };

// Reads until the probe's reply frame ends what came, the peer closes or ms pass.
probe_result read_through_probe_reply(int fd, int ms) {
    const bytes reply = frame(raw_client::kProbeReply);
    bytes got;
    const auto end = clock_type::now() + std::chrono::milliseconds(ms);
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count());
        if (poll(&p, 1, std::max(left, 1)) != 1) continue;
        uint8_t buffer[8192];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return probe_result::closed;
        got.insert(got.end(), buffer, buffer + n);
        if (got.size() >= reply.size() && std::equal(reply.begin(), reply.end(), got.end() - reply.size()))
            return probe_result::answered;
    }
    return probe_result::silent;
}

// Waits up to ms for the peer to end the connection, dropping what comes.
bool closed_by_peer_within(int fd, int ms) {
    const auto end = clock_type::now() + std::chrono::milliseconds(ms);
    while (clock_type::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        uint8_t sink[4096];
        if (recv(fd, sink, sizeof sink, 0) <= 0) return true;
    }
    return false;
}

class RemoteSoakTest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        const char* seconds = getenv("QV7_SOAK_SECONDS");
        seconds_ = seconds && atoi(seconds) > 0 ? atoi(seconds) : 20;
        const char* seed = getenv("QV7_SOAK_SEED");
        seed_ = seed && *seed ? static_cast<uint32_t>(strtoul(seed, nullptr, 10))
                              : static_cast<uint32_t>(clock_type::now().time_since_epoch().count());
        random_.seed(seed_);
        printf("remote soak: %d s, seed %u (QV7_SOAK_SEED=%u replays it)\n", seconds_, seed_, seed_);
        // The sanitizers' reports go to files of their own, which the soak watches.
        reports_ = real("/tmp/sanitizer");
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* before = getenv(name);
            setenv(name, (std::string(before ? before : "") + ":log_path=" + reports_).c_str(), 1);
        }
    }

    // The sanitizer reports written so far, whole: those that report an error (the list of
    // suppressions used at the end is none).
    std::string sanitizer_reports() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(real("/tmp"))) {
            if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
            std::ifstream in(entry.path());
            const std::string report(std::istreambuf_iterator<char>(in), {});
            if (report.find("ERROR:") != std::string::npos ||
                report.find("runtime error") != std::string::npos ||
                report.find("CHECK failed") != std::string::npos ||  // the runtime's own failure
                report.find("SUMMARY:") != std::string::npos)
                text += report;
        }
        return text;
    }
    bool meter_running() const {
        siginfo_t info{};
        return !(waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid_);
    }
    // Stops the test with everything that tells what happened: the seed, the last requests, the
    // reports and the end of the console.
    void fail_with_history(const std::string& what) {
        std::ostringstream out;
        out << what << " (seed " << seed_ << ", after " << requests_sent_ << " requests; bench root " << root_
            << ", kept with QV7_KEEP_ROOT=1)\n";
        out << "the last requests, oldest first:\n";
        for (const std::string& line : history_) out << "  " << line << "\n";
        const std::string reports = sanitizer_reports();
        if (!reports.empty()) out << "sanitizer reports:\n" << reports.substr(0, 12000) << "\n";
        if (!meter_running()) out << "QV7 has ended\n";
        if (meter_running()) {
            // Where every thread of the meter that no longer answers waits.
            std::string stacks;
            run_capture("timeout 60 gdb -p " + std::to_string(pid_) +
                            " -batch -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)'",
                        &stacks);
            out << "the meter's threads:\n" << stacks.substr(0, 20000) << "\n";
        }
        const std::string console = read_text("/tmp/qv7.out");
        out << "the end of QV7's console:\n"
            << console.substr(console.size() > 3000 ? console.size() - 3000 : 0);
        ADD_FAILURE() << out.str();
        failed_ = true;
    }
    void note(const std::string& line) {
        history_.push_back(line);
        if (history_.size() > 60) history_.pop_front();
    }
    // Fails the test when the meter ended or a sanitizer spoke.
    bool healthy(const char* after) {
        if (failed_) return false;
        if (!meter_running()) {
            const int status = wait_exit(1);
            fail_with_history(std::string("QV7 ended (status ") + std::to_string(status) + ") after " +
                              after);
        } else if (!sanitizer_reports().empty()) {
            fail_with_history(std::string("a sanitizer report after ") + after);
        }
        return !failed_;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // One request of the fuzzing client: a code (mostly one of the table's), a data length (mostly
    // the handler's, else near it or anything) and data (small values that name plans, channels and
    // screens, or any bytes).
    bytes random_request() {
        uint8_t code;
        do {
            code = static_cast<uint8_t>(
                chance(80)
                    ? table_codes_[static_cast<size_t>(pick(0, static_cast<int>(table_codes_.size()) - 1))]
                    : pick(0, 255));
        } while (code == CMD_QUIT);
        const int wanted = monitor_cmd_table[code].data_length;
        int length;
        const int roll = pick(1, 100);
        if (wanted >= 0 && roll <= 60) {
            length = wanted;
        } else if (wanted >= 0 && roll <= 80) {
            length = std::max(0, wanted + pick(-1, 1));
        } else {
            length = chance(95) ? pick(0, 64) : pick(0, MONITOR_REQUEST_SIZE - 1);
        }
        for (uint8_t ending : kEndingCodes)
            if (code == ending && length == wanted) length = wanted + pick(1, 8);
        bytes payload{code};
        const bool small = chance(60);
        for (int i = 0; i < length; ++i)
            payload.push_back(static_cast<uint8_t>(small ? pick(0, 10) : pick(0, 255)));
        return payload;
    }
    // The request's frame, or a broken one; sets *closes when the meter drops the connection for it,
    // *served when the meter serves the request all the same (garbage before it is skipped).
    bytes framed(const bytes& payload, bool* closes, bool* served) {
        bytes out = frame(payload);
        *closes = false;
        const int kind = chance(85) ? 0 : pick(1, 5);
        *served = kind == 0 || kind == 4;
        switch (kind) {
            case 1:  // a wrong end byte: ignored
                out.back() = static_cast<uint8_t>(pick(0, 255));
                if (out.back() == MONITOR_FRAME_END) out.back() = 'x';
                break;
            case 2:  // a length of 0
                out = {MONITOR_FRAME_START, 0, 0, MONITOR_FRAME_END};
                *closes = true;
                break;
            case 3: {  // a length past the request buffer
                const int length = pick(MONITOR_REQUEST_SIZE + 1, 0xFFFF);
                out = {MONITOR_FRAME_START, static_cast<uint8_t>(length & 0xFF),
                       static_cast<uint8_t>(length >> 8)};
                *closes = true;
                break;
            }
            case 4: {  // garbage before the frame
                bytes garbage(static_cast<size_t>(pick(1, 32)));
                for (uint8_t& b : garbage) {
                    b = static_cast<uint8_t>(pick(0, 255));
                    if (b == MONITOR_FRAME_START) b = 0;
                }
                out.insert(out.begin(), garbage.begin(), garbage.end());
                break;
            }
            case 5:  // cut short: the connection ends inside the frame
                out.resize(static_cast<size_t>(pick(1, static_cast<int>(out.size()) - 1)));
                *closes = true;
                break;
        }
        return out;
    }

    // One connection of the fuzzing client: requests, each followed by the probe whose reply marks
    // the end of whatever the request got; at times a second connection waits meanwhile.
    void fuzz_connection() {
        const int fd = connect_to_meter();
        if (fd < 0) return fail_with_history("no connection to the meter");
        int waiting = -1;
        if (chance(10)) {
            // Interleaved: a connection that queues a request behind this one, and goes away unread.
            waiting = connect_to_meter();
            if (waiting >= 0) {
                // Never a zone change: served once this connection ends, its restart would come
                // unannounced in the middle of the next one.
                bytes queued = random_request();
                while (restarts_meter(queued)) queued = random_request();
                note("queued behind it: request " + hex(queued));
                send_all(waiting, frame(queued));
            }
        }
        const int requests = pick(1, 30);
        bool open = true;
        bool zone_change = false;
        const long monitor_before = monitor_thread();
        for (int i = 0; i < requests && open && !failed_; ++i) {
            bool closes = false;
            const bytes payload = random_request();
            bool served = false;
            const bytes raw = framed(payload, &closes, &served);
            note("request " + hex(payload) + (raw != frame(payload) ? " framed as " + hex(raw) : ""));
            ++requests_sent_;
            if (chance(10)) {
                // In 2 to 10 pieces, as a slow network delivers it, well within the frame limit.
                std::vector<size_t> cuts{0, raw.size()};
                for (int n = pick(1, 9); n > 0; --n)
                    cuts.push_back(static_cast<size_t>(pick(0, static_cast<int>(raw.size()))));
                std::sort(cuts.begin(), cuts.end());
                for (size_t c = 1; c < cuts.size(); ++c) {
                    send_all(fd, bytes(raw.begin() + static_cast<long>(cuts[c - 1]),
                                       raw.begin() + static_cast<long>(cuts[c])));
                    std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 100)));
                }
            } else {
                send_all(fd, raw);
            }
            if (closes) {
                if (raw.size() < 4 || raw[1] != 0 || raw[2] != 0) shutdown(fd, SHUT_WR);
                if (!closed_by_peer_within(fd, kAnswerBoundMs))
                    fail_with_history("a broken frame did not end the connection");
                open = false;
                break;
            }
            // A zone change restarts the meter once its reply is out: the connection ends here.
            if (restarts_meter(payload) && served) {
                zone_change = true;
                break;
            }
            const probe_result got = send_all(fd, frame(raw_client::kProbe))
                                         ? read_through_probe_reply(fd, kAnswerBoundMs)
                                         : probe_result::closed;
            if (got != probe_result::answered) {
                fail_with_history(std::string(got == probe_result::closed ? "the meter closed the connection"
                                                                          : "the meter did not answer") +
                                  " within " + std::to_string(kAnswerBoundMs / 1000) + " s after request " +
                                  hex(payload));
                open = false;
            }
        }
        if (waiting >= 0) hang_up(waiting, chance(50));
        if (zone_change) read_through_probe_reply(fd, kAnswerBoundMs);  // its reply, or the restart's close
        hang_up(fd, chance(50));
        if (zone_change && !failed_ && !settled_after_zone_change(monitor_before))
            fail_with_history("the meter did not come back after a zone change");
        // Commands the fuzzing client may have sent that would end the meter by themselves later:
        // the automatic power-off is switched off again.
        if (!failed_) housekeeping();
    }
    // The thread id of the meter's qv7_monitor thread (a restart makes a new one), or -1.
    long monitor_thread() const {
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "qv7_monitor")
                return atol(task.path().filename().c_str());
        }
        return -1;
    }
    // After a zone change: the meter restarts (a new monitor thread answers), or it refused the zone
    // and its monitor goes on answering. False when it answers neither way within the bound.
    bool settled_after_zone_change(long monitor_before) {
        const auto asked = clock_type::now();
        bool settled = false;
        wait_until(
            [&] {
                if (!meter_running()) return true;
                const long monitor = monitor_thread();
                raw_client probe(kPort);
                const bool answering = probe.connected() && probe.exchange(raw_client::kProbe, 1000) ==
                                                                frame(raw_client::kProbeReply);
                if (answering && monitor != monitor_before && monitor != -1) {
                    note("the meter restarted after the zone change");
                    ++restarts_;
                    settled = true;
                } else if (answering && monitor == monitor_before &&
                           seconds_since(asked) > kNoRestartAfterS) {
                    settled = true;
                }
                return settled;
            },
            kRestartBoundMs);
        return settled;
    }
    void housekeeping() {
        raw_client keeper(kPort);
        keeper.exchange({CMD_SETAUTOOFF, 0}, kAnswerBoundMs);
    }

    // A walk through the screens and the plans, as a remote user drives the meter: remote mode on
    // the screens, plan choices, the custom plan, deleted plans, channels, each given time to draw.
    // Faults that need several steps (a screen that keeps what a later step frees) show here.
    void state_walk() {
        const int fd = connect_to_meter();
        if (fd < 0) return fail_with_history("no connection to the meter");
        const int steps = pick(4, 12);
        for (int i = 0; i < steps && !failed_; ++i) {
            const int roll = pick(1, 100);
            bytes payload;
            if (roll <= 45)
                payload = {CMD_SETREMOTE, static_cast<uint8_t>(pick(0, 10))};
            else if (roll <= 60)
                payload = {CMD_SETPLAN, static_cast<uint8_t>(chance(20) ? 255 : pick(0, 8))};
            else if (roll <= 72)
                payload = {CMD_CUSTOMPLAN, static_cast<uint8_t>(pick(0, 3))};
            else if (roll <= 84)
                payload = {CMD_DELPLAN, static_cast<uint8_t>(chance(50) ? pick(0, 8) : pick(50, 58))};
            else if (roll <= 94)
                payload = {CMD_SETCHANNEL, static_cast<uint8_t>(pick(0, 40))};
            else
                payload = {CMD_SAVELOG};
            note("walk " + hex(payload));
            ++requests_sent_;
            if (!send_all(fd, frame(payload)) || !send_all(fd, frame(raw_client::kProbe)) ||
                read_through_probe_reply(fd, kAnswerBoundMs) != probe_result::answered) {
                fail_with_history("the meter did not answer within " + std::to_string(kAnswerBoundMs / 1000) +
                                  " s after " + hex(payload));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(100, 600)));
            if (!healthy("a step of a walk")) break;
        }
        hang_up(fd, chance(50));
    }

    // The second client: connects now and must be answered within the bound.
    void second_client_answered(const char* behind) {
        const auto asked = clock_type::now();
        raw_client second(kPort);
        const bytes reply = second.exchange(raw_client::kProbe, 15000);
        const double waited = seconds_since(asked);
        worst_wait_ = std::max(worst_wait_, waited);
        if (reply != frame(raw_client::kProbeReply) || waited > kSecondClientBoundS) {
            char text[160];
            snprintf(text, sizeof text, "a second client behind %s was answered after %.2f s (%s)", behind,
                     waited, reply.empty() ? "no answer" : "answered");
            fail_with_history(text);
        }
    }
    // A client that connects and says nothing: dropped after 4 s.
    void silent_client() {
        note("a silent client");
        const int fd = connect_to_meter();
        if (fd < 0) return fail_with_history("no connection to the meter");
        second_client_answered("a silent client");
        close(fd);
    }
    // A client that dribbles a frame: either fast enough to be whole within the frame limit (a byte
    // every 0.3 to 0.6 s), after which it reads its reply and hangs up, or slower than the limit
    // allows (a byte every 1 to 2 s of a longer frame), so that the meter drops it 4 s after its
    // first byte.
    void slow_client() {
        const bool within_limit = chance(50);
        const int gap_ms = within_limit ? pick(300, 600) : pick(1000, 2000);
        note(std::string("a slow client, a byte every ") + std::to_string(gap_ms) + " ms");
        const int fd = connect_to_meter();
        if (fd < 0) return fail_with_history("no connection to the meter");
        const bytes sent =
            within_limit ? frame(raw_client::kProbe) : frame({CMD_GETVERSION, 0, 0, 0, 0, 0, 0, 0});
        std::atomic<bool> stop{false};
        std::thread dribble([&] {
            for (uint8_t b : sent) {
                if (stop || ::send(fd, &b, 1, MSG_NOSIGNAL) != 1) return;
                for (int waited = 0; waited < gap_ms && !stop; waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (within_limit) read_through_probe_reply(fd, 5000);
            shutdown(fd, SHUT_RDWR);
        });
        // The first byte is on its way before the second client comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        second_client_answered(within_limit ? "a slow client" : "a client slower than the frame limit");
        stop = true;
        dribble.join();
        close(fd);
    }
    // A client that sends requests and never reads a reply, until the meter takes no more.
    void never_reading_client() {
        const uint8_t code = chance(50) ? static_cast<uint8_t>(CMD_GETPLOT) : raw_client::kProbe[0];
        note("a client that never reads, sending " + hex({code}));
        const int fd = connect_to_meter(4096);
        if (fd < 0) return fail_with_history("no connection to the meter");
        bytes flood;
        for (int i = 0; i < 512; ++i) {
            const bytes f = frame({code});
            flood.insert(flood.end(), f.begin(), f.end());
        }
        const auto start = clock_type::now();
        auto last_taken = start;
        size_t at = 0;
        while (clock_type::now() - last_taken < std::chrono::milliseconds(300) && seconds_since(start) < 20) {
            const ssize_t n = ::send(fd, flood.data() + at, flood.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at = (at + static_cast<size_t>(n)) % flood.size();
                last_taken = clock_type::now();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // dropped already
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        }
        requests_sent_ += static_cast<long>(flood.size() / frame({code}).size());
        second_client_answered("a client that never reads");
        close(fd);
    }

    int seconds_ = 20;
    uint32_t seed_ = 0;
    std::mt19937 random_;
    std::string reports_;
    std::deque<std::string> history_;
    std::vector<uint8_t> table_codes_;
    long requests_sent_ = 0;
    double worst_wait_ = 0;
    int restarts_ = 0;
    bool failed_ = false;
};

TEST_F(RemoteSoakTest, EveryCommandAndMisbehavingClientsLeaveTheMeterServing) {
    for (int code = 0; code < 256; ++code)
        if ((monitor_cmd_table[static_cast<size_t>(code)].code & 0xFF) == static_cast<uint32_t>(code) &&
            monitor_cmd_table[static_cast<size_t>(code)].handler)
            table_codes_.push_back(static_cast<uint8_t>(code));
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    housekeeping();

    const auto start = clock_type::now();
    int connections = 0, misbehaving = 0;
    while (seconds_since(start) < seconds_ && !failed_) {
        const int roll = pick(1, 100);
        if (roll <= 70) {
            fuzz_connection();
            ++connections;
        } else if (roll <= 85) {
            state_walk();
            ++connections;
        } else {
            ++misbehaving;
            if (roll <= 90)
                silent_client();
            else if (roll <= 95)
                slow_client();
            else
                never_reading_client();
        }
        if (!healthy("the last round")) break;
    }
    printf(
        "remote soak: %ld requests on %d connections, %d misbehaving clients, a second client answered "
        "within %.2f s at worst\n",
        requests_sent_, connections, misbehaving, worst_wait_);
    if (failed_) return;
    // A clean end, with the sanitizers' check of what is left at the exit.
    EXPECT_EQ(quit_qv7(), 0) << read_text("/tmp/qv7.out");
    const std::string reports = sanitizer_reports();
    EXPECT_TRUE(reports.empty()) << reports.substr(0, 12000);
}

}  // namespace
