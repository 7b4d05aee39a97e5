// Fuzz target: the audio packets of a received service through the audio decoding and conversion:
// the first byte picks the decoder the demultiplexer would report (MP2, AAC, AC-3, E-AC-3, AAC in
// LATM, or none: the guess from the bytes), the rest is cut into packets at each 0xFFFFFF (or in
// 2 KiB pieces). The output is always whole stereo S16 frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "player/audio.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const int kCodecs[] = {AV_CODEC_ID_MP2,  AV_CODEC_ID_AAC,      AV_CODEC_ID_AC3,
                       AV_CODEC_ID_EAC3, AV_CODEC_ID_AAC_LATM, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
    std::vector<std::vector<uint8_t>> packets(1);
    for (size_t i = 1; i < size; ++i) {
        if (i + 2 < size && data[i] == 0xFF && data[i + 1] == 0xFF && data[i + 2] == 0xFF) {
            packets.emplace_back();
            i += 2;
            continue;
        }
        if (packets.back().size() >= 2048) packets.emplace_back();
        packets.back().push_back(data[i]);
    }
    if (codec < 1) {
        int offset = 0;
        codec = guess_audio_codec(packets[0].data(), static_cast<int>(packets[0].size()), &offset);
    }
    audio_decoder_state state;
    if (libav_init(&state, codec) == 0) {
        std::vector<uint8_t> out;
        for (const auto& p : packets) {
            out.clear();
            int consumed = 0;
            const int bytes =
                libav_decode_audio(&state, p.data(), static_cast<int>(p.size()), &out, &consumed);
            FUZZ_CHECK(bytes >= 0 && bytes % 4 == 0 && static_cast<size_t>(bytes) == out.size());
        }
    }
    libav_close(&state);
    return 0;
}
