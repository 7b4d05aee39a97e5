// The FFT layer's plans: the sizes it takes, and the same algorithms for every size in every process,
// the build's measured ones, even when another user of FFTW in the process forgets the planner's
// wisdom after the layer's first plan.
#include "measure/ffts.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern const char kFftWisdom[];

namespace {

constexpr int kSigns[] = {FFTS_FORWARD, FFTS_BACKWARD};

std::vector<size_t> layer_sizes() {
    std::vector<size_t> sizes;
    for (size_t n = 32; n <= 4096; n *= 2) sizes.push_back(n);
    return sizes;
}

// The description of the plan that the build's wisdom gives this problem, as the layer plans it.
std::string wisdom_plan(size_t n, int sign) {
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(n), in, out, sign, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    std::string description;
    if (plan) {
        char* text = fftwf_sprint_plan(plan);
        description = text;
        free(text);
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
    return description;
}

TEST(FftPlans, EverySizeRunsTheBuildsPlanAfterAnotherUserForgetsTheWisdom) {
    if (!kFftWisdom[0]) GTEST_SKIP() << "a cross build has no measured wisdom";
    ffts_free(ffts_init_1d(32, FFTS_BACKWARD));  // the layer's first plan
    fftwf_forget_wisdom();                       // what another user of FFTW in the process may do

    std::vector<std::string> layer;
    for (int sign : kSigns)
        for (size_t n : layer_sizes()) {
            ffts_plan_t* plan = ffts_init_1d(n, sign);
            ASSERT_NE(plan, nullptr) << n;
            layer.push_back(ffts_plan_description(plan));
            ffts_free(plan);
        }

    ASSERT_NE(fftwf_import_wisdom_from_string(kFftWisdom), 0);
    size_t i = 0;
    for (int sign : kSigns)
        for (size_t n : layer_sizes()) {
            const std::string expected = wisdom_plan(n, sign);
            ASSERT_FALSE(expected.empty()) << "the wisdom lacks " << n;
            EXPECT_EQ(layer[i++], expected) << "size " << n << " sign " << sign;
        }
    fftwf_forget_wisdom();
}

TEST(FftPlans, OnlyPowersOfTwoFrom32To4096InEitherDirectionArePlanned) {
    struct {
        size_t n;
        int sign;
        bool planned;
    } cases[] = {{32, FFTS_BACKWARD, true},
                 {4096, FFTS_FORWARD, true},
                 {512, FFTS_FORWARD, true},
                 {16, FFTS_BACKWARD, false},
                 {8192, FFTS_BACKWARD, false},
                 {96, FFTS_BACKWARD, false},
                 {0, FFTS_BACKWARD, false},
                 {64, 0, false},
                 {64, 2, false}};
    for (const auto& c : cases) {
        ffts_plan_t* plan = ffts_init_1d(c.n, c.sign);
        EXPECT_EQ(plan != nullptr, c.planned) << c.n << " " << c.sign;
        ffts_free(plan);
    }
}

}  // namespace
