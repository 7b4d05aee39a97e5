// Fuzz target: a stored datalog (one packed Log message), as logs2xlsx reads it from the datalog
// folder into its workbook, every value through the value formatters. Whatever the datalog holds,
// the workbook is written whole. (The system writes datalogs from its records and never packs an
// unpacked Log again, so there is no round trip of its own to check.)
#include <sys/stat.h>

#include "core/utils.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/logs2xlsx/logs2xlsx.h"

namespace {

constexpr const char* kInput = "/media/data/logs/fuzz.log";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    // The folder that start-up makes on the data partition.
    mkdir(plat_path("/media/data/logs").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(kInput, data, size);
    const char* names[] = {"fuzz.log"};
    mount_datafs_rw();
    // A damaged datalog is only skipped: the workbook is written whole.
    FUZZ_CHECK(make_workbook(1, names) == 0);
    mount_datafs_ro();
    return 0;
}
