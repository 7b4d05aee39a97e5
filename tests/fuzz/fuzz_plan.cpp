// Fuzz target: a channel plan file, as the plan folders, a clone package or CMD_LOADCUSTOMPLAN bring
// it: a packed Plan message or a legacy framed file (which the loader rewrites as a plan file). A
// plan that loads must write a plan file that loads again into a plan writing the same file.
#include <string>
#include <vector>

#include "protobuf/convert.h"
#include "records/plan_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kInput = "/tmp/fuzz-plan.dat";
constexpr const char* kAgain = "/tmp/fuzz-plan-again.dat";

std::vector<uint8_t> file_of(const plan_record& plan) {
    std::vector<uint8_t> bytes;
    FUZZ_CHECK(plan_to_buffer(plan, false, bytes) == static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(kInput, data, size);
    plan_record* plan = plan_file_load(kInput);
    if (!plan) return 0;
    plan_listado_line(*plan, "fuzz-plan.dat");
    plan_min_freq(plan);
    plan_max_freq(plan);
    for (int polarisation = 0; polarisation <= 4; ++polarisation)
        plan_count_by_class(plan, code_from<channel_pol_code>(polarisation));

    std::vector<uint8_t> first = file_of(*plan);
    plan_free(plan);
    fuzz_write(kAgain, first.data(), first.size());
    plan_record* again = plan_file_load(kAgain);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(file_of(*again) == first);
    plan_free(again);
    return 0;
}
