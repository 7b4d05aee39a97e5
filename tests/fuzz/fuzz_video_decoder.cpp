// Fuzz target: the bitstream of a received video service through the video decoder's steps as the
// player drives them: the first byte chooses H.264 or MPEG-2 (bit 0), the rest is cut into
// elements at each 4-byte length word of 0xFFFF FFxx (or handed over in 4 KiB pieces). Every frame
// handed out must be a registered buffer not already out; every buffer given back must be taken.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/pes.h"
#include "player/video.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::vector<uint8_t>> elements_of(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (i + 3 < size && data[i] == 0xFF && data[i + 1] == 0xFF && data[i + 2] == 0xFF) {
            out.emplace_back();
            i += 3;
            continue;
        }
        if (out.back().size() >= 4096) out.emplace_back();
        out.back().push_back(data[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int format = data[0] & 1 ? VDEC_FORMAT_MPEG2 : VDEC_FORMAT_H264;
    const auto elements = elements_of(data + 1, size - 1);
    player_decoder d;
    fifo_init(&d.pts, 500, pes_element_free);
    FUZZ_CHECK(vpu_decoder_open(&d, format) >= 0);
    size_t next = 0;
    int init = -1;
    while (next < elements.size() && init == -1)
        init = vpu_decoder_init(&d, elements[next].data(), static_cast<int>(elements[next].size())), ++next;
    if (init >= 0 && vpu_start_frame(&d) == 0) {
        std::vector<int> held;  // handed out, not given back
        for (; next <= elements.size(); ++next) {
            int interrupted = 0;
            if (next < elements.size() &&
                vpu_write_data(&d, elements[next].data(), static_cast<int>(elements[next].size()),
                               &interrupted) < 0)
                break;
            if (!interrupted && vdec_is_busy(d.handle)) continue;
            vdec_wait_interrupt(d.handle, 0);
            vdec_output out;
            const int shown = vpu_get_output(&d, &out);
            if (shown == -2) break;
            if (shown >= 0) {
                FUZZ_CHECK(shown < d.frame_buffer_count);
                held.push_back(shown);
            }
            // Give back all but the newest two, as the display does.
            while (held.size() > 2) {
                FUZZ_CHECK(vpu_free_frame(&d, held.front()) == 0);
                held.erase(held.begin());
            }
            if (vpu_start_frame(&d) != 0) break;
        }
    }
    vpu_decoder_close(&d);
    fifo_close(&d.pts);
    return 0;
}
