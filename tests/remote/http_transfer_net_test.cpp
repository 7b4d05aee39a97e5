// The HTTP transfers and the speed test against an HTTP server that the test starts on 127.0.0.1 of
// its private network namespace: downloads into files and memory, posts and uploads, the list
// download, parallel transfers with their deadline, and a whole speed test (configuration, server
// list, nearest servers' latency, download and upload rates).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "remote/net_transfer.h"
#include "remote/speedtest.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/net_server.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class HttpTransferTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        served_ = root_ + "/http-served";
        write_file(served_ + "/data/page.txt", "a page of text\n");
        write_file(served_ + "/data/second.txt", "second\n");
        write_file(served_ + "/speedtest-config.php",
                   "<?xml version=\"1.0\"?><settings><client ip=\"10.1.2.3\" lat=\"40.4168\" lon=\"-3.7038\" "
                   "isp=\"Test &amp; Co\"/></settings>");
        // Madrid's client: Toledo is the nearest (its latency file is missing), then Segovia, then
        // Zaragoza; Paris is the fourth and never measured.
        write_file(
            served_ + "/speedtest-servers.php",
            "<settings><servers>"
            "<server url=\"http://127.0.0.1:@PORT@/paris/upload.php\" lat=\"48.8566\" lon=\"2.3522\" "
            "name=\"Paris\" country=\"France\" sponsor=\"P\"/>"
            "<server url=\"http://127.0.0.1:@PORT@/toledo/upload.php\" lat=\"39.8628\" lon=\"-4.0273\" "
            "name=\"Toledo\" country=\"Spain\" sponsor=\"T\"/>"
            "<server url=\"http://127.0.0.1:@PORT@/zaragoza/upload.php\" lat=\"41.6488\" lon=\"-0.8891\" "
            "name=\"Zaragoza\" country=\"Spain\" sponsor=\"Z\"/>"
            "<server url=\"http://127.0.0.1:@PORT@/segovia/upload.php\" lat=\"40.9429\" lon=\"-4.1088\" "
            "name=\"Segovia\" country=\"Spain\" sponsor=\"S\"/>"
            "</servers></settings>");
        for (const char* city : {"paris", "zaragoza", "segovia"})
            write_file(served_ + "/" + city + "/latency.txt", "test=test\n");
        server_ = std::make_unique<test_server>(
            std::vector<std::string>{"http", served_, "--log", root_ + "/http.log", "--slow", "3"});
        ASSERT_NE(server_->port(), 0) << "the HTTP test server did not start";
        base_ = "http://" + server_->address();
    }
    void TearDown() override {
        speedtest_set_service(nullptr);
        speedtest_cleanup();
        server_.reset();
        BenchRootTest::TearDown();
    }
    std::string log() { return file_text(root_ + "/http.log"); }

    std::string served_, base_;
    std::unique_ptr<test_server> server_;
};

}  // namespace

