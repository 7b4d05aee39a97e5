// Fuzz target: the serialised records of the record serialiser, as meterlink decodes them from a
// meter's replies (a channel with its measurements, a quality profile, an LNB state) and as legacy
// plan files hold them (the plan header, channels, quality marks), each reader run over the input
// and each record decoded printed as meterlink prints it. A record that reads writes bytes that
// read back into a record writing the same bytes.
#include <array>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "core/lnb_state.h"
#include "core/quality_profile.h"
#include "core/serial.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/meterlink/meterlink_print.h"

namespace {

// Reads a record of type T, writes it, reads the written bytes again and compares what both
// readings write.
template <typename T, typename Reader, typename Writer>
void check(const std::vector<uint8_t>& bytes, Reader read, Writer write, void (*print)(const T&)) {
    auto record = std::make_unique<T>();
    if (read(bytes.data(), bytes.size(), record.get()) < 0) return;
    if (print) print(*record);
    std::array<uint8_t, 1024> first{}, second{};
    int length = write(record.get(), first.data());
    FUZZ_CHECK(length > 0 && static_cast<size_t>(length) <= first.size());
    std::vector<uint8_t> written(first.begin(), first.begin() + length);
    auto again = std::make_unique<T>();
    FUZZ_CHECK(read(written.data(), written.size(), again.get()) == length);
    FUZZ_CHECK(write(again.get(), second.data()) == length && first == second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    check<channel_record>(bytes, deserialize_channel_measures, serialize_channel_measures, print_channel);
    check<channel_record>(bytes, deserialize_channel, serialize_channel, nullptr);
    check<lnb_state>(bytes, deserialize_lnb, serialize_lnb, print_lnb);
    check<quality_mark>(bytes, deserialize_qmark, serialize_qmark, nullptr);
    check<ser_plan_header>(bytes, deserialize_plan_header, serialize_plan_header, nullptr);
    for (int lang : {0, 3}) {
        auto read = [lang](const uint8_t* in, size_t n, quality_profile* p) {
            return deserialize_profile(in, n, lang, p);
        };
        auto write = [lang](const quality_profile* p, uint8_t* out) {
            return serialize_profile(p, lang, out);
        };
        check<quality_profile>(bytes, read, write, print_profile);
    }
    if (size >= 10) print_power_status(bytes.data());
    if (size >= 32) print_channel_values(bytes.data());
    return 0;
}
