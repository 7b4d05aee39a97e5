// The packet check that lets the table collection skip packets by their PID: it agrees with the
// whole decode, messages included, and packets skipped unread still report what is wrong with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/mpeg.h"
#include "player/ts.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes packet(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    bytes p(TS_PACKET_SIZE, 0xFF);
    p[0] = 0x47;
    p[1] = b1;
    p[2] = b2;
    p[3] = b3;
    p[4] = b4;
    return p;
}

TEST(TsPacketCheck, AgreesWithTheWholeDecodeMessagesIncluded) {
    std::vector<bytes> packets = {
        packet(0x01, 0x00, 0x10, 0x00),  // payload only
        packet(0x81, 0x00, 0x10, 0x00),  // transport error
        packet(0x01, 0x00, 0x30, 183),   // adaptation field filling the packet
        packet(0x01, 0x00, 0x30, 184),   // one byte too long
        packet(0x01, 0x00, 0x20, 200),   // adaptation only, too long
        packet(0x01, 0x00, 0x00, 250),   // reserved control: the length is not read
    };
    bytes bad_sync = packet(0x01, 0x00, 0x10, 0x00);
    bad_sync[0] = 0x46;
    packets.push_back(bad_sync);
    uint32_t state = 7;
    for (int i = 0; i < 2000; ++i) {
        bytes p(TS_PACKET_SIZE);
        for (uint8_t& b : p) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        if (i % 3) p[0] = 0x47;
        packets.push_back(p);
    }
    for (const bytes& p : packets) {
        testing::internal::CaptureStdout();
        const int checked = ts_packet_check(p.data());
        const std::string check_said = testing::internal::GetCapturedStdout();
        ts_packet decoded;
        testing::internal::CaptureStdout();
        const int result = decode_ts_packet(p.data(), &decoded, 0);
        const std::string decode_said = testing::internal::GetCapturedStdout();
        ASSERT_EQ(checked, result);
        ASSERT_EQ(check_said, decode_said);
        if (result == 1) {
            ASSERT_EQ(ts_packet_pid(p.data()), decoded.pid);
        }
    }
}

TEST(TsPacketCheck, PacketsOfPidsNoTableWantsStillReportTheirFaults) {
    mpeg_analyser analyser;
    mpeg_reset(&analyser);
    bytes stream;
    // Between sound packets that are skipped; the last fault is on the PAT's PID, which is wanted.
    for (const bytes& p :
         {packet(0x01, 0x00, 0x10, 0x00), packet(0x81, 0x00, 0x10, 0x00), packet(0x02, 0x00, 0x30, 190),
          packet(0x02, 0x00, 0x30, 20), packet(0x03, 0x00, 0x10, 0), packet(0x80, 0x00, 0x10, 0x00)}) {
        stream.insert(stream.end(), p.begin(), p.end());
    }
    stream[4 * TS_PACKET_SIZE] = 0x00;  // the fifth one loses its sync byte
    testing::internal::CaptureStdout();
    EXPECT_EQ(mpeg_process_ts(&analyser, stream.data(), static_cast<int>(stream.size())), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TEI_ERR\nTS_ERR\nBad sync\nTEI_ERR\n");
}

}  // namespace
