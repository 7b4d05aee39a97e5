// The FTP upload of the remote-log datalogs and the FTP control client, against a real FTP server
// (pyftpdlib) that the test starts on 127.0.0.1 of its private network namespace: the datalogs
// arrive whole under PATH/SERIAL, a refused login, a server gone in the middle and a full disk keep
// every line of the list, and the password never leaves in the clear nor reaches the console.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/config.h"
#include "core/utils.h"
#include "records/datalog_store.h"
#include "remote/ftp_client.h"
#include "remote/monitor_link.h"
#include "remote/net_transfer.h"
#include "remote/remote_tasks.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/net_server.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "meter";
constexpr const char* kPassword = "s3cret-Upload-Pass";
constexpr const char* kSerial = "QV7-000123";

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FtpUploadTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        served_ = root_ + "/ftp-served";
        fs::create_directories(served_);
        ASSERT_TRUE(make_test_certificate(root_, &cert_, &key_));
        fs::copy_file(cert_, real("/etc/QV7/network_ca.pem"));
        std::fstream flash(real("/dev/mtdblock2"), std::ios::in | std::ios::out | std::ios::binary);
        flash.write(kSerial, 11);
        flash.close();
        fs::create_directories(real("/media/data/logs"));
        log_sync_set_hooks({http_upload_file});
    }
    void TearDown() override {
        remote_tasks_reset();
        log_sync_set_hooks({});
        BenchRootTest::TearDown();
    }
    // A server of the kind asked for; the test stops when it does not come up.
    std::unique_ptr<test_server> start(std::vector<std::string> extra = {}, bool tls = true) {
        std::vector<std::string> args{"ftp", served_, kUser, kPassword, "--log", root_ + "/ftp.log"};
        if (tls) args.insert(args.end(), {"--tls", cert_, key_});
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = std::make_unique<test_server>(args);
        EXPECT_NE(server->port(), 0) << "the FTP test server did not start";
        return server;
    }
    // Debian's vsftpd, TLS forced on the login and on every data connection.
    std::unique_ptr<test_server> start_vsftpd() {
        auto server =
            std::make_unique<test_server>(std::vector<std::string>{"vsftpd", served_, root_, cert_, key_});
        EXPECT_NE(server->port(), 0) << "vsftpd did not start";
        return server;
    }
    // The control client's upload of a file: login, passive mode, the store and its data connection
    // secured; the answers and results in their order.
    std::vector<int> store_with_control_client(int port, const char* user, const std::string& name,
                                               const std::string& data) {
        std::vector<int> results;
        int control = tcp_connect("127.0.0.1", port);
        results.push_back(ftp_login(control, user, kPassword, "127.0.0.1"));
        int data_port = 0;
        results.push_back(ftp_set_pasv(control, &data_port));
        int connection = tcp_connect("127.0.0.1", data_port);
        results.push_back(ftp_store(control, name.c_str()));
        results.push_back(ftp_data_secure(control, connection));
        if (results.back() != 0) {
            ftp_close(connection);
            ftp_close(control);
            return results;
        }
        results.push_back(ftp_parse_answer(control) / 100);  // 125 or 150: the transfer starts
        results.push_back(ftp_data_write(connection, data.data(), data.size()) ? 1 : 0);
        ftp_close(connection);
        results.push_back(ftp_parse_answer(control));
        results.push_back(ftp_send(control, "quit", true));
        ftp_close(control);
        return results;
    }
    // A datalog in the folder and its line in files_remote.
    std::string add_log(const std::string& name, size_t size) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 3);
        std::ofstream(real("/media/data/logs/" + name), std::ios::binary) << data;
        std::ofstream(real("/media/data/logs/files_remote"), std::ios::app)
            << name << "|03/15/24|10:15| |1|0|\n";
        return data;
    }
    std::string uploaded(const std::string& name) {
        return file_text(served_ + "/logs/" + kSerial + "/" + name);
    }
    std::string remote_list() { return read_text("/media/data/logs/files_remote"); }

    std::string served_, cert_, key_;
};

}  // namespace

