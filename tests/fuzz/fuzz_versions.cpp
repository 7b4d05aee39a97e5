// Fuzz target: a version file (the version.txt of a firmware package, /var/lib/QV7.ver): every
// component text comes out terminated, and the comparison of any two is an order (x newer than y
// exactly when y is older than x).
#include <cstring>

#include "core/versions.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kInput = "/tmp/fuzz-version.txt";

int reversed(int comparison) {
    return comparison == 0 ? 0 : 3 - comparison;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(kInput, data, size);
    versions_record versions{};
    if (read_versions(kInput, &versions) != 1) return 0;
    const char* texts[] = {versions.all, versions.program,  versions.fpga,  versions.filesystem,
                           versions.scr, versions.icons,    versions.plans, versions.profiles,
                           versions.web, versions.freescale};
    for (const char* text : texts) FUZZ_CHECK(memchr(text, 0, 20) != nullptr);
    FUZZ_CHECK(memchr(versions.kernel, 0, sizeof versions.kernel) != nullptr);
    FUZZ_CHECK(memchr(versions.uboot, 0, sizeof versions.uboot) != nullptr);
    for (const char* x : texts) {
        for (const char* y : texts) {
            FUZZ_CHECK(version_compare(x, y) == reversed(version_compare(y, x)));
        }
    }
    char first[20], second[20];
    read_version_pair(kInput, first, second, sizeof first);
    return 0;
}
