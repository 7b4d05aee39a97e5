// The bench control channel: requests from qv7-bench reach the handlers of a running program.
#include <unistd.h>

#include "bench/control_client.h"
#include "bench/seam/bench.h"
#include "tests/support/bench_root.h"

namespace {

BENCH_CONTROL(test_echo) {
    if (args.empty()) {
        *reply = "nothing to echo";
        return 1;
    }
    *reply = args[0];
    return 0;
}

class ControlTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        ASSERT_EQ(bench_control_serve(), 0);
    }
    void TearDown() override {
        bench_control_stop();
        BenchRootTest::TearDown();
    }
};

TEST_F(ControlTest, RequestsReachTheirHandlers) {
    struct {
        const char* line;
        int status;
        std::string reply;
    } cases[] = {
        {"ping", 0, "ok pid " + std::to_string(getpid())},
        {"test_echo hello", 0, "ok hello"},
        {"test_echo", 1, "error nothing to echo"},
        {"no_such_request 1", 1, "error unknown request 'no_such_request'"},
    };
    for (const auto& c : cases) {
        std::string reply;
        EXPECT_EQ(bench_control_request(root_, c.line, &reply), c.status) << c.line;
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(ControlTest, NoProgramNoAnswer) {
    bench_control_stop();
    std::string reply;
    EXPECT_EQ(bench_control_request(root_, "ping", &reply), -1);
    std::string out;
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " ping " + root_, &out, true), 1);
    EXPECT_NE(out.find("no QV7 answers"), std::string::npos);
}

}  // namespace
