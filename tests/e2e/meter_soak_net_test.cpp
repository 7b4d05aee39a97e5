// The whole meter under load: QV7 on the default scene, its keys pressed through every screen of
// the home screen and their Setup menus while a client sends every remote command (and many with
// random data) on the remote-control port, for QV7_METER_SOAK_SECONDS (20 s by default, as in make
// check; make soak runs it for minutes under ThreadSanitizer; QV7_METER_SOAK_SEED picks other
// requests). Every QV7_METER_SOAK_RESTART_SECONDS (8 by default) the client restarts the meter,
// by CMD_RESETSW or by a zone change in turn, and the keys go on through the restart. The meter
// must keep answering and end with status 0 at the remote quit: a sanitized QV7 that found a data
// race, a use after free or a deadlock ends otherwise (ThreadSanitizer's reports end it with status
// 66), and its reports are printed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/control_client.h"
#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

using clock_type = std::chrono::steady_clock;

int seconds_setting(const char* name, int fallback) {
    const char* text = getenv(name);
    const int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : fallback;
}
int soak_seconds() {
    return seconds_setting("QV7_METER_SOAK_SECONDS", 20);
}
int restart_seconds() {
    return seconds_setting("QV7_METER_SOAK_RESTART_SECONDS", 8);
}

std::string default_scene() {
    const char* source = getenv("QV7_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : QV7_SOURCE_DIR) + "/bench/scenes/default.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A request code with the data length its table entry takes (-1: any, the sender chooses).
struct command {
    monitor_code code;
    int length;
};

// Every command but those that end or restart the program (the quit ends the run, the restarts come
// in their own turn); here the zone is only ever asked for one beyond the table, which changes
// nothing.
const command kCommands[] = {
    {CMD_SETFREQ, 4},
    {CMD_SETAGC2, 1},
    {CMD_SETFILTER, 1},
    {CMD_SETGAINPATH, 1},
    {CMD_GETPWR, 0},
    {CMD_GETADCSAT, 0},
    {CMD_GETESPECTRO, 4},
    {CMD_SETFI, 2},
    {CMD_SETGAINIF, 1},
    {CMD_SETPREAMP, 1},
    {CMD_SETPOSTAMP, 1},
    {CMD_SETCHANNEL, 1},
    {CMD_SETPLAN, 1},
    {CMD_SETREMOTE, 1},
    {CMD_SETACCESSORY, 3},
    {CMD_INIT_FREESCALE, 0},
    {CMD_SETAGC1, 1},
    {CMD_SETSERIAL, 17},
    {CMD_GETSERIAL, 1},
    {CMD_SETMAC, 6},
    {CMD_GETMAC, 0},
    {CMD_GETRFPWR, 0},
    {CMD_GETVCAG, 0},
    {CMD_LOADCUSTOMPLAN, 1},
    {CMD_SETADMODE, 1},
    {CMD_SETFRE, 4},
    {CMD_GETCHANNEL, 0},
    {CMD_SETDFE, 1},
    {CMD_SAVELOG, 0},
    {CMD_GETPOWERSTATUS, 0},
    {CMD_GETTEMP, 0},
    {CMD_GETVERSION, -1},
    {CMD_SETPROFILE, 1},
    {CMD_SETSPAN, 1},
    {CMD_RESETCONFIG, 0},
    {CMD_DELETELOGS, 0},
    {CMD_NOOP_29, 1},
    {CMD_NOOP_2A, 1},
    {CMD_DELPLAN, 1},
    {CMD_INSTALLPROFILE, 1},
    {CMD_SETZONE, 1},
    {CMD_GETZONE, 0},
    {CMD_SETTRACES, 2},
    {CMD_SETFACTORY, 1},
    {CMD_SETBAND, 1},
    {CMD_SETLNB, 1},
    {CMD_GETLNB, 0},
    {CMD_RELOADFILES, 1},
    {CMD_SETTIME, 8},
    {CMD_EXEC, -1},
    {CMD_GETPLOT, 0},
    {CMD_GETPROFILE, 0},
    {CMD_CUSTOMPLAN, 1},
    {CMD_SETREFLEV, 1},
    {CMD_SETBW, 1},
    {CMD_SETSR, 2},
    {CMD_SETMODULATION, 1},
    {CMD_SETSTANDARD, 1},
    {CMD_SETMODE, 1},
    {CMD_SETAUTOOFF, 1},
    {CMD_SETUNITS, 1},
    {CMD_GETCONFIG, 0},
    {CMD_SETCONFIG, -1},
    {CMD_ZERO_WORD_65, 0},
    {CMD_NOOP_66, 2},
    {CMD_ONE_BYTE_68, 0},
    {CMD_GETUPDATEVERSION, 0},
};

// The data of a request: mostly values the meter takes (screens, plans, channels, bands and
// frequencies it knows), now and then any bytes.
class request_maker {
  public:
    explicit request_maker(unsigned seed) : random_(seed) {}
    bytes data(const command& c, const bytes& config_record) {
        const bool any = pick(4) == 0;
        switch (c.code) {
            case CMD_SETREMOTE:
                return {remote_mode()};
            case CMD_SETPLAN:
            case CMD_DELPLAN:
            case CMD_CUSTOMPLAN:
                return {static_cast<uint8_t>(any ? pick(256) : pick(6))};
            case CMD_LOADCUSTOMPLAN:
                return {static_cast<uint8_t>(50 + pick(4))};
            case CMD_SETCHANNEL:
                return {static_cast<uint8_t>(pick(80))};
            case CMD_SETBAND:
                return {static_cast<uint8_t>(pick(3))};
            case CMD_SETZONE:
                return {200};
            case CMD_SETFACTORY:
                return {0};
            case CMD_SETFREQ:
            case CMD_SETFRE: {
                static const uint32_t kHz[] = {474000000, 626000000, 306000000, 1200000000, 1575000000};
                return u32le(any ? static_cast<uint32_t>(random_()) : kHz[pick(std::size(kHz))]);
            }
            case CMD_SETTIME:
                return {0x00, 0x5E, 0x0B, 0x66, 0, 0, 0, 0};  // a fixed date in 2024
            case CMD_SETCONFIG:
                return any || config_record.empty() ? random_bytes(1 + pick(64)) : config_record;
            case CMD_EXEC:
                return random_bytes(pick(12));
            case CMD_GETVERSION:
                return pick(2) ? bytes{} : bytes{static_cast<uint8_t>(pick(3))};
            default:
                return random_bytes(static_cast<size_t>(c.length));
        }
    }
    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

  private:
    // Remote mode on a screen (launcher item + 1), on the home screen or any value, at most once in
    // a few seconds: off otherwise, so that the keys have the screens most of the time.
    static constexpr uint8_t kScreens[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
    static constexpr auto kRemoteModeEvery = std::chrono::seconds(6);
    uint8_t remote_mode() {
        const auto now = clock_type::now();
        if (now - remote_mode_since_ < kRemoteModeEvery) return 0;
        remote_mode_since_ = now;
        return static_cast<uint8_t>(pick(4) == 0 ? pick(256) : kScreens[pick(std::size(kScreens))]);
    }
    clock_type::time_point remote_mode_since_ = clock_type::now();
    static bytes u32le(uint32_t v) {
        return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)};
    }
    bytes random_bytes(size_t n) {
        bytes out(n);
        for (auto& b : out) b = static_cast<uint8_t>(random_());
        return out;
    }
    std::mt19937 random_;
};

// A client that keeps its connection (and opens another when the meter closed it) and reads whole
// frames: a request is followed by the probe, so that a request without a reply costs no wait.
class soak_client {
  public:
    ~soak_client() { drop(); }
    // The reply's payload (empty when none came); false when the meter did not answer the probe.
    bool ask(const bytes& payload, bytes* reply) {
        if (fd_ < 0 && !open()) return false;
        reply->clear();
        const bytes request = frame(payload), probe = frame(raw_client::kProbe);
        bytes both = request;
        both.insert(both.end(), probe.begin(), probe.end());
        if (::send(fd_, both.data(), both.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(both.size()))
            return drop();
        for (;;) {
            bytes payload_in;
            if (!next_frame(&payload_in)) return drop();
            if (payload_in == raw_client::kProbeReply) return true;
            *reply = payload_in;
        }
    }

  private:
    bool open() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = loopback(monitor_port_get());
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
        return drop();
    }
    bool drop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        buffer_.clear();
        return false;
    }
    // One whole frame's payload, within the events' bound.
    bool next_frame(bytes* payload) {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(kEventWaitMs);
        for (;;) {
            if (buffer_.size() >= 4) {
                const size_t length = buffer_[1] | (buffer_[2] << 8);
                if (buffer_.size() >= length + 4) {
                    payload->assign(buffer_.begin() + 3, buffer_.begin() + 3 + static_cast<long>(length));
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(length) + 4);
                    return true;
                }
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) return false;
            uint8_t chunk[8192];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer_.insert(buffer_.end(), chunk, chunk + n);
        }
    }
    int fd_ = -1;
    bytes buffer_;
};