// Two datalogs go whole into logs/SERIAL on the server, and the list is emptied (not removed).
TEST_F(FtpUploadTest, DatalogsArriveWholeAndLeaveTheList) {
    auto server = start();
    ASSERT_NE(server->port(), 0);
    std::string first = add_log("ILOG_03-15-24_101500.log", 3000);
    std::string second = add_log("RLOG_03-15-24_101600.log", 70000);
    capture_stdout out;
    int done = log_remote_sync(server->address().c_str(), "logs", kUser, kPassword);
    std::string console = out.text();
    EXPECT_EQ(done, 2) << console;
    EXPECT_TRUE(uploaded("ILOG_03-15-24_101500.log") == first) << console;
    EXPECT_TRUE(uploaded("RLOG_03-15-24_101600.log") == second);
    EXPECT_TRUE(fs::exists(real("/media/data/logs/files_remote")));
    EXPECT_EQ(remote_list(), "");
    EXPECT_NE(console.find("Syncing remote logs ("), std::string::npos) << console;
    EXPECT_NE(console.find("Uploading file ILOG_03-15-24_101500.log ... OK"), std::string::npos) << console;
    EXPECT_NE(console.find("Not found"), std::string::npos) << "the -xls.xml twin is absent";
    EXPECT_NE(console.find("End syncing remote logs"), std::string::npos);
    EXPECT_EQ(console.find(kPassword), std::string::npos) << "the password is never printed";
    // The account's password went only inside TLS.
    std::string log = file_text(root_ + "/ftp.log");
    EXPECT_NE(log.find("AUTH"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS PASS"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nPASS"), std::string::npos) << log;
    // The datalogs stay on the meter.
    EXPECT_TRUE(file_text(real("/media/data/logs/ILOG_03-15-24_101500.log")) == first);
}

