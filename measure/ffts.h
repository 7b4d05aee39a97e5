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
// Where the layer's plans come from, chosen at its first plan: the measurement the build carries
// (a build made on the machine it runs on), the board's own kept at kFftsKeptWisdomPath, a
// measurement made at this start (a board without a kept one, which then keeps it), or FFTW's
// estimate.
enum class ffts_wisdom_source { build, kept, measured, estimate };
inline constexpr const char* kFftsKeptWisdomPath = "/var/lib/QV7/fft_wisdom";
// The source of this process's plans (making them, when no plan was made yet). Any thread.
ffts_wisdom_source ffts_wisdom();
// Imports the planner's wisdom as the layer's first plan does: build_wisdom when it is not empty,
// else the file at the device path kept_path when FFTW takes it whole (a damaged one, or one made by
// another FFTW or for another processor, is refused with a console line, and nothing of it is
// used). kept when the file was taken, estimate when neither was. Called before any plan is made.
ffts_wisdom_source ffts_import_wisdom(const char* build_wisdom, const std::string& kept_path);
// Measures the plans of every size the layer makes up to largest (4096: all of them), in the
// meter's direction (FFTS_BACKWARD; the other keeps FFTW's estimate), on this processor, and keeps
// the planner's wisdom in the file at the device path
// kept_path, replaced as a whole, with the root file system writable around the write. 1, or -1
// (with a console line) when a plan or the file could not be made. Called before any plan is made.
int ffts_measure_and_keep(const std::string& kept_path, size_t largest);
// The planner's description of the transform a plan runs ("" for none): for diagnostics, and for
// telling which algorithm a process made for a size. Any thread.
std::string ffts_plan_description(const ffts_plan_t* plan);
