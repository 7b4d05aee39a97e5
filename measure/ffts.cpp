// The FFT plans over FFTW's single-precision interface. Every size and direction is planned once per
// process, all together when the wisdom measured at build time is imported (so every run executes
// the same algorithms at the same cost, whatever another user of FFTW in the process does to the
// planner's wisdom later), for out-of-place aligned buffers; a handle then executes it on the
// caller's buffers with the new-array call.
#include "measure/ffts.h"

#include <fftw3.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/platform.h"

extern const char kFftWisdom[];

struct ffts_plan_t {
    fftwf_plan plan;  // owned by the plan cache
    size_t n;
};

namespace {

constexpr size_t kSmallest = 32;
constexpr size_t kLargest = 4096;
constexpr int kSizes = std::countr_zero(kLargest) - std::countr_zero(kSmallest) + 1;

bool size_supported(size_t n) {
    return n >= kSmallest && n <= kLargest && std::has_single_bit(n);
}

// The plans made so far, by direction and size. FFTW's planner is not thread-safe (execution is):
// the mutex guards planning and the table.
struct plan_cache {
    std::mutex mutex;
    bool wisdom_loaded = false;
    std::array<std::array<fftwf_plan, kSizes>, 2> plans{};
};

plan_cache& cache() {
    static plan_cache c;
    return c;
}

fftwf_plan make_plan(size_t n, int sign) {
    auto* in = fftwf_alloc_complex(n);
    auto* out = fftwf_alloc_complex(n);
    fftwf_plan plan = nullptr;
    if (in && out) {
        // The saved measurement when it holds this problem (same FFTW and processor), else an
        // estimate: both are the same at every run, neither touches the buffers.
        plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, sign, FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (!plan) plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, sign, FFTW_ESTIMATE);
    }
    fftwf_free(in);
    fftwf_free(out);
    return plan;
}

// The board's kept wisdom, for a build that measured none (a cross build cannot time the board's
// transforms: under an emulator the measurement would choose the plans that emulate fastest, scalar
// ones): measured on the board by the wisdom tool ("qv7_fft_wisdom --raw FILE") and kept here.
constexpr const char* kKeptWisdomPath = "/var/lib/QV7/fft_wisdom";

std::string kept_wisdom() {
    std::ifstream in(plat_path(kKeptWisdomPath));
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())
              : std::string();
}

// Imports the build's wisdom and plans every size in both directions from it at once: a size
// planned later would find whatever wisdom the process holds by then (none, once another user has
// called fftwf_forget_wisdom) and fall back to a slower estimate. Called with the mutex held.
void plan_every_size(plan_cache& c) {
    if (kFftWisdom[0]) {
        fftwf_import_wisdom_from_string(kFftWisdom);
    } else if (const std::string kept = kept_wisdom(); !kept.empty()) {
        fftwf_import_wisdom_from_string(kept.c_str());
    }
    for (int direction = 0; direction < 2; ++direction)
        for (int size = 0; size < kSizes; ++size)
            c.plans[direction][size] =
                make_plan(kSmallest << size, direction == 1 ? FFTS_BACKWARD : FFTS_FORWARD);
}

fftwf_plan cached_plan(size_t n, int sign) {
    plan_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    if (!c.wisdom_loaded) {
        c.wisdom_loaded = true;
        plan_every_size(c);
    }
    fftwf_plan& slot = c.plans[sign == FFTS_BACKWARD][std::countr_zero(n) - std::countr_zero(kSmallest)];
    // A size whose plan could not be made at the import (FFTW not loaded then) is tried again.
    if (!slot) slot = make_plan(n, sign);
    return slot;
}

}  // namespace

ffts_plan_t* ffts_init_1d(size_t n, int sign) {
    if (!size_supported(n) || (sign != FFTS_FORWARD && sign != FFTS_BACKWARD)) return nullptr;
    fftwf_plan plan = cached_plan(n, sign);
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
    delete plan;
}

std::string ffts_plan_description(const ffts_plan_t* plan) {
    if (!plan) return "";
    char* text = fftwf_sprint_plan(plan->plan);
    if (!text) return "";
    std::string description = text;
    free(text);  // FFTW allocates the text with malloc
    return description;
}
