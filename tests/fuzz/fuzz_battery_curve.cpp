// Fuzz target: the battery calibration curves (CSV text), as the data partition and a firmware
// package bring them. The input is the discharge curve, and after a first NUL byte the charge
// curve. Whatever the curves hold, a level is a percentage of 0 to 100 (or the gauge's "no
// change"), and the percentage stored in the power microcontroller is one it can hold (0x80 to
// 0x94).
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bench/models/power_chips.h"
#include "core/battery.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kDischargeCurve = "/media/data/descarga_cal.csv";
constexpr const char* kChargeCurve = "/usr/share/carga_cal.csv";
constexpr int kNoChange = 255;  // no point of the curve matches
constexpr int kTableEnd = -1;   // below the last built-in table entry while running

// Millivolts that cross every region of the curves and tables, the edges included.
constexpr int kVoltages[] = {0,    1,    3000, 6500, 6730, 6900, 7020, 7100, 7270, 7400,
                             7530, 7700, 7860, 8000, 8190, 8310, 8499, 8500, 9000, 65535};

// The voltages the gauge is run at, once the hold after a change of the charge state is over.
constexpr int kGaugeVoltages[] = {0, 6900, 7530, 8190, 8500, 65535};

bool is_level(int level) {
    return level == kNoChange || level == kTableEnd || (level >= 0 && level <= 100);
}

// Runs the gauge once with the microcontroller reporting this state byte and battery voltage.
void gauge_step(bench_power_micro& micro, uint8_t state, int millivolts) {
    micro.set_state_byte(state);
    micro.set_battery_mv(static_cast<uint16_t>(millivolts));
    int percent = -1, flags = -1;
    battery_update(&percent, &flags);
    FUZZ_CHECK(battery_state.level >= 0 && battery_state.level <= 100);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_tick();
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t discharge = split ? static_cast<size_t>(split - data) : size;
    fuzz_write(kDischargeCurve, data, discharge);
    if (split)
        fuzz_write(kChargeCurve, split + 1, size - discharge - 1);
    else
        unlink(plat_path(kChargeCurve).c_str());

    battery_reset();
    battery_load_calibration();
    for (int millivolts : kVoltages) {
        for (bool at_start : {true, false}) {
            FUZZ_CHECK(is_level(battery_discharge_level(millivolts, at_start)));
            FUZZ_CHECK(is_level(battery_charge_level(millivolts, at_start)));
        }
    }

    auto micro = bench_power_micro_get();
    micro->reset();
    micro->set_supply_mv(12000);
    // Discharging (code 1), then charging (code 2 with the charger bit), after the hold runs out.
    for (uint8_t state : {uint8_t{0x04}, uint8_t{0x09}}) {
        for (int step = 0; step < 16; ++step) gauge_step(*micro, state, 8000);
        for (int millivolts : kGaugeVoltages) gauge_step(*micro, state, millivolts);
    }
    for (uint8_t command : micro->stored_percent_commands()) FUZZ_CHECK(command >= 0x80 && command <= 0x94);
    return 0;
}
