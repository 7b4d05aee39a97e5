// The FFTW entry points of the FFT in the platform's place (the measurement engine's plans and the
// bench's sample source), loaded the first time one is called. The start computes no transform,
// and FFTW would otherwise be loaded and relocated at every start of the program. Each function
// forwards to the library's own; when FFTW cannot be loaded no plan and no buffer is made (null),
// and the callers take it as a failed plan.
#include <fftw3.h>

#include "platform/library_on_demand.h"

namespace {

#define FFTW_ENTRY_POINTS(X)           \
    X(fftwf_alloc_complex)             \
    X(fftwf_alloc_real)                \
    X(fftwf_free)                      \
    X(fftwf_import_wisdom_from_string) \
    X(fftwf_export_wisdom_to_string)   \
    X(fftwf_destroy_plan)              \
    X(fftwf_plan_dft_1d)               \
    X(fftwf_plan_dft_c2r_1d)           \
    X(fftwf_execute)                   \
    X(fftwf_execute_dft)               \
    X(fftwf_sprint_plan)

LIBRARY_ON_DEMAND(fftw_calls, "libfftw3f.so.3", "libfftw3f", FFTW_ENTRY_POINTS)

}  // namespace

LIBRARY_FORWARDERS_BEGIN

fftwf_complex* fftwf_alloc_complex(size_t n) {
    return calls().loaded ? calls().fftwf_alloc_complex(n) : nullptr;
}

float* fftwf_alloc_real(size_t n) {
    return calls().loaded ? calls().fftwf_alloc_real(n) : nullptr;
}

void fftwf_free(void* memory) {
    if (calls().loaded) calls().fftwf_free(memory);
}

int fftwf_import_wisdom_from_string(const char* wisdom) {
    return calls().loaded ? calls().fftwf_import_wisdom_from_string(wisdom) : 0;
}

char* fftwf_export_wisdom_to_string() {
    return calls().loaded ? calls().fftwf_export_wisdom_to_string() : nullptr;
}

void fftwf_destroy_plan(fftwf_plan plan) {
    if (calls().loaded) calls().fftwf_destroy_plan(plan);
}

fftwf_plan fftwf_plan_dft_1d(int n, fftwf_complex* in, fftwf_complex* out, int sign, unsigned flags) {
    return calls().loaded ? calls().fftwf_plan_dft_1d(n, in, out, sign, flags) : nullptr;
}

fftwf_plan fftwf_plan_dft_c2r_1d(int n, fftwf_complex* in, float* out, unsigned flags) {
    return calls().loaded ? calls().fftwf_plan_dft_c2r_1d(n, in, out, flags) : nullptr;
}

void fftwf_execute(const fftwf_plan plan) {
    if (calls().loaded) calls().fftwf_execute(plan);
}

void fftwf_execute_dft(const fftwf_plan plan, fftwf_complex* in, fftwf_complex* out) {
    if (calls().loaded) calls().fftwf_execute_dft(plan, in, out);
}

char* fftwf_sprint_plan(const fftwf_plan plan) {
    return calls().loaded ? calls().fftwf_sprint_plan(plan) : nullptr;
}

LIBRARY_FORWARDERS_END
