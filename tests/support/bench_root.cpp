// Test fixture: a fresh bench root per test.
#include "tests/support/bench_root.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "bench/models/i2c_bus.h"
#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"

void BenchRootTest::SetUp() {
    char pattern[] = "/tmp/qv7-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::string error;
    ASSERT_EQ(bench_root_init(root_, &error), 0) << error;
    ASSERT_EQ(bench_set_root(root_), 0);
    setenv("QV7_ROOT", root_.c_str(), 1);
    // The tests in this process read the bus as the drivers drove it: every message, with its bytes.
    bench_i2c_log_set(bench_i2c_log_level::all);
}

void BenchRootTest::TearDown() {
    std::error_code ec;
    if (!root_.empty() && !getenv("QV7_KEEP_ROOT")) std::filesystem::remove_all(root_, ec);
}

std::string BenchRootTest::real(const std::string& device_path) const {
    return root_ + device_path;
}

std::string BenchRootTest::read_text(const std::string& device_path) const {
    std::ifstream in(real(device_path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> BenchRootTest::bench_log_lines(const std::string& name) const {
    std::ifstream in(real("/var/log/bench/" + name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool wait_until(const std::function<bool()>& condition, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string build_program(const std::string& name) {
    const char* dir = getenv("QV7_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/bin/" + name;
}

std::string program_command(const std::string& name) {
    return bench_launch_command(build_program(name));
}

program_exec::program_exec(const std::string& path, const std::vector<std::string>& argv)
    : launch_(bench_launch_of(path, argv)) {
    for (const std::string& word : launch_.argv) pointers_.push_back(const_cast<char*>(word.c_str()));
    pointers_.push_back(nullptr);
}

void program_exec::exec() const {
    execv(launch_.path.c_str(), pointers_.data());
}

std::string test_program(const std::string& name) {
    const char* dir = getenv("QV7_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/tests/" + name;
}

int run_capture(const std::string& command, std::string* output, bool with_stderr) {
    std::string line = command + (with_stderr ? " 2>&1" : "");
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool finishes_without_waiting_on(const std::string& real_fifo, const std::function<void()>& load) {
    auto done = std::async(std::launch::async, load);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    // A writer that comes and goes wakes a waiting open, and the read then ends at once; again for
    // every later open of the FIFO.
    do {
        int writer = open(real_fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    } while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    return false;
}
