// Test fixture for the front end on the demodulator model: an initialised front end and a seek over
// exactly one frequency, which locks the model on the scene's carrier there.
#pragma once

#include <cstdint>

#include "frontend/silabs_api.h"
#include "tests/support/si2183_fixture.h"

class FrontEndFixture : public Si2183Test {
  protected:
    void SetUp() override {
        Si2183Test::SetUp();
        fe.chip = SILABS_CHIP_CODE;
        ASSERT_EQ(SiLabs_API_SW_Init(&fe, 0x65, 0, 0), 1);
        SiLabs_API_SetConnectionMode(&fe, 2);
    }
    // Switches to the standard and seeks over exactly one frequency (Hz, or kHz for satellite).
    int lock(int standard, int32_t freq, int32_t bw = 8000000, int32_t sr = 0) {
        if (SiLabs_API_SwitchStandard(&fe, standard, 0) != 1) return -1;
        SiLabs_API_SeekInit(&fe, freq, freq, bw, bw, sr, sr, 0, 0, 0, 0);
        int r = seek_next();
        SiLabs_API_SeekEnd(&fe);
        return r;
    }
    // SiLabs_API_SeekNext into out.
    int seek_next() {
        return SiLabs_API_SeekNext(&fe, &out.standard, &out.freq, &out.bw, &out.stream, &out.sr,
                                   &out.constellation, &out.pol, &out.band, &out.slices, &out.plps, &out.t2);
    }
    front_end fe;
    struct {
        int32_t standard = 0, freq = 0, bw = 0, stream = 0, constellation = 0, pol = 0, band = 0, slices = 0,
                plps = 0, t2 = 0;
        uint32_t sr = 0;
    } out;
};
