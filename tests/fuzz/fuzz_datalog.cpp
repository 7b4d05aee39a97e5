// Fuzz target: a stored datalog (one packed Log message), as logs2xlsx reads it from the datalog
// folder into its workbook, every value through the value formatters. Whatever the datalog holds,
// the workbook is written whole, or (a damaged datalog being skipped, so that none is read) the
// one there is kept as it was. (The system writes datalogs from its records and never packs an
// unpacked Log again, so there is no round trip of its own to check.)
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/utils.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/logs2xlsx/logs2xlsx.h"

namespace {

constexpr const char* kInput = "/media/data/logs/fuzz.log";
constexpr const char* kWorkbook = "/media/data/logs/logs.xlsx";

std::string workbook_bytes() {
    std::ifstream in(plat_path(kWorkbook), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    const std::string before = workbook_bytes();
    mount_datafs_rw();
    const int result = make_workbook(1, names);
    mount_datafs_ro();
    // Written whole (a workbook that the reader opens again is the unit test's matter), or, with the
    // damaged datalog skipped, the old one kept byte for byte.
    FUZZ_CHECK(result == 0 || result == -1);
    if (result == 0) FUZZ_CHECK(file_exist(kWorkbook));
    if (result != 0) FUZZ_CHECK(workbook_bytes() == before);
    return 0;
}
