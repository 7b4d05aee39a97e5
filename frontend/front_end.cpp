// front_end: the program's demodulator front end.
#include "frontend/front_end.h"

#include "core/console.h"
#include "platform/board_i2c.h"

front_end demod_front_end;

namespace {

// The last switch's result, stored once when the switch is done (read without the lock, which the
// firmware's first load holds for a long time).
int lnb_standard_active() {
    return demod_front_end.switch_result != 0 ? 1 : 0;
}
int lnb_sat_voltage_tone(int voltage, int tone) {
    return SiLabs_API_SatVoltageTone(&demod_front_end, voltage, tone);
}
int lnb_diseqc_send(int length, const uint8_t* bytes, int cont_tone, int tone_burst, int burst_sel,
                    int end_seq) {
    return SiLabs_API_DiseqcSend(&demod_front_end, length, bytes, cont_tone, tone_burst, burst_sel, end_seq);
}
int lnb_diseqc_wait_ready() {
    return SiLabs_API_DiseqcWaitReady(&demod_front_end);
}

}  // namespace

const lnb_hooks front_end_lnb_hooks{lnb_standard_active, lnb_sat_voltage_tone, lnb_diseqc_send,
                                    lnb_diseqc_wait_ready};

void front_end_init() {
    demod_front_end.chip = 0x2183;
    SiLabs_API_SW_Init(&demod_front_end, DEMOD_ADDRESS, 0, 0);
    SiLabs_API_SetConnectionMode(&demod_front_end, 2);
}

int demod_detect() {
    console_label("Buscando demodulador Si2169");
    const int chip = SiLabs_API_DemodPresent(DEMOD_ADDRESS);
    if (chip > 0)
        console_status("OK SILABS Si%d", chip);
    else
        console_status("KO");
    return chip;
}
