// spectrum_view: what the measurement engine shares with the Spectrum screen: the displayed trace
// of 264 points (1/32 dB; the spectrum thread writes it, the screen, the remote plot command and the
// web export read it), the screen's reference level, and whether the screen has the focus (asked
// through a hook the composition root sets, since the screens live above this floor).
//
// Values are plain words written by one thread and read by others without a lock; a reader may see
// a trace that is being replaced, never a torn word.
#pragma once

#include <cstdint>

inline constexpr int kSpectrumTracePoints = 264;
inline constexpr int kReferenceLevelAtStart = 80;  // dBuV

extern int16_t spectrum_trace[kSpectrumTracePoints];

// The span settings: 0..7 those of the span list ("5MHz" .. "Full"), 8 "Auto", which only the
// remote command sets.
inline constexpr int kSpanSettings = 9;
inline constexpr int kSpanFull = 7;
inline constexpr int kSpanAuto = 8;
// The names of the span settings: "5MHz" .. "Full", "Auto".
extern const char* const span_names[kSpanSettings];
// The name of a span setting; "" for one outside 0..8. Any thread.
const char* span_name(int span);
// The width in Hz of a span setting in a band (satellite 1): the terrestrial "Full" is 1000 MHz and
// the satellite one 1250 MHz; "Auto" has no width on the terrestrial band (0) and 500 MHz on the
// satellite band; 0 for a setting outside 0..8. Any thread.
uint32_t span_width_hz(int satellite, int span);

// The Spectrum screen's reference level in dBuV. Any thread.
int spectrum_get_ref_level();
// Sets it (the spectrum thread's ranging, the screen). Any thread.
void spectrum_set_ref_level(int dbuv);

// Questions the engine asks the screens; a null member reads as "no".
struct spectrum_view_hooks {
    int (*spectrum_focused)();  // 1 while the Spectrum screen has the focus
};
// Sets the hooks (the table must outlive its use). Start-up.
void spectrum_view_set_hooks(const spectrum_view_hooks* hooks);
// 1 while the Spectrum screen has the focus; during a pass of the spectrum thread, whether that pass
// began with the Spectrum screen focused. Spectrum thread.
int spectrum_view_focused();

// Held by the spectrum thread for one pass: the pass measures for the screen it began on to its
// end. A Spectrum pass captures its level with the gains its sweep set; were the focus asked anew
// when the focus moved on meanwhile, the capture would take the demodulator's AGC reading for
// those gains. Spectrum thread, one at a time.
class spectrum_view_pass {
  public:
    explicit spectrum_view_pass(bool spectrum_focused);
    ~spectrum_view_pass();
    spectrum_view_pass(const spectrum_view_pass&) = delete;
    spectrum_view_pass& operator=(const spectrum_view_pass&) = delete;
};
