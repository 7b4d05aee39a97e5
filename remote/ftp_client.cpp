// ftp_client: the FTP control connection, with its TLS session kept per socket.
#include "remote/ftp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/utils.h"
#include "platform/platform.h"
#include "remote/net_transfer.h"

namespace {

// One control connection: its TLS session (null while clear) and the bytes read past the last
// answer. g_connections_mutex guards the map, not the sessions: a socket has one user at a time.
struct connection {
    SSL_CTX* context = nullptr;
    SSL* tls = nullptr;
    std::string pending;
    std::string server_name;  // what the peer's certificate was checked for
};
std::mutex g_connections_mutex;
std::map<int, connection> g_connections;

connection& connection_of(int socket) {
    std::lock_guard guard(g_connections_mutex);
    return g_connections[socket];
}

// Holds SIGPIPE back on this thread while a TLS write runs into a closed connection, and drops the
// one it raised: the write then fails with EPIPE instead of ending the program.
class sigpipe_guard {
  public:
    sigpipe_guard() {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigpending(&before_);
        pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
    }
    ~sigpipe_guard() {
        sigset_t now;
        sigpending(&now);
        if (sigismember(&now, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
            sigset_t pipe_set;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            timespec zero{0, 0};
            sigtimedwait(&pipe_set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

  private:
    sigset_t old_{};
    sigset_t before_{};
};

bool write_all(int socket, const char* data, size_t size) {
    connection& c = connection_of(socket);
    if (c.tls) {
        sigpipe_guard guard;
        return SSL_write(c.tls, data, static_cast<int>(size)) == static_cast<int>(size);
    }
    return fd_send_all(socket, data, size);
}

using answer_clock = std::chrono::steady_clock;

// Waits until the socket has data or the deadline passes: true, or false with errno set (ETIMEDOUT
// at the deadline).
bool wait_readable(int socket, answer_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - answer_clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{socket, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) {
            if (n == 0) errno = ETIMEDOUT;
            return false;
        }
    }
}

// Reads up to size bytes before the deadline: the count, 0 at the end of the connection, -1 on a
// failure.
ssize_t read_some(int socket, char* buffer, size_t size, answer_clock::time_point deadline) {
    connection& c = connection_of(socket);
    if (c.tls && SSL_pending(c.tls) == 0 && !wait_readable(socket, deadline)) return -1;
    if (c.tls) {
        // A record that comes in pieces must come whole before the deadline too.
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - answer_clock::now());
        const long us = std::max<long>(left.count(), 1000);
        timeval limit{us / 1000000, us % 1000000};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        int n = SSL_read(c.tls, buffer, static_cast<int>(size));
        if (n > 0) return n;
        int error = SSL_get_error(c.tls, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (errno == 0) errno = EPROTO;
        return -1;
    }
    if (!wait_readable(socket, deadline)) return -1;
    ssize_t n;
    do {
        n = recv(socket, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The answer's last line: "ddd text". Reads pieces of up to FTP_ANSWER_READ bytes until it is
// there; "" when the connection fails first, or when the whole answer does not come within
// FTP_ANSWER_TIMEOUT_MS (errno ETIMEDOUT) or runs past FTP_ANSWER_MAX bytes (errno EMSGSIZE).
std::string read_answer_line(int socket) {
    connection& c = connection_of(socket);
    std::string& data = c.pending;
    const auto deadline = answer_clock::now() + std::chrono::milliseconds(FTP_ANSWER_TIMEOUT_MS);
    size_t line_start = 0;
    size_t answer_bytes = 0;  // of this answer, taken from data so far
    for (;;) {
        size_t end;
        while ((end = data.find('\n', line_start)) != std::string::npos) {
            std::string line = data.substr(line_start, end - line_start);
            line_start = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() >= 4 && line[3] == ' ' && isdigit(static_cast<unsigned char>(line[0])) &&
                isdigit(static_cast<unsigned char>(line[1])) &&
                isdigit(static_cast<unsigned char>(line[2]))) {
                data.erase(0, line_start);
                return line;
            }
            puts("Found new line");
        }
        answer_bytes += line_start;
        data.erase(0, line_start);
        line_start = 0;
        if (answer_bytes + data.size() >= FTP_ANSWER_MAX) {
            data.clear();
            errno = EMSGSIZE;
            return "";
        }
        char piece[FTP_ANSWER_READ];
        errno = 0;
        ssize_t n = read_some(socket, piece, sizeof piece, deadline);
        if (n <= 0) {
            if (n == 0 && errno == 0) errno = ECONNRESET;
            return "";
        }
        data.append(piece, static_cast<size_t>(n));
    }
}

int answer_code(const std::string& line) {
    return line.empty() ? -1 : atoi(line.substr(0, 3).c_str());
}

// One command with CR LF; the text must be one line.
int send_command(int socket, const std::string& command, bool expect_answer) {
    if (command.find_first_of("\r\n") != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    std::string line = command + "\r\n";
    if (!write_all(socket, line.data(), line.size())) return -1;
    return expect_answer ? ftp_parse_answer(socket) : 0;
}

SSL_CTX* client_context() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    if (file_exist(kNetworkTrustPath))
        SSL_CTX_load_verify_locations(context, plat_path(kNetworkTrustPath).c_str(), nullptr);
    return context;
}

// The TLS handshake on a socket with a context, the peer's certificate checked for the server name
// (an address or a host name); the session to resume, when given.
bool handshake(connection& c, int socket, SSL_CTX* context, const std::string& server_name,
               SSL_SESSION* resumed) {
    if (server_name.empty()) return false;  // nothing to check the certificate against
    c.context = context;
    c.server_name = server_name;
    c.tls = SSL_new(c.context);
    if (!c.tls) return false;
    SSL_set_fd(c.tls, socket);
    X509_VERIFY_PARAM* param = SSL_get0_param(c.tls);
    in_addr address{};
    if (inet_pton(AF_INET, server_name.c_str(), &address) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, server_name.c_str());
    } else {
        SSL_set_tlsext_host_name(c.tls, server_name.c_str());
        X509_VERIFY_PARAM_set1_host(param, server_name.c_str(), 0);
    }
    // A data connection resumes the control connection's session: servers take it as the proof
    // that both come from one client.
    if (resumed) SSL_set_session(c.tls, resumed);
    sigpipe_guard guard;
    if (SSL_connect(c.tls) != 1) {
        ERR_print_errors_fp(stdout);
        SSL_free(c.tls);
        c.tls = nullptr;
        return false;
    }
    return true;
}

// AUTH TLS and the handshake.
bool secure(int socket, const char* server_name) {
    if (ftp_send(socket, "AUTH TLS", true) != 234) return false;
    connection& c = connection_of(socket);
    c.pending.clear();  // nothing read in clear may count after the handshake
    SSL_CTX* context = client_context();
    return context && handshake(c, socket, context, server_name ? server_name : "", nullptr);
}

// PBSZ 0 and PROT P (RFC 4217): the data connections go inside TLS as the control connection does.
bool protect_data(int socket) {
    return send_command(socket, "PBSZ 0", true) == 200 && send_command(socket, "PROT P", true) == 200;
}

}  // namespace

int ftp_parse_answer(int socket) {
    std::string line = read_answer_line(socket);
    if (line.empty()) {
        perror("ftp_parse_answer");
        return -1;
    }
    int code = answer_code(line);
    printf("Server sent %d\n", code);
    return code;
}

int ftp_send(int socket, const char* text, bool expect_answer) {
    return send_command(socket, text ? text : "", expect_answer);
}

int ftp_login(int socket, const char* user, const char* password, const char* server_name) {
    puts("Connecting to server ...");
    if (ftp_parse_answer(socket) != 220) {
        puts("Error connecting to ftp server");
        return -1;
    }
    puts("OK");
    if (!secure(socket, server_name)) {
        puts("Error securing ftp connection");
        return -1;
    }
    printf("Sending user %s ...\n", user);
    if (send_command(socket, std::string("user ") + user, true) != 331) {
        puts("Error sending user cmd");
        return -1;
    }
    puts("OK");
    std::string pass = std::string("pass ") + (password ? password : "");
    int code = send_command(socket, pass, true);
    std::fill(pass.begin(), pass.end(), '\0');
    if (code != 230) {
        puts("Error sending pass");
        return -1;
    }
    puts("OK");
    // As other clients do, once logged in (some servers take them only then).
    if (!protect_data(socket)) {
        puts("Error protecting ftp data connections");
        return -1;
    }
    return 0;
}

int ftp_set_pasv(int socket, int* port) {
    if (send_command(socket, "pasv", false) < 0) {
        perror("ftp_set_pasv");
        return -1;
    }
    std::string line = read_answer_line(socket);
    if (line.empty()) {
        perror("ftp_set_pasv");
        return -1;
    }
    int code = answer_code(line);
    if (code != 227) {
        printf("Bad code %d found in pasv response\n", code);
        return -1;
    }
    size_t open = line.find('(');
    unsigned p[6];
    if (open == std::string::npos ||
        sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]) != 6) {
        puts("Error parsing passv response");
        return -1;
    }
    for (unsigned v : p) {
        if (v > 255) {
            puts("Bad data in pasv response");
            return -1;
        }
    }
    *port = static_cast<int>(p[4] * 256 + p[5]);
    printf("Configured passive port %d on %d.%d.%d.%d\n", *port, p[0], p[1], p[2], p[3]);
    return 1;
}

int ftp_retrieve(int socket, const char* file) {
    printf("Retrieving file %s\n", file);
    if (send_command(socket, "type I", true) < 0) return -1;
    return send_command(socket, std::string("retr ") + file, false);
}

int ftp_store(int socket, const char* file) {
    if (send_command(socket, "type I", true) < 0) return -1;
    return send_command(socket, std::string("stor ") + file, false);
}

int ftp_resolve(const char* host, char* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        puts("Fallo na resolucion de nome");
        return -1;
    }
    sockaddr_in in{};
    memcpy(&in, found->ai_addr, sizeof in);
    inet_ntop(AF_INET, &in.sin_addr, address, INET_ADDRSTRLEN);
    freeaddrinfo(found);
    printf("IP %s\n", address);
    return 0;
}

int ftp_data_secure(int control, int data) {
    SSL_CTX* context = nullptr;
    SSL_SESSION* session = nullptr;
    std::string server_name;
    {
        const connection& c = connection_of(control);
        if (c.tls && c.context && SSL_CTX_up_ref(c.context) == 1) {
            context = c.context;
            session = SSL_get1_session(c.tls);
            server_name = c.server_name;
        }
    }
    bool secured = false;
    if (context) {
        connection& d = connection_of(data);
        d.pending.clear();
        secured = handshake(d, data, context, server_name, session);
    }
    if (session) SSL_SESSION_free(session);
    if (!secured) {
        puts("Error securing ftp data connection");
        return -1;
    }
    return 0;
}

bool ftp_data_write(int data, const void* bytes, size_t size) {
    return write_all(data, static_cast<const char*>(bytes), size);
}

ssize_t ftp_data_read(int data, void* buffer, size_t size) {
    const auto deadline = answer_clock::now() + std::chrono::milliseconds(FTP_ANSWER_TIMEOUT_MS);
    return read_some(data, static_cast<char*>(buffer), size, deadline);
}

void ftp_close(int socket) {
    connection c;
    {
        std::lock_guard guard(g_connections_mutex);
        auto it = g_connections.find(socket);
        if (it != g_connections.end()) {
            c = it->second;
            g_connections.erase(it);
        }
    }
    if (c.tls) {
        sigpipe_guard guard;
        SSL_shutdown(c.tls);
        SSL_free(c.tls);
    }
    if (c.context) SSL_CTX_free(c.context);
    if (socket >= 0) close(socket);
}