// Launcher items of the home screen and the keys that leave each screen (HOME on Spectrum, whose
// BACK narrows the span, and on Learning Plan, whose first HOME stops the learning).
struct screen_visit {
    int item;
    const char* inside;  // keys on the screen
    const char* leave;
};
const screen_visit kVisits[] = {
    {0, "RIGHT END DOWN OK BACK BACK", "BACK"},  // Channel Info: a channel on, the plan list open
    {1, "RIGHT UP END OK BACK", "HOME"},         // Spectrum: a step, the reference, its menu
    {2, "DOWN OK", "BACK"},                      // Mpeg: a service chosen and played
    {3, "RIGHT OK END BACK", "BACK"},            // System Scan: a row, the details, its menu
    {4, "OK RIGHT END BACK", "BACK"},            // Satellite Test
    {5, "RIGHT OK", "HOME"},                     // Learning Plan: stopped by the first HOME
    {6, "OK RIGHT END BACK", "BACK"},            // Constellation: the zoom, a step, its menu
    {7, "RIGHT END BACK", "BACK"},               // Echoes
    {8, "OK", "BACK"},                           // Video camera
    {9, "DOWN OK BACK", "BACK"},                 // the main Setup menu
};

class MeterSoakE2ETest : public RemoteMeterTest {
  protected:
    // Sends keys; false once QV7 no longer takes them.
    bool press(const std::string& names) {
        std::string out;
        return run_capture(program_command("qv7-bench") + " key " + root_ + " " + names, &out, true) == 0;
    }
    // Back on the home screen (remote mode ends at BACK too; a window that a remote command or a
    // key opened over a screen closes at BACK or OK), within a few keys.
    bool home() {
        static const char* const kLeave[] = {"HOME", "BACK", "BACK", "OK", "HOME", "BACK", "OK", "BACK"};
        for (const char* key : kLeave) {
            if (screen().name == "HOME") return true;
            if (!press(key)) return false;
        }
        return screen().name == "HOME";
    }
    // One screen of the home screen, opened, used and left; false when the meter stopped taking keys.
    bool visit(const screen_visit& v, std::set<std::string>* seen) {
        if (!home()) return false;
        const int at = screen().item;
        if (at < 0) return false;
        const int steps = (v.item - at + 10) % 10;
        std::string moves;
        for (int i = 0; i < steps; ++i) moves += i ? " DOWN" : "DOWN";
        if ((!moves.empty() && !press(moves)) || !press("OK")) return false;
        seen->insert(showing([](const shown_screen& s) { return s.name != "HOME"; }, 3000).name);
        press(v.inside);
        press(v.leave);
        return true;
    }
    // Waits until the meter takes keys again (after a restart); false when the run ended first.
    bool keys_taken_again(clock_type::time_point end) {
        std::string reply;
        while (clock_type::now() < end) {
            if (bench_control_request(root_, "ping", &reply) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Every screen of the home screen in turn, as long as the run lasts, through the restarts.
    void tour(clock_type::time_point end, std::atomic<int>* visits, std::set<std::string>* seen) {
        while (clock_type::now() < end) {
            for (const screen_visit& v : kVisits) {
                if (clock_type::now() >= end) return;
                if (visit(v, seen))
                    ++*visits;
                else if (!keys_taken_again(end))
                    return;
            }
        }
    }
    // The restarts the meter announced on its console so far.
    int restarts_announced() {
        const std::string console = read_text("/tmp/qv7.out");
        int count = 0;
        for (size_t at = console.find("Reiniciando aplicación"); at != std::string::npos;
             at = console.find("Reiniciando aplicación", at + 1))
            ++count;
        return count;
    }
    // The n-th restart: CMD_RESETSW, or a zone change (zone 1, then back to 0) in turn. True once the
    // meter restarted and answers again.
    bool restart(int n) {
        const bytes request = n % 2 == 0 ? bytes{CMD_RESETSW} : bytes{CMD_SETZONE, static_cast<uint8_t>(n % 4 == 1)};
        const int before = restarts_announced();
        raw_client asker(monitor_port_get());
        if (asker.exchange(request) != frame({static_cast<uint8_t>(request[0] + 0x30)})) return false;
        const auto gone = [&] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid_;
        };
        return wait_until([&] { return restarts_announced() > before || gone(); }) &&
               restarts_announced() > before && wait_answering();
    }
    // The stack of every thread of the meter, when it stops answering (gdb, where the machine has it).
    void print_thread_stacks() {
        std::string out;
        if (run_capture("command -v gdb", &out) != 0) return;
        run_capture("gdb -p " + std::to_string(pid_) + " -batch -ex 'thread apply all bt' 2>&1", &out, true);
        std::cout << "QV7's threads, not answering:\n" << out;
    }
    void print_reports() {
        namespace fs = std::filesystem;
        for (const auto& entry : fs::directory_iterator(real("/tmp")))
            if (entry.path().filename().string().rfind("sanitizer.", 0) == 0)
                std::cout << read_text("/tmp/" + entry.path().filename().string());
    }
};

TEST_F(MeterSoakE2ETest, EveryScreenUnderKeysWhileEveryRemoteCommandArrivesRunsCleanToItsQuit) {
    // The sanitizers' reports go into the bench root, where the test prints them.
    const std::string reports = "log_path=" + real("/tmp/sanitizer");
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* options = getenv(name);
        setenv(name, (std::string(options ? options : "") + ":" + reports).c_str(), 1);
    }
    // Zone and language set: no first-start window.
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_on(default_scene()));
    ASSERT_TRUE(showing([](const shown_screen& s) { return !s.name.empty(); }).name.size());

