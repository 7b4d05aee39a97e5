// The remote-mode line of factory mode with the meter's own interface list (inside the private
// network namespace of the test).
#include <gtest/gtest.h>

#include "core/config.h"
#include "core/factory.h"
#include "gui/gui_text.h"
#include "tests/support/bench_root.h"

namespace {

class RemoteLineTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_defaults(&config);
        ASSERT_EQ(factory_text_write("QV7B0007-1", 6), 1);
        factory_mode = 1;
    }
    void TearDown() override {
        factory_mode = 0;
        BenchRootTest::TearDown();
    }
};

TEST_F(RemoteLineTest, WithoutEth0TheSerialStandsAlone) {
    gui_texts_set_language();
    EXPECT_STREQ(gui_tables.remote_mode.of(LANG_ENGLISH)[2], "QV7B0007");
}

TEST_F(RemoteLineTest, TheLastOctetOfEth0FollowsTheSerial) {
    std::string output;
    if (run_capture("ip link add eth0 type veth peer name eth1 && ip addr add 10.9.8.77/24 dev eth0", &output,
                    true) != 0)
        GTEST_SKIP() << "no veth pair in this namespace: " << output;
    gui_texts_set_language();
    EXPECT_STREQ(gui_tables.remote_mode.of(LANG_SPANISH)[2], "QV7B0007-77");
    run_capture("ip link del eth0", &output, true);
}

}  // namespace