// Each failure keeps every line and every datalog; the console names the address tried.
TEST_F(FtpUploadTest, FailuresKeepTheListAndTheDatalogs) {
    struct {
        const char* what;
        std::vector<std::string> server_args;
        const char* password;
        bool tls;
    } cases[] = {
        {"refused login", {}, "wrong-password", true},
        {"server gone in the middle", {"--die-on-upload"}, kPassword, true},
        {"full disk", {"--full-disk"}, kPassword, true},
        {"no TLS: the password is not sent", {}, kPassword, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(real("/media/data/logs/files_remote"));
        fs::remove(root_ + "/ftp.log");
        auto server = start(c.server_args, c.tls);
        ASSERT_NE(server->port(), 0);
        std::string data = add_log("ILOG_03-15-24_101500.log", 200000);
        std::string list = remote_list();
        capture_stdout out;
        int done = log_remote_sync(server->address().c_str(), "logs", kUser, c.password);
        std::string console = out.text();
        EXPECT_EQ(done, 0) << console;
        EXPECT_EQ(remote_list(), list);
        EXPECT_TRUE(file_text(real("/media/data/logs/ILOG_03-15-24_101500.log")) == data);
        EXPECT_NE(console.find("Error downloadinng from -ftp://" + server->address() + "/logs/" + kSerial +
                               "/ILOG_03-15-24_101500.log-"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("curl_easy_perform() failed: "), std::string::npos) << console;
        EXPECT_EQ(console.find(c.password), std::string::npos);
        if (!c.tls) {
            EXPECT_EQ(file_text(root_ + "/ftp.log").find("PASS"), std::string::npos);
        }
    }
}

// A name of the list that is not one file of the datalog folder is never sent; the line stays.
TEST_F(FtpUploadTest, NamesOutsideTheFolderAreNotSent) {
    auto server = start();
    ASSERT_NE(server->port(), 0);
    std::ofstream(real("/media/data/logs/files_remote")) << "../../../etc/QV7/config|03/15/24|10:15| |1|0|\n";
    capture_stdout out;
    int done = log_remote_sync(server->address().c_str(), "logs", kUser, kPassword);
    EXPECT_NE(out.text().find("Bad file name"), std::string::npos);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(fs::exists(served_ + "/logs"));
    EXPECT_EQ(remote_list(), "../../../etc/QV7/config|03/15/24|10:15| |1|0|\n");
}

// A datalog saved while the upload runs keeps its line after the upload rewrote the list.
TEST_F(FtpUploadTest, LinesSavedDuringTheUploadAreKept) {
    auto server = start();
    ASSERT_NE(server->port(), 0);
    add_log("ILOG_03-15-24_101500.log", 100);
    static const datalog_sync_hooks saving{
        [](const char* url, const char* file, const char* user, const char* password) {
            log_index_add("/media/data/logs/ILOG_03-15-24_101700.log", 1710497820, 0);
            return http_upload_file(url, file, user, password);
        }};
    log_sync_set_hooks(saving);
    mount_datafs_rw();
    capture_stdout out;
    int done = log_remote_sync(server->address().c_str(), "logs", kUser, kPassword);
    mount_datafs_ro();
    EXPECT_EQ(done, 1) << out.text();
    EXPECT_NE(out.text().find("Warning: new datalogs while updating (0-"), std::string::npos) << out.text();
    std::string list = remote_list();
    EXPECT_EQ(list.find("ILOG_03-15-24_101500.log"), std::string::npos) << list;
    EXPECT_NE(list.find("ILOG_03-15-24_101700.log|"), std::string::npos) << list;
}

// The periodic task starts the upload thread with the configuration's account when the setting is
// on and the list has lines; a second start while it runs does nothing.
TEST_F(FtpUploadTest, PeriodicTaskUploadsOnItsThread) {
    auto server = start();
    ASSERT_NE(server->port(), 0);
    std::string data = add_log("ILOG_03-15-24_101500.log", 5000);
    config_record saved = config;
    snprintf(config.ftp_log_server, sizeof config.ftp_log_server, "%s", server->address().c_str());
    snprintf(config.ftp_log_path, sizeof config.ftp_log_path, "meter/logs");
    snprintf(config.ftp_log_user, sizeof config.ftp_log_user, "%s", kUser);
    snprintf(config.ftp_log_pass, sizeof config.ftp_log_pass, "%s", kPassword);
    config.remote_logs = 0;
    capture_stdout out;
    remote_tasks_run();
    bool started_while_off = remote_log_sync_running();
    config.remote_logs = 1;
    remote_tasks_run();
    remote_log_sync_join();
    out.text();
    EXPECT_FALSE(started_while_off) << "the setting is off";
    config = saved;
    EXPECT_TRUE(file_text(served_ + "/meter/logs/" + kSerial + "/ILOG_03-15-24_101500.log") == data)
        << out.text();
    EXPECT_EQ(remote_list(), "");
    EXPECT_NE(out.text().find("Checking software updates"), std::string::npos);
    EXPECT_NE(out.text().find(" No updates found"), std::string::npos);
}

// The control client: greeting, TLS, login, passive mode and a stored file over the data port,
// inside TLS too.
TEST_F(FtpUploadTest, ControlClientLogsInOverTlsAndStores) {
    auto server = start();
    ASSERT_NE(server->port(), 0);
    char address[16] = {};
    int data_port = 0;
    std::vector<int> results;
    capture_stdout out;
    results.push_back(ftp_resolve("127.0.0.1", address));
    int control = tcp_connect(address, server->port());
    results.push_back(ftp_login(control, kUser, kPassword, address));
    results.push_back(ftp_set_pasv(control, &data_port));
    int data = tcp_connect(address, data_port);
    results.push_back(ftp_store(control, "stored.bin"));
    results.push_back(ftp_data_secure(control, data));
    results.push_back(ftp_parse_answer(control) / 100);  // 125 or 150: the transfer starts
    results.push_back(ftp_data_write(data, "payload", 7) ? 7 : 0);
    ftp_close(data);
    results.push_back(ftp_parse_answer(control));
    results.push_back(ftp_send(control, "noop\r\ndele stored.bin", false));  // one command a call
    results.push_back(ftp_send(control, "quit", true));
    ftp_close(control);
    std::string console = out.text();
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1, 0, 0, 1, 7, 226, -1, 221})) << console;
    EXPECT_EQ(file_text(served_ + "/stored.bin"), "payload");
    EXPECT_NE(console.find("IP 127.0.0.1\n"), std::string::npos);
    EXPECT_NE(console.find("Connecting to server ...\nServer sent 220\nOK\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Sending user meter ...\nServer sent 331\nOK\nServer sent 230\nOK\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Configured passive port " + std::to_string(data_port) + " on 127.0.0.1\n"),
              std::string::npos);
    EXPECT_EQ(console.find(kPassword), std::string::npos);
    // The password went inside TLS only, and the data connections were asked inside it too.
    std::string log = file_text(root_ + "/ftp.log");
    EXPECT_NE(log.find("TLS PASS"), std::string::npos) << log;
    EXPECT_NE(log.find("TLS PBSZ\nTLS PROT"), std::string::npos) << log;
}

