// Fuzz target: a quality profile's XML source, as the factory folder, a firmware package or
// CMD_INSTALLPROFILE bring it. A source that parses must give a stored profile (.qpr) that reads
// back into a profile storing the same bytes.
#include <memory>
#include <string>

#include "core/quality_profile.h"
#include "protobuf/convert.h"
#include "records/profile_store.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<quality_profile> profile(
        profile_xml_parse(std::string(reinterpret_cast<const char*>(data), size)));
    if (!profile) return 0;
    for (int lang = 0; lang < kLanguageCount; ++lang) profile_listado_line(*profile, "fuzz.qpr", lang);
    fuzz_round_trip(*profile, profile_to_buffer, message_to_profile);
    return 0;
}
