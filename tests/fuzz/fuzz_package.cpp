// Fuzz target: an update or clone package container (updater.dat: mark, type, signature length,
// signature, payload) through the signature check, against the fuzzing key pair of this folder.
// A package that passes leaves its payload whole in /tmp/updater.tar and is itself deleted; one
// that fails leaves the package as it was and no payload.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "remote/package_sign.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kInput = "/tmp/fuzz-updater.dat";

long real_size(const char* device_path) {
    struct stat st {};
    return stat(plat_path(device_path).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    FILE* key = fopen(QV7_SOURCE_DIR "/tests/fuzz/package_key.pub.pem", "rb");
    if (!key) {
        perror("fuzz: package_key.pub.pem");
        exit(1);
    }
    std::string text;
    for (int c; (c = fgetc(key)) != EOF;) text += static_cast<char>(c);
    fclose(key);
    fuzz_write(kUpdateKeyPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unlink(plat_path(kUpdatePayloadPath).c_str());
    fuzz_write(kInput, data, size);
    int type = verify_package(kInput);
    if (type < 0) {
        FUZZ_CHECK(real_size(kInput) == static_cast<long>(size));
        FUZZ_CHECK(real_size(kUpdatePayloadPath) == -1);
        return 0;
    }
    FUZZ_CHECK(size >= 4 && type == data[1]);
    long signature = data[2] | (data[3] << 8);
    FUZZ_CHECK(real_size(kInput) == -1);
    FUZZ_CHECK(real_size(kUpdatePayloadPath) == static_cast<long>(size) - 4 - signature);
    return 0;
}
