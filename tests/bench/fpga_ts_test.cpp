// The FPGA model's transport stream follows the demodulator: the stream of the carrier it is locked
// on flows, another lock brings the other carrier's stream, and nothing flows while it is unlocked.
// Its record of the register words written keeps only the latest ones (a running meter writes words
// all the time), and each command's last value however long ago it was written.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <chrono>
#include <thread>

#include "bench/models/fpga.h"
#include "bench/models/rf_scene.h"
#include "core/fpga.h"
#include "platform/fpga_device.h"
#include "player/ts.h"
#include "tests/support/front_end_fixture.h"

namespace {

class FpgaTsTest : public FrontEndFixture {
  protected:
    void SetUp() override {
        FrontEndFixture::SetUp();
        model = bench_fpga_get();
        testing::internal::CaptureStdout();
        fpga_open();
        testing::internal::GetCapturedStdout();
        ASSERT_GE(fpga_fd, 0);
    }
    void TearDown() override {
        fpga_close();
        FrontEndFixture::TearDown();
    }
    // The transport_stream_id of the first PAT read within the time, or -1.
    int next_pat_tsid(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::vector<uint8_t> buffer(256 * 188);
        psi_section section;
        while (std::chrono::steady_clock::now() < end) {
            const int got = fpga_read_ts_nonblock(buffer.data(), 256);
            if (got <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            ts_packet packet;
            for (int at = 0; at + 188 <= got; at += 188) {
                if (decode_ts_packet(&buffer[at], &packet, at) != 1 || packet.pid != 0) continue;
                pat_table pat{};
                if (psi_add_packet(&packet, &section) == 1 && section.crc == 0 &&
                    decode_pat(&section, &pat) >= 0)
                    return pat.transport_stream_id;
            }
        }
        return -1;
    }
    bool playing_within(const std::string& want, int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            const std::string now = model->ts_playing();
            if (want.empty() ? now.empty() : now.find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::shared_ptr<bench_fpga> model;
};

TEST_F(FpgaTsTest, TheLockedCarriersStreamFlowsAndNothingWhileUnlocked) {
    EXPECT_EQ(next_pat_tsid(200), -1) << "nothing before the demodulator locks";
    ASSERT_EQ(lock(SILABS_DVB_T, 474000000), 1);
    ASSERT_TRUE(playing_within("streams/mux1.ts", kEventWaitMs)) << model->ts_playing();
    EXPECT_EQ(next_pat_tsid(kEventWaitMs), 1);

    ASSERT_EQ(lock(SILABS_DVB_T, 626000000), 1);
    ASSERT_TRUE(playing_within("streams/mux2.ts", kEventWaitMs)) << model->ts_playing();
    int tsid = -1;
    for (int i = 0; i < 20 && tsid != 2; ++i) tsid = next_pat_tsid(500);  // what was in the pipe first
    EXPECT_EQ(tsid, 2);

    ASSERT_EQ(lock(SILABS_DVB_T, 602000000), 0);
    ASSERT_TRUE(playing_within("", kEventWaitMs)) << model->ts_playing();
    std::vector<uint8_t> buffer(256 * 188);
    while (fpga_read_ts_nonblock(buffer.data(), 256) > 0) {
    }
    EXPECT_EQ(next_pat_tsid(300), -1) << "nothing flows while unlocked";
}

TEST_F(FpgaTsTest, TheRecordKeepsTheLatestWordsAndEveryCommandsLastValue) {
    constexpr uint32_t kOther = 0x05;  // a command written over and over, as the capture's are
    ASSERT_EQ(fpga_write_reg(static_cast<uint32_t>(FPGA_CMD_LNB_ENABLE) << 24 | 1), 0);
    const size_t written = 3 * bench_fpga::kKeptWords + 123;
    for (size_t i = 0; i < written; ++i) fpga_write_reg(kOther << 24 | static_cast<uint32_t>(i & 0xFFFFFF));

    const std::vector<uint32_t> words = model->words();
    ASSERT_EQ(words.size(), bench_fpga::kKeptWords);
    // The latest words, in the order written.
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], kOther << 24 | static_cast<uint32_t>(written - words.size() + i)) << i;
    EXPECT_EQ(model->last_value(FPGA_CMD_LNB_ENABLE), 1);
    EXPECT_EQ(model->last_value(kOther), static_cast<int>(written - 1));
    EXPECT_EQ(model->last_value(FPGA_CMD_LNB_OUTPUT), -1);

    model->reset();
    EXPECT_TRUE(model->words().empty());
    EXPECT_EQ(model->last_value(FPGA_CMD_LNB_ENABLE), -1);
}

}  // namespace
