#include "frontend/stv6110.h"

#include <bit>
#include <cstdio>

#include "core/i2c.h"
#include "core/utils.h"
#include "frontend/tuner_bridge.h"

stv6110_regs stv6110_cache;
std::mutex stv6110_mutex;

namespace {

struct stv6110_unit {
    uint16_t address = 0;
    uint32_t reference_hz = 16000000;
    bool ready = false;
    // What was last programmed (-1: unknown).
    int reference_code = -1, div4sel = -1, presc32 = -1, r_div = -1, n_div = -1;
    int64_t bandwidth = -1;
};
stv6110_unit unit0;

stv6110_unit* unit_of(int unit) {
    return unit == 0 ? &unit0 : nullptr;
}
bool is_ready(int unit) {
    return unit == 0 && unit0.ready;
}

int field_reg(uint32_t field) {
    return static_cast<int>(field >> 16);
}
int field_mask(uint32_t field) {
    return static_cast<int>(field & 0xFF);
}
int field_shift(uint32_t field) {
    return std::countr_zero(static_cast<unsigned>(field & 0xFF));
}

int bridged(const std::function<int()>& transfer) {
    return tuner_bridge_transfer(stv6110_cache.bridge, transfer);
}

void forget_pll(stv6110_unit* u) {
    u->reference_code = u->div4sel = u->presc32 = u->r_div = u->n_div = -1;
}

// Polls a self-clearing start bit until it reads 0, 1 ms apart, at most 10 reads: the reads taken,
// or -1 when it never cleared or could not be read.
int poll_cleared(uint32_t field) {
    for (int polls = 1; polls <= 10; ++polls) {
        int value = 0;
        if (stv6110_read_field(0, field, &value) < 0) return -1;
        if (value == 0) return polls;
        sleep_ms(1);
    }
    return -1;
}

// Sets a field through the cache (cached) or straight on the chip; remembered must then change.
int set_field(uint32_t field, int value, bool cached) {
    return stv6110_cache_field(0, field, value, cached);
}

// The R divider whose comparison frequency is nearest to p (the earlier one on a tie).
int nearest_r(uint32_t reference_hz, int p) {
    int best = 0, best_distance = 1000;
    for (int r = 0; r < 4; ++r) {
        int distance = std::abs(static_cast<int>((reference_hz / 100000) >> (r + 1)) - p);
        if (distance < best_distance) {
            best_distance = distance;
            best = r;
        }
    }
    return best;
}

// The level table: (level in hundredths of a dB, AGC value), AGC rising.
constexpr int level_table[69][2] = {
    {6832, 0},     {6732, 14360}, {6636, 18060}, {6536, 20461}, {6436, 22260}, {6336, 23895}, {6236, 25200},
    {6136, 26366}, {6036, 27400}, {5936, 28350}, {5836, 29347}, {5736, 30176}, {5636, 30975}, {5536, 31695},
    {5436, 32380}, {5336, 33071}, {5236, 33710}, {5136, 34320}, {5036, 34880}, {4936, 35440}, {4836, 36050},
    {4736, 36560}, {4636, 37055}, {4536, 37520}, {4436, 37980}, {4336, 38512}, {4236, 38944}, {4136, 39383},
    {4036, 39808}, {3936, 40208}, {3836, 40656}, {3736, 41055}, {3636, 41444}, {3536, 41823}, {3436, 42198},
    {3336, 42512}, {3236, 42881}, {3136, 43248}, {3036, 43247}, {2936, 43600}, {2836, 44338}, {2736, 44687},
    {2636, 45024}, {2536, 45360}, {2436, 45696}, {2336, 46063}, {2236, 46400}, {2136, 46735}, {2036, 47055},
    {1936, 47375}, {1836, 47727}, {1736, 48047}, {1636, 48367}, {1536, 48677}, {1436, 49000}, {1336, 49311},
    {1236, 49631}, {1136, 49935}, {1036, 50255}, {936, 50560},  {836, 50880},  {736, 51184},  {636, 51486},
    {536, 51775},  {436, 52064},  {336, 52384},  {236, 52687},  {136, 52974},  {40, 53263},
};

int level_at(uint32_t agc) {
    if (agc == 0) return level_table[0][0];
    if (agc >= 53263) return level_table[68][0];
    int lo = 0, hi = 68;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (static_cast<uint32_t>(level_table[mid][1]) <= agc)
            lo = mid;
        else
            hi = mid;
    }
    const int64_t a_lo = level_table[lo][1], a_hi = level_table[hi][1];
    const int64_t l_lo = level_table[lo][0], l_hi = level_table[hi][0];
    // The table has one step where the AGC falls by 1; such a pair has no slope to follow.
    if (a_hi <= a_lo) return static_cast<int>(l_lo);
    return static_cast<int>(l_lo + (l_hi - l_lo) * (int64_t{agc} - a_lo) / (a_hi - a_lo));
}