// Against a server that takes data only inside TLS (Debian's vsftpd, which also asks each data
// connection to resume the control connection's session), both clients upload: the datalog upload
// and the control client.
TEST_F(FtpUploadTest, UploadsToAServerThatForcesTlsOnTheData) {
    auto server = start_vsftpd();
    ASSERT_NE(server->port(), 0);
    std::string datalog = add_log("ILOG_03-15-24_101500.log", 90000);
    capture_stdout out;
    const int done = log_remote_sync(server->address().c_str(), "logs", "anonymous", kPassword);
    const std::string payload(70000, 'p');
    const std::vector<int> stored =
        store_with_control_client(server->port(), "anonymous", "stored.bin", payload);
    const std::string console = out.text();
    EXPECT_EQ(done, 1) << console;
    EXPECT_TRUE(uploaded("ILOG_03-15-24_101500.log") == datalog) << console;
    EXPECT_EQ(remote_list(), "");
    EXPECT_EQ(stored, (std::vector<int>{0, 1, 0, 0, 1, 1, 226, 221})) << console;
    EXPECT_TRUE(file_text(served_ + "/stored.bin") == payload);
    const std::string log = file_text(root_ + "/vsftpd.log");
    EXPECT_NE(log.find("\"PROT P\""), std::string::npos) << log;
    EXPECT_EQ(log.find("\"200 PROT now Clear"), std::string::npos) << log;
}

