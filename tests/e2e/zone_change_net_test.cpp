// The zone change of the remote side (CMD_SETZONE) against a running QV7, killed at many points: the
// next start finds the old zone with its plans and configuration, or the new zone with its own, and
// QV7 starts on that root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "bench/control_client.h"
#include "tests/support/crash_points.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"

namespace {

namespace fs = std::filesystem;

constexpr long kZoneOffset = 17;
constexpr uint8_t kZoneChange = 0x2d;

class ZoneChangeTest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    ZoneChangeTest() { test_clock_ = true; }
    // The plan files directly in the plan folder, with their contents (the listado index beside them
    // is written anew by every start).
    std::map<std::string, std::string> plans() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(real("/usr/share/plans"))) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() && entry.path().extension() == ".dat")
                found[name] = read_text("/usr/share/plans/" + name);
        }
        return found;
    }
    // Their names, for the messages.
    static std::string names(const std::map<std::string, std::string>& files) {
        std::string text;
        for (const auto& [name, content] : files) text += name + " ";
        return text;
    }
    int zone_byte() const { return static_cast<uint8_t>(read_text("/dev/mtdblock3").at(kZoneOffset)); }
    void set_zone_byte(uint8_t zone) {
        std::fstream flash(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(kZoneOffset);
        flash.put(static_cast<char>(zone));
    }
    // The meter as before the change: these plans, zone 0, no configuration file.
    void restore(const std::map<std::string, std::string>& files) {
        for (const auto& [name, text] : plans()) fs::remove(real("/usr/share/plans/" + name));
        for (const auto& [name, text] : files) std::ofstream(real("/usr/share/plans/" + name)) << text;
        fs::remove(real("/etc/QV7/config"));
        set_zone_byte(0);
    }
    // Runs QV7, arms the crash point and asks for zone 1; true when QV7 was killed, false when the
    // change went through and QV7 restarted (it is then ended).
    bool zone_change_killed_at(long change) {
        start_qv7();
        EXPECT_TRUE(wait_answering());
        std::string reply;
        EXPECT_EQ(bench_control_request(root_, "crash " + std::to_string(change), &reply), 0) << reply;
        raw_client client(1111);
        client.send(frame({kZoneChange, 1}));
        EXPECT_TRUE(wait_until([&] {
            siginfo_t info{};
            const bool gone =
                waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_;
            return gone || read_text("/tmp/qv7.out").find("Reiniciando aplicación") != std::string::npos;
        }));
        if (read_text("/tmp/qv7.out").find("Reiniciando aplicación") == std::string::npos) {
            EXPECT_EQ(wait_exit(kEventWaitMs / 1000), 128 + SIGKILL);
            return true;
        }
        EXPECT_TRUE(wait_answering()) << "the restarted QV7";
        EXPECT_EQ(quit_qv7(), 0);
        return false;
    }
};

TEST_F(ZoneChangeTest, AKilledZoneChangeIsFinishedOrUndoneAndQV7StartsOnTheRoot) {
    set_zone_byte(0);
    const auto old_plans = plans();
    ASSERT_FALSE(old_plans.empty());
    // What zone 1 installs, from one change that is not killed.
    ASSERT_FALSE(zone_change_killed_at(1000000));
    const auto new_plans = plans();
    ASSERT_EQ(zone_byte(), 1);
    ASSERT_TRUE(new_plans != old_plans) << names(new_plans);

    int kills = crash_at_every_change(
        [&](long change) { return zone_change_killed_at(change); }, [&] { restore(old_plans); },
        [&](long) {
            start_qv7();
            EXPECT_TRUE(wait_answering()) << "QV7 does not start on what the kill left";
            const auto now = plans();
            if (now == old_plans) {
                EXPECT_EQ(zone_byte(), 0);
            } else {
                EXPECT_TRUE(now == new_plans) << "a half-swapped plan folder: " << names(now);
                EXPECT_EQ(zone_byte(), 1);
            }
            EXPECT_FALSE(fs::exists(real("/usr/share/.qv7-staging")));
            EXPECT_EQ(quit_qv7(), 0);
        },
        2000, 3);
    EXPECT_GE(kills, 5);
}

}  // namespace
