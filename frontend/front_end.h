// front_end: the program's one demodulator front end: its record, its preparation and detection at
// start-up, and the demodulator operations that the LNB driver sends through it.
#pragma once

#include "frontend/lnb.h"
#include "frontend/silabs_api.h"

// The program's one demodulator front end.
extern front_end demod_front_end;
// Prepares the front-end record: the demodulator at 0x65, connection mode 2. Hardware start.
void front_end_init();
// "Buscando demodulador Si2169" and whether the demodulator answers: its chip code, 0 or less when
// absent. Hardware start.
int demod_detect();
// The LNB driver's demodulator operations (tone, voltage and DiSEqC through demod_front_end).
extern const lnb_hooks front_end_lnb_hooks;