TEST_F(HttpTransferTest, DownloadsPostsAndUploads) {
    capture_stdout out;
    int to_file = http_get_file((base_ + "/data/page.txt").c_str(), "/tmp/page.txt");
    std::string memory;
    int to_memory = http_get((base_ + "/data/page.txt").c_str(), nullptr, &memory);
    char bounded[6];
    transfer_stats stats;
    int to_buffer = http_get_memory((base_ + "/data/page.txt").c_str(), bounded, sizeof bounded, &stats);
    std::string answer;
    int posted = http_post((base_ + "/post.php").c_str(), "a=1&b=2", &answer);
    write_file(real("/tmp/up.bin"), std::string(3000, 'u'));
    transfer_stats upload_stats;
    int uploaded = http_upload((base_ + "/store/up.bin").c_str(), "/tmp/up.bin", nullptr, &upload_stats);
    int missing = http_get_file((base_ + "/data/none.txt").c_str(), "/tmp/none.txt");
    int credentials_in_clear = http_upload_file((base_ + "/store/x").c_str(), "/tmp/up.bin", "u", "p");
    std::string console = out.text();

    EXPECT_EQ(to_file, 1) << console;
    EXPECT_EQ(read_text("/tmp/page.txt"), "a page of text\n");
    EXPECT_EQ(to_memory, 1);
    EXPECT_EQ(memory, "a page of text\n");
    EXPECT_EQ(to_buffer, 1) << "a full buffer ends the transfer as done";
    EXPECT_EQ(std::string(bounded, sizeof bounded), "a page");
    EXPECT_EQ(stats.downloaded, 6);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(answer, "size=7");
    EXPECT_EQ(uploaded, 1);
    EXPECT_EQ(file_text(served_ + "/uploaded/up.bin"), std::string(3000, 'u'));
    EXPECT_EQ(upload_stats.uploaded, 3000);
    EXPECT_EQ(missing, -1);
    EXPECT_FALSE(fs::exists(real("/tmp/none.txt"))) << "no partial file is left";
    EXPECT_NE(console.find("curl_easy_perform() failed: HTTP response code said error 22\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(credentials_in_clear, -1);
    EXPECT_NE(console.find("Refusing to send credentials without TLS"), std::string::npos);

    std::string requests = log();
    EXPECT_NE(requests.find(
                  "GET /data/page.txt agent=Mozilla/5.0 (X11; Ubuntu; Linux i686; rv:22.0) Gecko/20100101 "
                  "Firefox/22.0 pragma=no-cache"),
              std::string::npos)
        << requests;
    EXPECT_NE(requests.find("GET /data/page.txt agent=QV7 pragma=no-cache"), std::string::npos) << requests;
    EXPECT_NE(requests.find("POST /post.php agent=Mozilla"), std::string::npos);
    EXPECT_NE(requests.find("PUT /store/up.bin agent=QV7 pragma=None body=3000"), std::string::npos)
        << requests;
    EXPECT_EQ(requests.find("/store/x"), std::string::npos) << "nothing was sent with the credentials";
}

// An answer of 16 MiB is not kept whole in memory: the transfer fails with the library's message
// and holds no more than the bound.
TEST_F(HttpTransferTest, AnswersKeptInMemoryAreBounded) {
    struct memory_call {
        const char* what;
        int (*call)(const std::string& url, std::string* answer);
    };
    const memory_call calls[] = {
        {"post",
         [](const std::string& url, std::string* answer) { return http_post(url.c_str(), "a=1", answer); }},
        {"get",
         [](const std::string& url, std::string* answer) { return http_get(url.c_str(), nullptr, answer); }},
    };
    for (const memory_call& c : calls) {
        std::string answer;
        capture_stdout out;
        const int result = c.call(base_ + "/endless", &answer);
        const std::string console = out.text();
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_LE(answer.size(), HTTP_ANSWER_MAX) << c.what;
        EXPECT_NE(console.find("curl_easy_perform() failed: "), std::string::npos)
            << c.what << ": " << console;
    }
}

// Each word of the list is fetched into the working folder by its last path component; a name that
// is no plain file name is not written.
TEST_F(HttpTransferTest, ListDownload) {
    std::string work = root_ + "/work";
    fs::create_directories(work);
    write_file(work + "/list.txt", base_ + "/data/page.txt\n" + base_ + "/data/none.txt " + base_ +
                                       "/data/second.txt\n" + base_ + "/data/..\n");
    fs::path saved = fs::current_path();
    fs::current_path(work);
    capture_stdout out;
    int fetched = http_download_list("list.txt");
    int no_list = http_download_list("missing.txt");
    std::string console = out.text();
    fs::current_path(saved);
    EXPECT_EQ(fetched, 2) << console;
    EXPECT_EQ(no_list, -1);
    EXPECT_EQ(file_text(work + "/page.txt"), "a page of text\n");
    EXPECT_EQ(file_text(work + "/second.txt"), "second\n");
    EXPECT_FALSE(fs::exists(work + "/none.txt"));
    EXPECT_NE(console.find("Downloading page.txt from " + base_ + "/data/page.txt ... OK\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Downloading none.txt from " + base_ + "/data/none.txt ... "), std::string::npos);
    EXPECT_NE(console.find("Downloading .. from " + base_ + "/data/.. ... Error\n"), std::string::npos)
        << console;
}

// Parallel transfers add up; a deadline ends the ones still running with "Timeout".
TEST_F(HttpTransferTest, ParallelTransfersAndTheirDeadline) {
    transfer_limits limits;
    transfer_stats stats;
    capture_stdout out;
    int got = http_multi_transfer((base_ + "/x/random500x500.jpg").c_str(), nullptr, 4, limits, &stats);
    limits.deadline_ms = 500;
    transfer_stats slow;
    int late = http_multi_transfer((base_ + "/slow/random350x350.jpg").c_str(), nullptr, 2, limits, &slow);
    std::string console = out.text();
    EXPECT_EQ(got, 1) << console;
    EXPECT_EQ(stats.downloaded, 4 * 5000);
    EXPECT_GT(stats.download_speed, 0);
    EXPECT_EQ(late, -1);
    EXPECT_NE(console.find("Timeout\n"), std::string::npos) << console;
}

// A whole speed test: the client and the servers, the nearest three measured (one failing), the
// best one's download and upload rates; the abort request; no service set.
TEST_F(HttpTransferTest, SpeedTest) {
    speedtest_set_service(base_.c_str());
    speedtest_server best;
    long latency = -1;
    capture_stdout out;
    int config = speedtest_get_config("/tmp/speedtest-config.xml");
    int servers = speedtest_get_servers("/tmp/speedtest-servers.xml");
    int found = speedtest_find_bestserver(&best, &latency);
    long download = speedtest_download(best);
    long sized = speedtest_download_size(best, 42);
    long upload = speedtest_upload(best);
    long small = speedtest_upload_size(best, 1000);
    speedtest_abort();
    speedtest_server aborted;
    int after_abort = speedtest_find_bestserver(&aborted, nullptr);
    speedtest_cleanup();
    speedtest_set_service(nullptr);
    int no_service = speedtest_get_config("/tmp/speedtest-config.xml");
    std::string console = out.text();

    EXPECT_EQ(config, 1) << console;
    EXPECT_STREQ(speedtest_client_info().ip, "10.1.2.3");
    EXPECT_STREQ(speedtest_client_info().isp, "Test & Co");
    EXPECT_EQ(servers, 4);
    EXPECT_TRUE(speedtest_servers().empty()) << "the list is freed by the clean-up";
    EXPECT_EQ(found, 1) << console;
    EXPECT_TRUE(std::string(best.name) == "Segovia" || std::string(best.name) == "Zaragoza") << best.name;
    EXPECT_GE(latency, 0);
    EXPECT_NE(console.find("Error in server http://127.0.0.1:" + std::to_string(server_->port()) +
                           "/toledo/upload.php\n"),
              std::string::npos)
        << console;
    EXPECT_GT(download, 0);
    EXPECT_GT(sized, 0);
    EXPECT_GT(upload, 0);
    EXPECT_GT(small, 0);
    EXPECT_EQ(after_abort, -1);
    EXPECT_NE(console.find("Aborting speedtest_find_bestserver\n"), std::string::npos);
    EXPECT_EQ(no_service, -1);

    std::string requests = log();
    EXPECT_NE(requests.find("GET /speedtest-config.php?x="), std::string::npos) << requests;
    EXPECT_EQ(requests.find("/paris/latency.txt"), std::string::npos)
        << "only the three nearest are measured";
    EXPECT_NE(requests.find("GET /segovia/latency.txt?x="), std::string::npos);
    EXPECT_NE(requests.find("/random3000x3000.jpg?x="), std::string::npos);
    EXPECT_NE(requests.find("/random4000x4000.jpg?x="), std::string::npos) << "index 42 counts as 9";
    EXPECT_NE(
        requests.find("POST /" + std::string(best.name == std::string("Segovia") ? "segovia" : "zaragoza") +
                      "/upload.php agent=Mozilla"),
        std::string::npos);
    EXPECT_NE(requests.find("body=10485760"), std::string::npos) << requests;
    EXPECT_NE(requests.find("body=1000"), std::string::npos);
}

// The answers of the service, parsed without a network.
TEST(SpeedtestParse, AnswersAndDistances) {
    speedtest_client client;
    capture_stdout out;
    int bad = speedtest_parse_config("<settings><client ip=", 21, &client);
    int none = speedtest_parse_config("<settings/>", 11, &client);
    std::string console = out.text();
    EXPECT_EQ(bad, -1);
    EXPECT_NE(console.find("Error: "), std::string::npos);
    EXPECT_EQ(none, -1);

    const char* long_name =
        "<s><client ip=\"123456789012345678901234567890\" lat=\"nan\" lon=\"1e999\"/></s>";
    ASSERT_EQ(speedtest_parse_config(long_name, strlen(long_name), &client), 1);
    EXPECT_STREQ(client.ip, "12345678901234567890") << "20 characters at most";
    EXPECT_EQ(client.lat, 0);
    EXPECT_EQ(client.lon, 0);

    // Madrid to Paris is about 1053 km on a sphere of 6371 km.
    EXPECT_NEAR(speedtest_distance_km(40.4168, -3.7038, 48.8566, 2.3522), 1053, 3);
    EXPECT_NEAR(speedtest_distance_km(0, 0, 0, 180), 6371 * M_PI, 1e-6);
    EXPECT_EQ(speedtest_distance_km(10, 10, 10, 10), 0);
    EXPECT_EQ(speedtest_server_folder("http://host/a/upload.php"), "http://host/a");
    EXPECT_EQ(speedtest_server_folder("http://host"), "http://host");
}