int get_gain_locked(int unit) {
    if (!is_ready(unit)) return 0;
    int value = 0;
    if (stv6110_read_field(unit, STV6110_GAIN, &value) < 0) return 0;
    return 2 * value > 16 ? 0 : 2 * value;
}

}  // namespace

// ---- register operations ------------------------------------------------------------------------------

int stv6110_write_reg(int unit, int reg, uint8_t value) {
    stv6110_unit* u = unit_of(unit);
    if (!u) return -1;
    const uint8_t message[2] = {static_cast<uint8_t>(reg), value};
    int r = bridged([&] { return i2c_write(i2c_bus_rf, u->address, message, 2); });
    if (r != 2) {
        printf("Error i2c escribiendo STV6110\n");
        return -1;
    }
    if (reg >= 0 && reg < 8) stv6110_cache.regs[reg] = value;
    return 0;
}

int stv6110_read_reg(int unit, int reg) {
    stv6110_unit* u = unit_of(unit);
    if (!u) return -1;
    const uint8_t index = static_cast<uint8_t>(reg);
    uint8_t value = 0;
    int r = bridged([&] { return i2c_write_read(i2c_bus_rf, u->address, &index, 1, &value, 1); });
    if (r != 2) {
        printf("Error i2c leyendo STV6110\n");
        return -1;
    }
    if (reg >= 0 && reg < 8) stv6110_cache.regs[reg] = value;
    return value;
}

int stv6110_flush(int unit) {
    stv6110_unit* u = unit_of(unit);
    if (!u) return -1;
    if (stv6110_cache.dirty == 0) return 0;
    const int first = std::countr_zero(static_cast<unsigned>(stv6110_cache.dirty));
    const int last = 7 - std::countl_zero(static_cast<uint8_t>(stv6110_cache.dirty));
    uint8_t message[9];
    message[0] = static_cast<uint8_t>(first);
    for (int reg = first; reg <= last; ++reg) message[1 + reg - first] = stv6110_cache.regs[reg];
    const uint16_t length = static_cast<uint16_t>(last - first + 2);
    int r = bridged([&] { return i2c_write(i2c_bus_rf, u->address, message, length); });
    if (r != length) {
        printf("Error i2c escribiendo STV6110\n");
        return -1;
    }
    stv6110_cache.dirty = 0;
    return 0;
}

int stv6110_write_field(int unit, uint32_t field, int value) {
    int reg = field_reg(field);
    int now = stv6110_read_reg(unit, reg);
    if (now < 0) return -1;
    int mask = field_mask(field);
    int updated = (now & ~mask) | ((value << field_shift(field)) & mask);
    return stv6110_write_reg(unit, reg, static_cast<uint8_t>(updated));
}

int stv6110_cache_field(int unit, uint32_t field, int value, bool cached) {
    int reg = field_reg(field);
    if (!cached || reg > 7) return stv6110_write_field(unit, field, value);
    if (!unit_of(unit)) return -1;
    int mask = field_mask(field);
    uint8_t& cell = stv6110_cache.regs[reg];
    cell = static_cast<uint8_t>((cell & ~mask) | ((value << field_shift(field)) & mask));
    stv6110_cache.dirty |= static_cast<uint8_t>(1u << reg);
    return 0;
}

int stv6110_read_field(int unit, uint32_t field, int* value) {
    int now = stv6110_read_reg(unit, field_reg(field));
    if (now < 0) return -1;
    const int mask = field_mask(field), shift = field_shift(field);
    int v = (now & mask) >> shift;
    if (field & 0x100) {
        const int width = std::popcount(static_cast<unsigned>(mask));
        if (v & (1 << (width - 1))) v -= 1 << width;
    }
    *value = v;
    return 0;
}

// ---- driver -------------------------------------------------------------------------------------------

int stv6110_init(int unit) {
    std::lock_guard lock(stv6110_mutex);
    stv6110_unit* u = unit_of(unit);
    if (!u) return -1;
    u->address = STV6110_ADDRESS;
    u->reference_hz = 16000000;
    constexpr uint8_t defaults[8] = {0x5F, 0x33, 0x30, 0xC7, 0x12, 0x06, 0x00, 0x00};
    constexpr uint8_t working[8] = {0x07, 0x03, 0xDC, 0x85, 0x17, 0x01, 0xE6, 0x1E};
    int r = 0;
    for (const uint8_t* values : {defaults, working}) {
        for (int reg = 0; reg < 8; ++reg)
            if ((r = stv6110_write_reg(unit, reg, values[reg])) < 0) break;
        if (r < 0) break;
    }
    // The chip was set from scratch: nothing programmed before still holds.
    forget_pll(u);
    u->bandwidth = -1;
    stv6110_cache.dirty = 0;
    u->ready = r == 0;
    return r;
}