    const auto end = clock_type::now() + std::chrono::seconds(soak_seconds());
    std::atomic<int> visits{0};
    std::set<std::string> seen;
    std::thread keys_thread([&] { tour(end, &visits, &seen); });

    const char* seed = getenv("QV7_METER_SOAK_SEED");  // another run's requests, to look further
    request_maker maker(seed ? static_cast<unsigned>(atoi(seed)) : 20240601u);
    auto client = std::make_unique<soak_client>();
    bytes config_record, reply;
    std::vector<int> sent(std::size(kCommands), 0);
    int unanswered = 0, ended_status = -1, restarts = 0;
    auto next_restart = clock_type::now() + std::chrono::seconds(restart_seconds());
    for (size_t n = 0; clock_type::now() < end; ++n) {
        if (clock_type::now() >= next_restart) {
            client.reset();  // its connection goes with the program it was served by
            if (!restart(restarts)) {
                ended_status = wait_exit(1);
                ADD_FAILURE() << "restart " << restarts << " did not come back (status " << ended_status << ")";
                break;
            }
            ++restarts;
            client = std::make_unique<soak_client>();
            next_restart = clock_type::now() + std::chrono::seconds(restart_seconds());
            continue;
        }
        // Every command in turn, and as many more picked at random.
        const size_t index = n % 2 ? maker.pick(std::size(kCommands)) : (n / 2) % std::size(kCommands);
        const command& c = kCommands[index];
        bytes payload{c.code};
        const bytes data = maker.data(c, config_record);
        payload.insert(payload.end(), data.begin(), data.end());
        if (!client->ask(payload, &reply)) {
            // A meter that ended (a sanitizer's report ends it) or that stopped answering ends the run.
            ended_status = wait_exit(1);
            if (ended_status >= 0) {
                ADD_FAILURE() << "QV7 ended with status " << ended_status << " after code " << int(c.code);
                break;
            }
            if (++unanswered == 2) print_thread_stacks();
            if (unanswered == 3) {
                ADD_FAILURE() << "the meter stopped answering after code " << int(c.code);
                break;
            }
            continue;
        }
        unanswered = 0;
        ++sent[index];
        // Some 50 requests a second: the screens get their passes between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (c.code == CMD_GETCONFIG && reply.size() > 1) config_record.assign(reply.begin() + 1, reply.end());
    }
    keys_thread.join();
    if (ended_status >= 0) {
        print_reports();  // the fixture prints the console's last lines
        return;
    }
    if (unanswered == 3) return;

    for (size_t i = 0; i < std::size(kCommands); ++i)
        EXPECT_GT(sent[i], 0) << "code " << int(kCommands[i].code);
    EXPECT_GT(visits.load(), 0);
    if (soak_seconds() > restart_seconds()) {
        EXPECT_GT(restarts, 0);
    }
    std::string names;
    for (const std::string& name : seen) names += (names.empty() ? "" : ", ") + name;
    int requests = 0;
    for (int n : sent) requests += n;
    std::cout << requests << " requests answered, " << restarts << " restarts, " << visits.load()
              << " screens visited: " << names << "\n";
    client_.reset();
    const int status = quit_qv7();
    if (status != 0) print_reports();
    EXPECT_EQ(status, 0) << "QV7 ended otherwise than by the quit (66: ThreadSanitizer reports)";
}

}  // namespace
