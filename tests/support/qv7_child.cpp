#include "tests/support/qv7_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/bench_root.h"

std::string benchmark_build_dir() {
    if (const char* dir = getenv("QV7_BUILD_DIR")) return dir;
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

qv7_child::qv7_child(const std::string& scene, const std::vector<std::string>& environment,
                     const std::function<void(const std::string& root)>& prepare) {
    if (prepare) prepare(root());
    const program_exec program(benchmark_build_dir() + "/bin/QV7", {"QV7"});
    const std::string out = root() + "/tmp/qv7.out";
    const std::string scene_file = root() + "/tmp/scene.json";
    if (!scene.empty()) std::ofstream(scene_file) << scene;
    pid_ = fork();
    if (pid_ == 0) {
        if (!freopen(out.c_str(), "w", stdout)) _exit(100);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!scene.empty()) setenv("QV7_SCENE", scene_file.c_str(), 1);
        for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
        program.exec();
        _exit(127);
    }
}

qv7_child::~qv7_child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

long qv7_child::board_memory_kb() const {
    std::ifstream maps("/proc/" + std::to_string(pid_) + "/smaps");
    long kb = 0;
    bool board = false;
    for (std::string line; std::getline(maps, line);) {
        // A mapping's first line starts with its address range ("7f...-7f... rw-s ... NAME").
        if (!line.empty() && isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
            board = line.find("/memfd:bench-ipu") != std::string::npos;
        else if (board && line.rfind("Rss:", 0) == 0)
            kb += atol(line.c_str() + 4);
    }
    return kb;
}

long qv7_child::status_kb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return atol(line.c_str() + field.size());
    return 0;
}
