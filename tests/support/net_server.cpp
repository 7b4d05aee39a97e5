// Test fixture: the FTP and HTTP test servers as child processes.
#include "tests/support/net_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/bench_root.h"

namespace {

std::string script_path() {
    return std::string(QV7_SOURCE_DIR) + "/tests/support/net_servers.py";
}

}  // namespace

test_server::test_server(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> argv{"/usr/bin/python3", script_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], 1);
        // The servers' own logs only when asked for.
        if (!getenv("QV7_TEST_VERBOSE")) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(null);
        }
        close(out[0]);
        close(out[1]);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (sscanf(line.c_str(), "ready %d", &port_) != 1) port_ = 0;
}

test_server::~test_server() {
    stop();
}

std::string test_server::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void test_server::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool test_server::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool make_test_certificate(const std::string& folder, std::string* cert, std::string* key) {
    *cert = folder + "/server.pem";
    *key = folder + "/server.key";
    std::string output;
    int rc = run_capture(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
            *key + "' -out '" + *cert + "'",
        &output, true);
    return rc == 0 && access(cert->c_str(), R_OK) == 0 && access(key->c_str(), R_OK) == 0;
}
