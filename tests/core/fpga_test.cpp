// The FPGA device against the bench's FPGA model: command words, caches, sample reads with their
// retries and transport-stream reads.
#include "core/fpga.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/select.h>
#include <unistd.h>

#include <barrier>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "bench/models/fpga.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class FpgaTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);  // the 10 and 100 ms waits cost nothing
        model = bench_fpga_get();
        ASSERT_TRUE(model);
    }
    void TearDown() override {
        fpga_close();
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    // Opens the device quietly and forgets the words written so far.
    void open_device() {
        testing::internal::CaptureStdout();
        ASSERT_GE(fpga_open(), 0);
        testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> words_logged() { return bench_log_lines("fpga.log"); }

    std::shared_ptr<bench_fpga> model;
};

TEST_F(FpgaTest, OpenPrintsTheVersionAndStartWritesTheSequenceWordForWord) {
    model->set_version(0x1A);
    testing::internal::CaptureStdout();
    EXPECT_GE(fpga_open(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Gpio 59 Exportado\nGpio 130 Exportado\nGpio 164 Exportado\nVERSION FPGA 1.A\n");
    EXPECT_TRUE(fpga_is_open());
    EXPECT_EQ(fpga_version_get(), 0x1A);

    const uint64_t before = plat_monotonic_us();
    fpga_start();
    EXPECT_EQ(plat_monotonic_us() - before, 210000u);  // 10 + 100 + 100 ms
    EXPECT_THAT(words_logged(), ElementsAre("05000000", "01000002", "06000000", "05000003", "01000002",
                                            "03000006", "04000002", "06000001", "06000000", "06000001"));
}

TEST_F(FpgaTest, FailedOpenIsReportedAndEveryRequestFails) {
    bench_device_unregister("/dev/gpmi-qv7f");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fpga_open(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error opening /dev/gpmi-qv7f"), std::string::npos) << out;
    EXPECT_EQ(out.find("VERSION FPGA"), std::string::npos);
    EXPECT_FALSE(fpga_is_open());
    EXPECT_LT(fpga_write_reg(0x05000003), 0);
    EXPECT_LT(fpga_ts_output(1), 0);
    EXPECT_EQ(fpga_read_status(), 0);
}

TEST_F(FpgaTest, CommandWords) {
    open_device();
    const uint16_t table[3] = {0x0010, 0xFFFF, 0x0000};
    struct {
        const char* what;
        std::function<void()> call;
        std::vector<std::string> words;
    } cases[] = {
        {"enable off", [] { fpga_set_enable(0); }, {"05000000", "01000002"}},
        {"reset 1 / 0", [] { fpga_set_reset(1), fpga_set_reset(0); }, {"06000000", "06000001"}},
        {"attenuator, filter", [] { fpga_set_attenuator(10), fpga_set_filter(5); }, {"0300000A", "04000005"}},
        {"band twice", [] { fpga_set_band(1), fpga_set_band(1); }, {"02000001"}},
        {"band changes", [] { fpga_set_band(0), fpga_set_band(1); }, {"02000000", "02000001"}},
        {"gain cached",
         [] { fpga_set_cag(5, 1), fpga_set_cag(5, 1), fpga_set_cag(5, 0); },
         {"12000051", "12000050"}},
        {"gain kept to 8 bits", [] { fpga_set_cag2(0x1F, 1); }, {"130000F1"}},
        {"gain words apart", [] { fpga_set_cag2(5, 0), fpga_set_cag(5, 0); }, {"13000050"}},
        {"PID filter",
         [] { fpga_pid_filter_set(3, 0x100), fpga_pid_filter_set(15, 0x1FFF); },
         {"0B030100", "0B0F1FFF"}},
        {"PID filter 16 and -1", [] { fpga_pid_filter_set(16, 0x100), fpga_pid_filter_set(-1, 1); }, {}},
        {"PID filters off",
         [] { fpga_pid_filter_control(0), fpga_pid_filter_control(1); },
         {"0A000000", "0A000001"}},
        {"table", [&] { fpga_load_table(table, 3); }, {"15000010", "1501FFFF", "15020000"}},
        {"empty table", [&] { fpga_load_table(table, 0); }, {}},
        {"ADC",
         [] {
             fpga_adc_config(0x05), fpga_adc_start(0), fpga_adc_mode(1), fpga_adc_mode(0), fpga_adc_stop();
         },
         {"11000005", "110000C5", "11000065", "110000C5", "11000005"}},
        {"ADC extra, config while running",
         [] { fpga_adc_start(1), fpga_adc_config(0x02), fpga_adc_stop(), fpga_adc_mode(0); },
         {"110000E5", "110000C2", "11000002", "11000002"}},
        {"LNB", [] { fpga_lnb_output(1), fpga_lnb_enable(0); }, {"20000001", "21000000"}},
    };
    for (const auto& c : cases) {
        ::unlink(real("/var/log/bench/fpga.log").c_str());
        c.call();
        EXPECT_THAT(words_logged(), ElementsAreArray(c.words)) << c.what;
    }
    EXPECT_EQ(fpga_pid_filter_set(16, 0x100), -1);
    std::vector<uint16_t> too_long(257, 1);
    EXPECT_EQ(fpga_load_table(too_long.data(), 257), -1);
}

TEST_F(FpgaTest, FirstSettingAfterOpenAndAfterAFailedWriteIsWritten) {
    open_device();
    fpga_set_band(1);
    fpga_set_cag(3, 1);
    fpga_close();
    // Closed: the writes fail, and the caches must not claim they were done.
    EXPECT_LT(fpga_set_band(0), 0);
    EXPECT_LT(fpga_set_cag(4, 1), 0);
    open_device();
    fpga_set_band(0);
    fpga_set_cag(4, 1);
    fpga_set_band(1);  // written again after the reopen
    EXPECT_THAT(words_logged(), ElementsAre("02000001", "12000031", "02000000", "12000041", "02000001"));
}

// Two threads setting the same gain word at once (the spectrum and the demodulator threads do) must
// leave the cache naming the word the FPGA holds: a stale cache skips every later setting of it, and
// the gain stays on a word that no one chose.
TEST_F(FpgaTest, GainWordsSetByTwoThreadsAtOnceKeepWhatTheFpgaHolds) {
    open_device();
    constexpr int kRounds = 8000;
    std::barrier start(3), done(3);
    auto setter = [&](uint32_t value) {
        for (int round = 0; round < kRounds; ++round) {
            start.arrive_and_wait();
            fpga_set_cag(value, 1);
            done.arrive_and_wait();
        }
    };
    std::thread a(setter, 3), b(setter, 4);
    for (int round = 0; round < kRounds; ++round) {
        fpga_set_cag(5, 1);  // neither thread's word: both write theirs
        start.arrive_and_wait();
        done.arrive_and_wait();
        fpga_set_filter(round & 0xFF);  // marks the round in the log
        fpga_set_cag(3, 1);
        fpga_set_cag(4, 1);
    }
    a.join();
    b.join();
    // After each mark the FPGA must hold word 3 when word 4 is written again.
    std::string held, at_mark;
    bool marked = false;
    int stale = 0;
    for (const std::string& word : words_logged()) {
        if (word.rfind("04", 0) == 0) {
            marked = true;
        } else if (word.rfind("12", 0) == 0) {
            if (marked && word == "12000041") {
                if (held != "12000031") ++stale;
                marked = false;
            }
            held = word;
        }
    }
    EXPECT_EQ(stale, 0) << "rounds whose setting was skipped on a stale cache, of " << kRounds;
}

TEST_F(FpgaTest, SampleReadRetries) {
    open_device();
    struct {
        int failures;
        int result;
        std::string printed;
    } cases[] = {
        {0, 2000, ""},
        {2, 2000, "Error in GetEspFPGA: retrying (4)\nError in GetEspFPGA: retrying (3)\n"},
        {4, 2000,
         "Error in GetEspFPGA: retrying (4)\nError in GetEspFPGA: retrying (3)\nError in GetEspFPGA: "
         "retrying "
         "(2)\nError in GetEspFPGA: retrying (1)\n"},
        {5, -1,
         "Error in GetEspFPGA: retrying (4)\nError in GetEspFPGA: retrying (3)\nError in GetEspFPGA: "
         "retrying "
         "(2)\nError in GetEspFPGA: retrying (1)\nGetEspFPGA error\n"},
    };
    model->set_sample_source([](int16_t* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i);
    });
    for (const auto& c : cases) {
        std::vector<int16_t> samples(1000, -1);
        model->fail_sample_reads(c.failures);
        const int reads_before = model->sample_reads();
        const uint64_t before = plat_monotonic_us();
        testing::internal::CaptureStdout();
        EXPECT_EQ(GetEspFPGA(samples.data(), 1000), c.result) << c.failures;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(model->sample_reads() - reads_before, std::min(c.failures + 1, 5));
        EXPECT_EQ(plat_monotonic_us() - before, 100000u * std::min(c.failures, 4));
        EXPECT_EQ(samples[999], c.result > 0 ? 999 : -1);
    }
    model->fail_sample_reads(1);
    int16_t one[8];
    EXPECT_EQ(fpga_read_samples_once(one, sizeof one), -1);
    EXPECT_EQ(fpga_read_samples_once(one, sizeof one), 16);
}

TEST_F(FpgaTest, NoiseSourceFillsTheWholeBuffer) {
    open_device();
    std::vector<int16_t> samples(4096, INT16_MIN);
    ASSERT_EQ(GetEspFPGA(samples.data(), 4096), 8192);
    int distinct_from_fill = 0;
    for (int16_t s : samples) {
        EXPECT_LE(std::abs(s), 32);
        distinct_from_fill += s != INT16_MIN;
    }
    EXPECT_EQ(distinct_from_fill, 4096);
}

TEST_F(FpgaTest, StatusByte) {
    open_device();
    for (uint8_t status : {0x00, 0x01, 0x03, 0xFE}) {
        model->set_status(status);
        EXPECT_EQ(fpga_read_status(), status);
    }
}

// A stream of packets numbered in bytes 4-5.
std::string write_stream(const std::string& path, int packets) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < packets; ++i) {
        uint8_t packet[188] = {0x47, 0x1F, 0xFF, 0x10};
        packet[4] = static_cast<uint8_t>(i >> 8);
        packet[5] = static_cast<uint8_t>(i);
        out.write(reinterpret_cast<const char*>(packet), sizeof packet);
    }
    out.write("xx", 2);  // a torn packet at the end is not played
    return path;
}

bool wait_readable(int fd, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return select(fd + 1, &set, nullptr, nullptr, &tv) == 1;
}

TEST_F(FpgaTest, TransportStreamIsReadInWholePacketsAtTheStreamRate) {
    open_device();
    std::vector<uint8_t> buffer(256 * 188);

    // No stream (the demodulator is not locked, none is fixed): nothing to read, and the
    // non-blocking read says so at once.
    EXPECT_EQ(fpga_read_ts_nonblock(buffer.data(), 256), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(fcntl(fpga_fd, F_GETFL) & O_NONBLOCK);

    model->set_stream(write_stream(real("/tmp/stream.ts"), 10), 188 * 8 * 2000);  // 2000 packets/s
    // The output switch is kept for the tests, and gates nothing.
    ASSERT_EQ(fpga_ts_output(0), 0);
    EXPECT_FALSE(model->ts_output_on());
    int next = 0;
    for (int reads = 0; next < 25 && reads < 200; ++reads) {
        ASSERT_TRUE(wait_readable(fpga_fd, 2000));
        int got = fpga_read_ts_nonblock(buffer.data(), 256);
        if (got < 0) continue;
        ASSERT_EQ(got % 188, 0);
        for (int p = 0; p < got / 188; ++p, ++next) {
            const uint8_t* packet = &buffer[p * 188];
            ASSERT_EQ(packet[0], 0x47);
            EXPECT_EQ(packet[4] << 8 | packet[5], next % 10) << "packet " << next;  // the file loops
        }
    }
    EXPECT_GE(next, 25);
    ASSERT_EQ(fpga_ts_output(1), 0);
    EXPECT_TRUE(model->ts_output_on());
    EXPECT_EQ(model->ts_playing(), real("/tmp/stream.ts"));

    // Back to the demodulator's choice: nothing is locked, so the stream stops.
    model->set_stream("", 0);
    for (int i = 0; i < 100 && !model->ts_playing().empty(); ++i) usleep(10000);
    EXPECT_EQ(model->ts_playing(), "");
    while (fpga_read_ts_nonblock(buffer.data(), 256) > 0) {
    }
    EXPECT_FALSE(wait_readable(fpga_fd, 50));
    EXPECT_EQ(model->packets_dropped(), 0u);
}

TEST_F(FpgaTest, TheFilterBankPassesTablesAndFilteredPidsOnly) {
    open_device();
    // A stream of PAT, SDT, null and three other PIDs, 100 packets of each round.
    const int pids[] = {0x000, 0x011, 0x1FFF, 0x100, 0x101, 0x102};
    {
        std::ofstream out(real("/tmp/pids.ts"), std::ios::binary);
        for (int i = 0; i < 600; ++i) {
            uint8_t packet[188] = {0x47, 0, 0, 0x10};
            const int pid = pids[i % 6];
            packet[1] = static_cast<uint8_t>(pid >> 8);
            packet[2] = static_cast<uint8_t>(pid);
            out.write(reinterpret_cast<const char*>(packet), sizeof packet);
        }
    }
    // The bank goes in with the first control word; filter 2 takes 0x101.
    fpga_pid_filter_control(0);
    fpga_pid_filter_set(2, 0x101);
    EXPECT_EQ(model->ts_filtered_pids(), std::vector<int>{0x101});
    model->set_stream(real("/tmp/pids.ts"), 188 * 8 * 4000);
    std::set<int> seen;
    std::vector<uint8_t> buffer(256 * 188);
    for (int packets = 0; packets < 300;) {
        ASSERT_TRUE(wait_readable(fpga_fd, 2000));
        int got = fpga_read_ts_nonblock(buffer.data(), 256);
        if (got <= 0) continue;
        for (int p = 0; p < got / 188; ++p, ++packets)
            seen.insert((buffer[p * 188 + 1] & 0x1F) << 8 | buffer[p * 188 + 2]);
    }
    EXPECT_EQ(seen, (std::set<int>{0x000, 0x011, 0x101}));
    model->set_stream("", 0);
}

TEST_F(FpgaTest, BlockingReadWaitsForWholePackets) {
    open_device();
    model->set_stream(write_stream(real("/tmp/stream.ts"), 3), 188 * 8 * 1000);
    uint8_t buffer[2 * 188];
    int got = fpga_read_ts(buffer, 2);
    EXPECT_GT(got, 0);
    EXPECT_EQ(got % 188, 0);
    EXPECT_EQ(buffer[0], 0x47);
}

TEST_F(FpgaTest, BenchControlSetsTheStreamAndTheStatus) {
    open_device();
    write_stream(real("/tmp/stream.ts"), 2);
    struct {
        const char* line;
        std::string reply;
    } cases[] = {
        {"fpga_status 0x02", "ok"},
        {"fpga_status 256", "error usage: fpga_status BYTE"},
        {"fpga_stream /tmp/stream.ts 1504000", "ok"},
        {"fpga_stream tmp/stream.ts 1504000", "error usage: fpga_stream DEVICE_PATH|none BITS_PER_SECOND"},
    };
    for (const auto& c : cases) EXPECT_EQ(bench_control_dispatch(c.line), c.reply) << c.line;
    EXPECT_EQ(fpga_read_status(), 0x02);
    uint8_t packet[188];
    EXPECT_EQ(fpga_read_ts(packet, 1), 188);  // the stream under the root plays
}

}  // namespace