// A data connection is checked as the control connection is: one whose certificate the meter does
// not trust carries nothing, for either client.
TEST_F(FtpUploadTest, ADataConnectionWithAnUntrustedCertificateIsRefused) {
    const std::string other = root_ + "/other";
    fs::create_directories(other);
    std::string other_cert, other_key;
    ASSERT_TRUE(make_test_certificate(other, &other_cert, &other_key));
    auto server = start({"--data-tls", other_cert, other_key});
    ASSERT_NE(server->port(), 0);
    add_log("ILOG_03-15-24_101500.log", 3000);
    const std::string list = remote_list();
    capture_stdout out;
    const int done = log_remote_sync(server->address().c_str(), "logs", kUser, kPassword);
    const std::vector<int> stored = store_with_control_client(server->port(), kUser, "stored.bin", "payload");
    const std::string console = out.text();
    EXPECT_EQ(done, 0) << console;
    EXPECT_EQ(remote_list(), list);
    EXPECT_NE(console.find("curl_easy_perform() failed: "), std::string::npos) << console;
    ASSERT_GE(stored.size(), 4u) << console;
    EXPECT_EQ(stored[3], -1) << "the data connection's handshake";
    EXPECT_NE(console.find("Error securing ftp data connection"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(served_ + "/stored.bin") && file_text(served_ + "/stored.bin") == "payload");
}

// The control client's refusals: a wrong password, a server without TLS (the user is never sent),
// a name that does not resolve.
TEST_F(FtpUploadTest, ControlClientRefusals) {
    struct {
        bool tls;
        const char* password;
        const char* message;
    } cases[] = {{true, "wrong", "Error sending pass"}, {false, kPassword, "Error securing ftp connection"}};
    for (const auto& c : cases) {
        auto server = start({}, c.tls);
        ASSERT_NE(server->port(), 0);
        int control = tcp_connect("127.0.0.1", server->port());
        ASSERT_GE(control, 0);
        capture_stdout out;
        int result = ftp_login(control, kUser, c.password, "127.0.0.1");
        ftp_close(control);
        EXPECT_EQ(result, -1);
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
    }
    EXPECT_EQ(("\n" + file_text(root_ + "/ftp.log")).find("\nUSER"), std::string::npos)
        << "no user name in the clear";
    char address[16];
    capture_stdout out;
    int resolved = ftp_resolve("no-such-host.invalid", address);
    EXPECT_EQ(resolved, -1);
    EXPECT_NE(out.text().find("Fallo na resolucion de nome"), std::string::npos);
}

// Answers and passive replies from a scripted peer on a socket pair.
TEST(FtpAnswers, MultiLineAnswersAndPassiveReplies) {
    struct {
        const char* sent;
        int code;
        int port;
        const char* printed;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,4,1).\r\n", 1, 1025,
         "Configured passive port 1025 on 127.0.0.1\n"},
        {"227 Entering Passive Mode (127,0,0,1,300,1).\r\n", -1, 0, "Bad data in pasv response\n"},
        {"227 Entering Passive Mode 127,0,0,1,4,1\r\n", -1, 0, "Error parsing passv response\n"},
        {"500 Unknown command\r\n", -1, 0, "Bad code 500 found in pasv response\n"},
        {"227-first\r\n227-second\r\n227 (10,0,0,2,0,21)\r\n", 1, 21,
         "Found new line\nFound new line\nConfigured passive port 21 on 10.0.0.2\n"},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(write(pair[1], c.sent, strlen(c.sent)), static_cast<ssize_t>(strlen(c.sent)));
        int port = 0;
        capture_stdout out;
        int result = ftp_set_pasv(pair[0], &port);
        EXPECT_EQ(out.text(), c.printed) << c.sent;
        EXPECT_EQ(result, c.code) << c.sent;
        EXPECT_EQ(port, c.port) << c.sent;
        char sent[16] = {};
        EXPECT_EQ(read(pair[1], sent, sizeof sent - 1), 6);
        EXPECT_STREQ(sent, "pasv\r\n");
        ftp_close(pair[0]);
        close(pair[1]);
    }
    // A peer that closes before its answer ends.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], "220-Welcome\r\n", 13), 13);
    close(pair[1]);
    capture_stdout out;
    int code = ftp_parse_answer(pair[0]);
    ftp_close(pair[0]);
    EXPECT_EQ(out.text(), "Found new line\n");
    EXPECT_EQ(code, -1);
}

// An answer must end within its time and its size, however the server goes on: continuation lines
// that never reach a last line, and a line that never ends, are cut off.
TEST(FtpAnswers, AnAnswerIsBoundInTimeAndInSize) {
    using clock = std::chrono::steady_clock;
    {
        // A continuation line every 200 ms, each well within the wait, for up to 30 s.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::atomic<bool> stop{false};
        std::thread server([&] {
            const auto end = clock::now() + std::chrono::seconds(30);
            while (!stop && clock::now() < end && send(pair[1], "220-more\r\n", 10, MSG_NOSIGNAL) == 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        capture_stdout out;
        const auto start = clock::now();
        const int code = ftp_parse_answer(pair[0]);
        const double took = std::chrono::duration<double>(clock::now() - start).count();
        stop = true;
        server.join();
        ftp_close(pair[0]);
        close(pair[1]);
        EXPECT_EQ(code, -1);
        EXPECT_GE(took, FTP_ANSWER_TIMEOUT_MS / 1000.0 - 0.5);
        EXPECT_LT(took, FTP_ANSWER_TIMEOUT_MS / 1000.0 + 5.0);
    }
    {
        // One line without its end, up to 64 MiB.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::atomic<size_t> sent{0};
        std::thread server([&] {
            const std::string piece(65536, 'x');
            while (sent < (64u << 20)) {
                const ssize_t n = send(pair[1], piece.data(), piece.size(), MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
        });
        capture_stdout out;
        const int code = ftp_parse_answer(pair[0]);
        const int error = errno;
        ftp_close(pair[0]);
        server.join();
        close(pair[1]);
        EXPECT_EQ(code, -1);
        EXPECT_EQ(error, EMSGSIZE);
        // What the server got rid of: the bound and what the connection's buffers hold.
        EXPECT_LT(sent, FTP_ANSWER_MAX + (8u << 20));
    }
}
