// meterlink against a running QV7 on a bench root, in a private network namespace: discovery, the
// version and configuration replies, and a remote quit that ends QV7 cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/qv7_process.h"

namespace {

class MeterlinkE2ETest : public QV7ProcessTest {
  protected:
    // QV7 started and answering discovery (once start-up has reached the worker threads).
    void start_answering() {
        start_qv7();
        EXPECT_TRUE(wait_until([&] {
            std::string found;
            return meterlink("-F", &found) == 0 && found.find("Encontrados 1") != std::string::npos;
        })) << "QV7 never answered discovery";
    }
    int meterlink(const std::string& options, std::string* output) {
        return run_capture(build_program("meterlink") + " " + options, output, true);
    }
};

TEST_F(MeterlinkE2ETest, FindsTheMeterReadsItAndQuitsIt) {
    start_answering();
    std::string out;
    ASSERT_EQ(meterlink("-F", &out), 0) << out;
    EXPECT_NE(out.find("127.0.0.1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("1.31.00006"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -v", &out), 0) << out;
    EXPECT_NE(out.find("Datos 127.0.0.1:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SW       : 1.31.00006\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SW FPGA  : 2.3\n"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -J", &out), 0) << out;
    EXPECT_NE(out.find("Version 1.31.00006\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Lang 0 English\n"), std::string::npos) << out;

    ASSERT_EQ(meterlink("-i 127.0.0.1 -q", &out), 0) << out;
    EXPECT_EQ(out, "Enviando señal de apagado (127.0.0.1) ... OK\n");
    EXPECT_EQ(wait_exit(15), 0);
    const std::string console = read_text("/tmp/qv7.out");
    EXPECT_NE(console.find("Apagado remoto"), std::string::npos);
    // The configuration is saved on the way out.
    EXPECT_FALSE(read_text("/etc/QV7/config").empty());
}

}  // namespace
