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
// 1 while the Spectrum screen has the focus. Spectrum thread.
int spectrum_view_focused();
