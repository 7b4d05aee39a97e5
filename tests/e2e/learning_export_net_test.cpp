// The Learning Plan's web state file of a running QV7: remote mode on the Learning Plan learns the
// current plan over a scene of the test's own, and /tmp/data_lplan follows the learning with the
// channels found, always whole (each read parses from its first line to its last) and readable by
// a user other than the meter's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace fs = std::filesystem;

namespace {

// Two digital carriers and an analog channel 30 between them.
constexpr const char* kScene = R"({"name": "learning export", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 62.0,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 68.0, "cn_db": 42.0, "va_db": 12.0},
    {"standard": "DVB-T", "frequency_mhz": 618, "constellation": "64QAM", "level_dbuv": 66.0,
     "cn_db": 32.0, "mer_db": 31.0}]}})";

// The remote-mode item of the Learning Plan (its launcher item + 1).
constexpr uint8_t kSetRemote = 0x0f;
// The learning of the hundred CCIR channels (loaded CI machines: more).
constexpr int kLearningWaitMs = 240000;

// The whole file: the plan, its channel count, the row being learned, the channels learned and the
// profile; the date and time; then a line for each channel learned.
const std::regex kLayout(R"(CCIR;100;(-?\d+);(\d+);[^;|]*\|Date;[^|]*\|Time;[^|]*\|\n)"
                         R"(((Frequency;\d+\.\d{3} MHz;[^;|]*;\d+\|(Power|Video);[^|]*\|\n)*))");
const std::regex kChannelLine(
    R"(Frequency;(\d+\.\d{3}) MHz;([^;|]*);(\d+)\|(Power|Video);(-?[\d.]+);dBµV;-?\d\|)");

struct learned_line {
    std::string mhz, name, item;
    int index = -1;
    double level = 0;
};

std::vector<learned_line> learned_lines(const std::string& lines) {
    std::vector<learned_line> out;
    for (std::sregex_iterator it(lines.begin(), lines.end(), kChannelLine), end; it != end; ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[4], std::stoi((*it)[3]), std::stod((*it)[5])});
    return out;
}

class LearningExportE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    LearningExportE2ETest() { test_clock_ = true; }
    void SetUp() override {
        RemoteMeterTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    }
    // The file as another user reads it (the web server's): opened from the folder after giving up
    // root, so that only the file's own mode lets it through. Empty when it cannot.
    std::string read_as_nobody(const std::string& device_path) {
        const fs::path path = real(device_path);
        const int folder = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return "";
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return "";
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int fd = openat(folder, path.filename().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) _exit(3);
            char buffer[4096];
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                if (write(pipe_fds[1], buffer, static_cast<size_t>(n)) != n) _exit(4);
            _exit(0);
        }
        close(pipe_fds[1]);
        close(folder);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
    }
};

TEST_F(LearningExportE2ETest, TheLearnedChannelsReachTheWebFileWholeAndReadableByAnyone) {
    ASSERT_EQ(live_client().exchange({kSetRemote, REMOTE_LEARNING_PLAN}), frame({kSetRemote + 0x30}));
    // Every read while the learning runs is a whole file; the learning ends on the plan's last row
    // with the three channels found.
    std::smatch m;
    std::string text;
    int reads = 0, malformed = 0;
    const bool ended = wait_until(
        [&] {
            text = read_text("/tmp/data_lplan");
            if (text.empty()) return false;
            ++reads;
            if (!std::regex_match(text, m, kLayout)) {
                ++malformed;
                return false;
            }
            return m[1] == "99" && m[2] == "3";
        },
        kLearningWaitMs);
    ASSERT_TRUE(ended) << text;
    EXPECT_EQ(malformed, 0) << "of " << reads;
    EXPECT_GT(reads, 3);
    const std::vector<learned_line> lines = learned_lines(m[3]);
    ASSERT_EQ(lines.size(), 3u) << text;
    struct expected {
        const char* mhz;
        const char* name;
        const char* item;
        double level;
    };
    // An analog channel is named by its vision carrier, the frequency it is tuned to.
    const expected channels[] = {{"474.000", "CH21", "Power", 62.0},
                                 {"543.250", "CH30", "Video", 68.0},
                                 {"618.000", "CH39", "Power", 66.0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].index, i);
        EXPECT_EQ(lines[i].mhz, channels[i].mhz) << text;
        EXPECT_EQ(lines[i].name, channels[i].name);
        EXPECT_EQ(lines[i].item, channels[i].item);
        EXPECT_NEAR(lines[i].level, channels[i].level, 2.0) << channels[i].name;
    }

    // Replaced whole (no temporary left beside it) with a mode that lets the web server read it.
    struct stat st {};
    ASSERT_EQ(stat(real("/tmp/data_lplan").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(fs::exists(real("/tmp/data_lplan.tmp")));
    EXPECT_TRUE(std::regex_match(read_as_nobody("/tmp/data_lplan"), kLayout));
}

}  // namespace
