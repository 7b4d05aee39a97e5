// Fuzz target: a calibration table file, as the calibration store reads it from
// /usr/share/calibration, then the level correction looked up in it across the whole band. A
// header may claim any range and count: no look-up may leave the values the file held.
#include <cstddef>
#include <cstdint>

#include "measure/calibration.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int band : {CAL_BAND_0_110, CAL_BAND_SAT}) {
        calibration_table& table = calibration_tables.tables[band][CAL_PATH_DIRECT];
        table = calibration_table{};
        uint16_t lowest = 0, highest = 0, extra = 0;
        const int n = parse_calibration(data, size, table.values.data(), calibration_capacity(band), &lowest,
                                        &highest, &extra);
        if (n <= 0) continue;
        table.lowest_mhz = lowest;
        table.highest_mhz = highest;
        table.count = static_cast<uint16_t>(n);
        for (uint32_t mhz = 0; mhz < 4300; mhz += 7)
            (void)calibration_level_correction(
                mhz * 1000000u, band == CAL_BAND_SAT ? BAND_SATELLITE : BAND_TERRESTRIAL, 1,
                ATTENUATOR_DIRECT, static_cast<int>(mhz % 13), static_cast<int>(mhz % 256),
                static_cast<int>(mhz % 9), static_cast<int>(mhz % 9), static_cast<int>(mhz % 256),
                static_cast<int>(mhz % 256));
    }
    calibration_clear();
    return 0;
}
