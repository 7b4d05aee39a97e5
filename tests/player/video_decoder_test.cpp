// The video decoder's set-up and steps on the first bytes of a received stream, cut at every
// length: libavcodec's parser reads up to its padding past the bytes it is given, so what it is
// handed must carry that padding. The test is run again under valgrind (see tests/CMakeLists.txt),
// which sees every read past a buffer, libavcodec's own among them.
#include <gtest/gtest.h>

#include <vector>

#include "player/pes.h"
#include "player/video.h"
#include "tests/support/bench_root.h"

namespace {

using bytes = std::vector<uint8_t>;

class VideoDecoderTest : public BenchRootTest {};

// A start code, one NAL or picture header byte, then bytes without a zero among them: the parser's
// scan for the next start code reads whole words over them, up to its padding past the last.
bytes stream_head(std::initializer_list<uint8_t> head, size_t length) {
    bytes out(head);
    while (out.size() < length) out.push_back(0xFF);
    out.resize(length);
    return out;
}

struct stream_case {
    const char* what;
    int format;
    std::initializer_list<uint8_t> head;
};
const stream_case kCases[] = {
    {"H.264 slice", VDEC_FORMAT_H264, {0x00, 0x00, 0x00, 0x01, 0x41}},
    {"H.264 sequence parameters", VDEC_FORMAT_H264, {0x00, 0x00, 0x00, 0x01, 0x67, 0x42}},
    {"MPEG-2 sequence header", VDEC_FORMAT_MPEG2, {0x00, 0x00, 0x01, 0xB3, 0x16}},
    {"MPEG-2 picture", VDEC_FORMAT_MPEG2, {0x00, 0x00, 0x01, 0x00, 0x01}},
};

TEST_F(VideoDecoderTest, StreamHeadsOfEveryLengthAreReadWithinTheirBytes) {
    for (const stream_case& c : kCases) {
        for (size_t length = 5; length <= 48; ++length) {
            const bytes element = stream_head(c.head, length);
            player_decoder d;
            fifo_init(&d.pts, 500, pes_element_free);
            ASSERT_GE(vpu_decoder_open(&d, c.format), 0) << c.what;
            // The set-up waits for more, or has found a picture size.
            const int used = vpu_decoder_init(&d, element.data(), static_cast<int>(element.size()));
            EXPECT_TRUE(used == -1 || (used > 0 && d.info.width >= 16 && d.info.height >= 16))
                << c.what << ", " << length << " bytes: " << used;
            vpu_decoder_close(&d);
            fifo_close(&d.pts);
        }
    }
}

}  // namespace
