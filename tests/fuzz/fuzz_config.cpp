// Fuzz target: the configuration record's file image, as /etc/QV7/config, a clone package's
// configuration and CMD_SETCONFIG deliver it. A record that parses must write an image that parses
// again into a record writing the same image (read, write, read again gives the same record).
#include <vector>

#include "core/config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

config_record g_defaults{};

// The image of a record, in a buffer of exactly the largest image's size.
std::vector<uint8_t> image_of(const config_record& record) {
    std::vector<uint8_t> image(kConfigFileMax);
    int length = serialize_config(&record, image.data());
    FUZZ_CHECK(length > 0 && static_cast<size_t>(length) <= kConfigFileMax);
    image.resize(static_cast<size_t>(length));
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    config_defaults(&g_defaults);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes in a buffer of their own size, so that a read past the image is caught.
    std::vector<uint8_t> bytes(data, data + size);
    config_record record = g_defaults;
    int parsed = deserialize_config(bytes.data(), bytes.size(), &record);
    if (parsed < 0) return 0;
    FUZZ_CHECK(static_cast<size_t>(parsed) <= size);

    std::vector<uint8_t> first = image_of(record);
    config_record again = g_defaults;
    FUZZ_CHECK(deserialize_config(first.data(), first.size(), &again) > 0);
    FUZZ_CHECK(image_of(again) == first);
    return 0;
}
