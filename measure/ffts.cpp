// The FFT plans over FFTW's single-precision interface: the plan is made once per size for
// out-of-place aligned buffers and then executed on the caller's buffers with the new-array call.
#include "measure/ffts.h"

#include <fftw3.h>

#include <mutex>

struct ffts_plan_t {
    fftwf_plan plan;
    size_t n;
};

namespace {

// FFTW's planner is not thread-safe; execution is.
std::mutex planner_mutex;

bool size_supported(size_t n) {
    return n >= 32 && n <= 4096 && (n & (n - 1)) == 0;
}

}  // namespace

ffts_plan_t* ffts_init_1d(size_t n, int sign) {
    if (!size_supported(n) || (sign != FFTS_FORWARD && sign != FFTS_BACKWARD)) return nullptr;
    std::lock_guard<std::mutex> hold(planner_mutex);
    // Scratch arrays for the planner only: measuring overwrites them.
    auto* in = fftwf_alloc_complex(n);
    auto* out = fftwf_alloc_complex(n);
    if (!in || !out) {
        fftwf_free(in);
        fftwf_free(out);
        return nullptr;
    }
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, sign, FFTW_MEASURE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan) return nullptr;
    return new ffts_plan_t{plan, n};
}

void ffts_execute(ffts_plan_t* plan, const void* in, void* out) {
    if (!plan) return;
    // FFTW does not write the input of an out-of-place one-dimensional complex transform.
    fftwf_execute_dft(plan->plan, static_cast<fftwf_complex*>(const_cast<void*>(in)),
                      static_cast<fftwf_complex*>(out));
}

void ffts_free(ffts_plan_t* plan) {
    if (!plan) return;
    {
        std::lock_guard<std::mutex> hold(planner_mutex);
        fftwf_destroy_plan(plan->plan);
    }
    delete plan;
}
