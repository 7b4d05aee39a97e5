// Fuzz target: a stored quality profile (.qpr, one packed CheckMark), as the profile folders and
// clone packages bring it. A profile that reads must store bytes that read back into a profile
// storing the same bytes.
#include <memory>
#include <vector>

#include "core/quality_profile.h"
#include "protobuf/convert.h"
#include "records/profile_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes in a buffer of their own size, so that a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    auto profile = std::make_unique<quality_profile>();
    if (message_to_profile(profile.get(), bytes.data(), bytes.size()) != 1) return 0;
    for (int lang = 0; lang < kLanguageCount; ++lang) profile_listado_line(*profile, "fuzz.qpr", lang);
    fuzz_round_trip(*profile, profile_to_buffer, message_to_profile);
    return 0;
}