int stv6110_set_frequency(int unit, uint32_t frequency_khz, bool cached) {
    std::lock_guard lock(stv6110_mutex);
    if (!is_ready(unit)) return -1;
    stv6110_unit* u = &unit0;
    if (!cached) forget_pll(u);

    const int reference_code = static_cast<int>(u->reference_hz / 1000000) - 16;
    if (reference_code != u->reference_code) {
        if (set_field(STV6110_REFERENCE_CODE, reference_code, cached) < 0) return -1;
        u->reference_code = reference_code;
    }
    const uint32_t f = frequency_khz;
    const int div4sel = f < 2046001 ? (f < 1300001 ? 1 : 0) : 0;
    const int presc32 = f < 1023001 ? 0 : f < 1300001 ? 1 : f < 2046001 ? 0 : 1;
    if (div4sel != u->div4sel || presc32 != u->presc32) {
        if (set_field(STV6110_DIV4SEL, div4sel, cached) < 0 ||
            set_field(STV6110_PRESC32, presc32, cached) < 0)
            return -1;
        u->div4sel = div4sel;
        u->presc32 = presc32;
    }
    const int p = 10 << (div4sel + 1);
    const int r_div = nearest_r(u->reference_hz, p);
    const uint64_t n_div =
        (((uint64_t{f} << (r_div + 1)) << (div4sel + 1)) * 10 / (u->reference_hz / 1000) + 5) / 10;
    // Same dividers: no new PLL word, but a changed divider select still has to reach the chip.
    if (r_div == u->r_div && static_cast<int64_t>(n_div) == u->n_div) return cached ? stv6110_flush(unit) : 0;

    if (r_div > 3) printf("VALOR ERRONEO TUNER!!!! F %u, RDIV %u\n", f, static_cast<unsigned>(r_div));
    if (n_div > 0xFFF) printf("VALOR ERRONEO TUNER!!!! F %u, NDIV %u\n", f, static_cast<unsigned>(n_div));
    if (set_field(STV6110_R_DIV, r_div & 3, cached) < 0 ||
        set_field(STV6110_N_HIGH, static_cast<int>((n_div >> 8) & 0xF), cached) < 0 ||
        set_field(STV6110_N_LOW, static_cast<int>(n_div & 0xFF), cached) < 0 ||
        set_field(STV6110_VCO_CAL, 1, cached) < 0)
        return -1;
    if (cached && stv6110_flush(unit) < 0) return -1;

    const int polls = poll_cleared(STV6110_VCO_CAL);
    if (polls < 0 || polls >= 2) printf("tempo =%d\n", polls < 0 ? 10 : polls);
    if (polls < 0) {
        // The VCO never settled: nothing counts as programmed, so the next set writes again.
        forget_pll(u);
        return -1;
    }
    u->r_div = r_div;
    u->n_div = static_cast<int>(n_div);
    return 0;
}

int stv6110_set_bandwidth(int unit, uint32_t bandwidth_hz) {
    std::lock_guard lock(stv6110_mutex);
    stv6110_unit* u = unit_of(unit);
    if (u && u->bandwidth == static_cast<int64_t>(bandwidth_hz)) return 0;
    if (!is_ready(unit)) return -1;
    const int cutoff = bandwidth_hz >= 72000002  ? 31
                       : bandwidth_hz <= 9999999 ? 0
                                                 : static_cast<int>(bandwidth_hz / 2000000) - 5;
    if (stv6110_write_field(unit, STV6110_CAL_DONE, 0) < 0 ||
        stv6110_write_field(unit, STV6110_CUTOFF, cutoff) < 0 ||
        stv6110_write_field(unit, STV6110_FILTER_CAL, 1) < 0)
        return -1;
    // A filter calibration that never ends leaves the bandwidth unknown.
    if (poll_cleared(STV6110_FILTER_CAL) < 0) return -1;
    int r = stv6110_write_field(unit, STV6110_CAL_DONE, 1);
    if (r == 0) u->bandwidth = bandwidth_hz;
    return r;
}

int stv6110_set_gain(int unit, int value) {
    std::lock_guard lock(stv6110_mutex);
    if (!is_ready(unit)) return -1;
    return stv6110_write_field(unit, STV6110_GAIN, value / 2);
}

int stv6110_get_gain(int unit) {
    std::lock_guard lock(stv6110_mutex);
    return get_gain_locked(unit);
}

int stv6110_level_from_agc(int unit, uint32_t agc, int gain) {
    std::lock_guard lock(stv6110_mutex);
    if (!is_ready(unit)) return 0;
    return (gain - 6) * 100 + level_at(agc);
}

int stv6110_level(int unit, int agc_reading, int* level) {
    std::lock_guard lock(stv6110_mutex);
    if (!is_ready(unit) || !level) return -1;
    const int64_t agc = 0x10000 - 256 * int64_t{agc_reading};
    const uint32_t a = agc < 0 ? 0 : static_cast<uint32_t>(agc);
    *level = ((get_gain_locked(unit) - 6) * 100 + level_at(a)) / 10;
    return 0;
}

void stv6110_set_ready(int unit, bool ready) {
    std::lock_guard lock(stv6110_mutex);
    if (unit == 0) unit0.ready = ready;
}

bool stv6110_ready(int unit) {
    std::lock_guard lock(stv6110_mutex);
    return is_ready(unit);
}
