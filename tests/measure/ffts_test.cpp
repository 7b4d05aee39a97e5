// The FFT layer's plans: the sizes it takes, and the same algorithms for every size in every process,
// the build's measured ones, even when another user of FFTW in the process forgets the planner's
// wisdom after the layer's first plan; the board's kept wisdom, taken whole or refused whole, and
// its measurement kept for the next start.
#include "measure/ffts.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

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

// ---- the board's kept wisdom --------------------------------------------------------------------

class KeptWisdomTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        fftwf_forget_wisdom();
    }
    void TearDown() override {
        fftwf_forget_wisdom();
        BenchRootTest::TearDown();
    }
    static fftwf_plan plan_64(unsigned flags) {
        fftwf_complex* in = fftwf_alloc_complex(64);
        fftwf_complex* out = fftwf_alloc_complex(64);
        fftwf_plan plan = fftwf_plan_dft_1d(64, in, out, FFTW_BACKWARD, flags);
        fftwf_free(in);
        fftwf_free(out);
        return plan;
    }
    // This FFTW's wisdom for one measured problem (64 points, backward), as the board keeps it.
    static std::string measured_wisdom() {
        fftwf_destroy_plan(plan_64(FFTW_MEASURE));
        char* text = fftwf_export_wisdom_to_string();
        std::string wisdom = text;
        fftwf_free(text);
        fftwf_forget_wisdom();
        return wisdom;
    }
    // Whether the planner's wisdom holds that problem.
    static bool holds_64() {
        fftwf_plan plan = plan_64(FFTW_MEASURE | FFTW_WISDOM_ONLY);
        if (plan) fftwf_destroy_plan(plan);
        return plan != nullptr;
    }
    void keep(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(real(kFftsKeptWisdomPath)).parent_path());
        std::ofstream(real(kFftsKeptWisdomPath), std::ios::binary) << text;
    }
    ffts_wisdom_source import(const char* build_wisdom, std::string* console) {
        ffts_wisdom_source source = ffts_wisdom_source::build;
        *console = captured_stdout([&] { source = ffts_import_wisdom(build_wisdom, kFftsKeptWisdomPath); });
        return source;
    }
};

TEST_F(KeptWisdomTest, TheBoardsKeptWisdomIsTakenWhenTheBuildCarriesNone) {
    keep(measured_wisdom());
    ASSERT_FALSE(holds_64());
    std::string console;
    EXPECT_EQ(import("", &console), ffts_wisdom_source::kept);
    EXPECT_TRUE(holds_64());
    EXPECT_EQ(console, "");
}

TEST_F(KeptWisdomTest, ADamagedOrForeignKeptWisdomIsRefusedWholeWithAConsoleLine) {
    const std::string good = measured_wisdom();
    // "(fftw-3.3.10 fftwf_wisdom #x... #x... #x... #x..." then one line a solution.
    const size_t version_end = good.find(' ');
    const size_t signature = good.find("#x");
    ASSERT_NE(signature, std::string::npos) << good;
    std::string other_fftw = good, other_codelets = good;
    other_fftw.replace(1, version_end - 1, "fftw-3.3.7");
    other_codelets[signature + 2] = other_codelets[signature + 2] == '1' ? '2' : '1';
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - good.size() / 3)},
        {"one solution's line garbled",
         good.substr(0, good.find('\n') + 4) + "?!" + good.substr(good.find('\n') + 6)},
        {"another FFTW's", other_fftw},
        {"another build's algorithms", other_codelets},
        {"not a wisdom", std::string("\x7f"
                                     "ELF\x01\x01\x00",
                                     7)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        fftwf_forget_wisdom();
        keep(c.text);
        std::string console;
        EXPECT_EQ(import("", &console), ffts_wisdom_source::estimate) << c.what;
        EXPECT_FALSE(holds_64()) << c.what << ": nothing of it is taken";
        EXPECT_NE(console.find(std::string(kFftsKeptWisdomPath) + " rechazada"), std::string::npos)
            << c.what << ": " << console;
        // The estimate still plans.
        fftwf_plan estimate = plan_64(FFTW_ESTIMATE);
        EXPECT_NE(estimate, nullptr) << c.what;
        if (estimate) fftwf_destroy_plan(estimate);
    }
}

TEST_F(KeptWisdomTest, WithoutAKeptWisdomTheEstimateIsUsedSilently) {
    std::string console;
    EXPECT_EQ(import("", &console), ffts_wisdom_source::estimate);
    EXPECT_EQ(console, "");
}

TEST_F(KeptWisdomTest, TheBuildsWisdomComesBeforeAnyKeptOne) {
    const std::string good = measured_wisdom();
    keep("not a wisdom");
    std::string console;
    EXPECT_EQ(import(good.c_str(), &console), ffts_wisdom_source::build);
    EXPECT_TRUE(holds_64());
    EXPECT_EQ(console, "");
}

TEST_F(KeptWisdomTest, TheMeasuredPlansAreKeptForTheNextStart) {
    // The smaller sizes: measuring them all takes seconds under an emulator.
    constexpr size_t kMeasuredUpTo = 64;
    keep("a wisdom of another FFTW");
    std::string console =
        captured_stdout([] { EXPECT_EQ(ffts_measure_and_keep(kFftsKeptWisdomPath, kMeasuredUpTo), 1); });
    EXPECT_NE(console.find(std::string("guardados en ") + kFftsKeptWisdomPath), std::string::npos) << console;
    fftwf_forget_wisdom();
    EXPECT_EQ(import("", &console), ffts_wisdom_source::kept) << console;
    // Every size measured, in the meter's direction.
    for (size_t n : layer_sizes())
        if (n <= kMeasuredUpTo) {
            EXPECT_FALSE(wisdom_plan(n, FFTS_BACKWARD).empty()) << n;
        }
}

}  // namespace
