// Fuzz target: an SCR multiswitch definition file (one packed SCRSwitch), as the SCR folder and
// clone packages bring it. A definition that loads must write a file that loads back into a
// definition writing the same file.
#include "core/scr_record.h"
#include "frontend/scr_store.h"
#include "protobuf/convert.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kInput = "/tmp/fuzz.scr";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(kInput, data, size);
    scr_multiswitch record{};
    if (scr_multiswitch_load(kInput, &record) != 1) return 0;
    scr_listado_line(1, record, "fuzz.scr");
    fuzz_round_trip(record, scr_multiswitch_to_buffer, message_to_scr_multiswitch);
    return 0;
}
