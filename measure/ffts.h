// ffts: the FFT library interface the spectrum code uses (plans of one power-of-two size, executed
// one frame at a time on interleaved complex single-precision floats), here carried by FFTW.
#pragma once

#include <cstddef>
#include <string>

struct ffts_plan_t;

// Exponent sign of the transform: positive is X[k] = sum x[n] e^(+2 pi i k n / N).
inline constexpr int FFTS_FORWARD = -1;
inline constexpr int FFTS_BACKWARD = 1;

// A plan of n complex points (32..4096, a power of two) in the given direction, unnormalised, for
// 16-byte aligned input and output that do not overlap; nullptr when the size is refused. The
// transform of each size is made once per process, the same at every run. Any thread.
ffts_plan_t* ffts_init_1d(size_t n, int sign);
// Transforms one frame of n complex values from in to out. The caller's thread.
void ffts_execute(ffts_plan_t* plan, const void* in, void* out);
// Frees a plan's handle (nullptr is allowed); the transform stays made for the next plan of its size.
// Any thread.
void ffts_free(ffts_plan_t* plan);
// The planner's description of the transform a plan runs ("" for none): for diagnostics, and for
// telling which algorithm a process made for a size. Any thread.
std::string ffts_plan_description(const ffts_plan_t* plan);
