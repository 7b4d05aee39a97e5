// Test fixture: one of the test servers of net_servers.py (FTP or HTTP) as a child process on
// 127.0.0.1 of the test's private network namespace. Only *_net_test programs start one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class test_server {
  public:
    // Starts "net_servers.py ARGS..." and waits (up to 20 s) for it to listen; port() is 0 when it
    // did not come up.
    explicit test_server(const std::vector<std::string>& args);
    ~test_server();
    test_server(const test_server&) = delete;
    test_server& operator=(const test_server&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string address() const;
    // Kills the server now (a server gone in the middle of a session).
    void stop();
    // True while the process runs.
    bool running();

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A self-signed certificate and key for 127.0.0.1 in folder (made with the openssl program):
// true when both files are there.
bool make_test_certificate(const std::string& folder, std::string* cert, std::string* key);
