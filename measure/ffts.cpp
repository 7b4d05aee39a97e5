// The FFT plans over FFTW's single-precision interface. Every size and direction is planned once per
// process, all together when the wisdom is imported (so every run executes the same algorithms at
// the same cost, whatever another user of FFTW in the process does to the planner's wisdom later),
// for out-of-place aligned buffers; a handle then executes it on the caller's buffers with the
// new-array call.
//
// The wisdom: a build made where it runs measures it when it is made (wisdom/fft_wisdom.cpp). A build
// for the board cannot (its compiler's machine is not the board, and under an emulator the timings
// would choose the plans that emulate fastest, scalar ones): the board measures its plans on its own
// core at its first start, once, and keeps them (kFftsKeptWisdomPath); a kept wisdom that FFTW no
// longer takes (a new FFTW, another processor, a damaged file) is measured anew. Until then, and
// wherever nothing may be measured, FFTW's estimate plans (its NEON codelets on the board).
#include "measure/ffts.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/atomic_file.h"
#include "core/utils.h"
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
    ffts_wisdom_source source = ffts_wisdom_source::estimate;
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

// A kept wisdom is a few kilobytes: a file larger than this is none.
constexpr size_t kLargestWisdom = 1 << 20;

// The file at the device path (at most kLargestWisdom bytes); false when it cannot be read.
bool read_kept(const std::string& device_path, std::string* text) {
    std::ifstream in(plat_path(device_path), std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text->size() > kLargestWisdom) text->clear();
    return true;
}

// Imports the wisdom, measures it when there is none to import and this processor may measure it,
// and plans every size in both directions from it at once: a size planned later would find
// whatever wisdom the process holds by then (none, once another user has called
// fftwf_forget_wisdom) and fall back to a slower estimate. Called with the mutex held.
void plan_every_size(plan_cache& c) {
    c.source = ffts_import_wisdom(kFftWisdom, kFftsKeptWisdomPath);
    if (c.source == ffts_wisdom_source::estimate && plat_fft_measures_plans() &&
        ffts_measure_and_keep(kFftsKeptWisdomPath, kLargest) == 1)
        c.source = ffts_wisdom_source::measured;
    for (int direction = 0; direction < 2; ++direction)
        for (int size = 0; size < kSizes; ++size)
            c.plans[direction][size] =
                make_plan(kSmallest << size, direction == 1 ? FFTS_BACKWARD : FFTS_FORWARD);
}

plan_cache& planned_cache() {
    plan_cache& c = cache();
    if (!c.wisdom_loaded) {
        c.wisdom_loaded = true;
        plan_every_size(c);
    }
    return c;
}

fftwf_plan cached_plan(size_t n, int sign) {
    plan_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    planned_cache();
    fftwf_plan& slot = c.plans[sign == FFTS_BACKWARD][std::countr_zero(n) - std::countr_zero(kSmallest)];
    // A size whose plan could not be made at the import (FFTW not loaded then) is tried again.
    if (!slot) slot = make_plan(n, sign);
    return slot;
}

}  // namespace

ffts_wisdom_source ffts_import_wisdom(const char* build_wisdom, const std::string& kept_path) {
    if (build_wisdom && build_wisdom[0] && fftwf_import_wisdom_from_string(build_wisdom))
        return ffts_wisdom_source::build;
    std::string kept;
    if (!read_kept(kept_path, &kept)) return ffts_wisdom_source::estimate;
    // FFTW checks the wisdom's version and the signature of its own algorithms, and takes all of the
    // file or none of it.
    if (!kept.empty() && fftwf_import_wisdom_from_string(kept.c_str())) return ffts_wisdom_source::kept;
    printf("FFT: %s rechazada (dañada, o de otra FFTW u otro procesador): planes por estimación\n",
           kept_path.c_str());
    return ffts_wisdom_source::estimate;
}

int ffts_measure_and_keep(const std::string& kept_path, size_t largest) {
    puts("FFT: midiendo los planes en este procesador (una sola vez)...");
    fflush(stdout);
    bool planned = true;
    // The meter's transforms are all of the positive exponent: measuring the other direction too would
    // double the wait at the first start for the bench's sample source alone.
    for (size_t n = kSmallest; n <= std::min(largest, kLargest) && planned; n *= 2) {
        // Out of place on FFTW's own aligned buffers, as the layer plans.
        auto* in = fftwf_alloc_complex(n);
        auto* out = fftwf_alloc_complex(n);
        fftwf_plan plan = in && out
                              ? fftwf_plan_dft_1d(static_cast<int>(n), in, out, FFTS_BACKWARD, FFTW_MEASURE)
                              : nullptr;
        planned = plan != nullptr;
        if (plan) fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    char* wisdom = planned ? fftwf_export_wisdom_to_string() : nullptr;
    if (!wisdom) {
        puts("FFT: no se pudieron medir los planes");
        return -1;
    }
    const std::string text = wisdom;
    fftwf_free(wisdom);
    const std::string folder = kept_path.substr(0, kept_path.rfind('/'));
    mount_rootfs_rw();
    if (plat_mkdir(folder, 0755) != 0 && errno != EEXIST) perror("mkdir");
    const int written = file_write_atomic(kept_path.c_str(), text.data(), text.size(), 0700);
    mount_rootfs_ro();
    if (written != 1) {
        printf("FFT: no se pudo guardar %s\n", kept_path.c_str());
        return -1;
    }
    printf("FFT: planes medidos guardados en %s\n", kept_path.c_str());
    return 1;
}

ffts_wisdom_source ffts_wisdom() {
    plan_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.mutex);
    return planned_cache().source;
}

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
