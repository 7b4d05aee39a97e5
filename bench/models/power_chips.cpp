// Power bus chips: the power microcontroller and the temperature sensor.
#include "bench/models/power_chips.h"

#include "bench/models/lnb.h"
#include "platform/power_micro.h"

#include <cstring>
#include <string>

namespace {}  // namespace

void bench_power_micro::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    // A meter on its charger, battery well charged, firmware 1.02.00034.
    state_ = 0x80 | (4 << 2);
    percent_ = 80;
    battery_mv_ = 8100;
    supply_mv_ = 12000;
    major_ = 1;
    minor_ = 2;
    build_ = 34;
    signature_at_ = 24;
    ready_mask_ = 0xFF;
    value_signature_ = true;
    obeys_switch_off_ = true;
    stored_percent_ = 0xFF;
    off_ = false;
    pending_reply_.clear();
    charger_ca_ = charger_cb_ = switch_offs_ = 0;
    store_commands_.clear();
}

std::array<uint8_t, 32> bench_power_micro::status_block() {
    std::array<uint8_t, 32> b{};
    b[0] = state_;
    b[1] = percent_;
    b[2] = static_cast<uint8_t>(battery_mv_ >> 8);
    b[3] = static_cast<uint8_t>(battery_mv_);
    b[4] = static_cast<uint8_t>(supply_mv_ >> 8);
    b[5] = static_cast<uint8_t>(supply_mv_);
    b[19] = major_;
    b[20] = static_cast<uint8_t>(minor_ >> 8);
    b[21] = static_cast<uint8_t>(minor_);
    b[22] = static_cast<uint8_t>(build_ >> 8);
    b[23] = static_cast<uint8_t>(build_);
    if (signature_at_ >= 0 && signature_at_ + 1 < static_cast<int>(b.size())) {
        b[signature_at_] = SH16_SIGNATURE_HI;
        b[signature_at_ + 1] = SH16_SIGNATURE_LO;
    }
    return b;
}

bool bench_power_micro::is_off() {
    std::lock_guard<std::mutex> guard(lock_);
    return off_;
}

// ---- the commands the microcontroller takes ---------------------------------------------------------

void bench_power_micro::value_reply(uint8_t first, uint8_t second) {
    pending_reply_ = {first, second, value_signature_ ? SH16_SIGNATURE_HI : uint8_t(0),
                      value_signature_ ? SH16_SIGNATURE_LO : uint8_t(0)};
}

// The handlers run with the lock held; true when the unit's power is to be cut.
struct power_micro_commands {
    using chip = bench_power_micro;

    static bool charger(chip& m, const uint8_t* b) {
        if (b[1] == SH16_CHARGER_ENABLE[1]) ++m.charger_ca_;
        if (b[1] == SH16_CHARGER_PATH[1]) ++m.charger_cb_;
        return false;
    }
    static bool switch_off(chip& m, const uint8_t* b) {
        if (b[1] != SH16_SWITCH_OFF[1]) return false;
        ++m.switch_offs_;
        m.off_ = m.obeys_switch_off_;
        return m.off_;
    }
    static bool status_block(chip& m, const uint8_t*) {
        auto block = m.status_block();
        m.pending_reply_.assign(block.begin(), block.end());
        return false;
    }
    // The status of the value channel, which is also value 25 (0x20 | 25): the ready bits and the
    // percentage last stored; bit 6 is the LNB supply's over-current flag.
    static bool value_status(chip& m, const uint8_t*) {
        m.value_reply(static_cast<uint8_t>((m.ready_mask_ & ~SH16_OVER_CURRENT_BIT) | bench_lnb_sh16_flags()),
                      m.stored_percent_);
        return false;
    }
    static bool value(chip& m, const uint8_t* b) {
        switch (b[0] & 0x1F) {
            case 0:
                m.value_reply(m.state_, 0);
                break;
            case 2:
                m.value_reply(static_cast<uint8_t>(m.battery_mv_ >> 8), static_cast<uint8_t>(m.battery_mv_));
                break;
            case 4:
                m.value_reply(static_cast<uint8_t>(m.supply_mv_ >> 8), static_cast<uint8_t>(m.supply_mv_));
                break;
            default:
                m.value_reply(0, 0);
                break;
        }
        return false;
    }
    static bool store_percent(chip& m, const uint8_t* b) {
        m.stored_percent_ = static_cast<uint8_t>((b[0] & 0x7F) * 5);
        m.store_commands_.push_back(b[0]);
        return false;
    }
};

namespace {

// A command by its length and its first byte under a mask; the first that matches takes it.
struct power_micro_command {
    size_t length;
    uint8_t mask, first;
    bool (*run)(bench_power_micro&, const uint8_t*);
};

const power_micro_command kCommands[] = {
    {2, 0xFF, SH16_CHARGER_ENABLE[0], power_micro_commands::charger},
    {2, 0xFF, SH16_SWITCH_OFF[0], power_micro_commands::switch_off},
    {1, 0xFF, SH16_STATUS_BLOCK, power_micro_commands::status_block},
    {1, 0xFF, SH16_VALUE_STATUS, power_micro_commands::value_status},
    {1, 0xE0, SH16_VALUE, power_micro_commands::value},
    {1, 0x80, SH16_STORE_PERCENT, power_micro_commands::store_percent},
};

}  // namespace

bool bench_power_micro::write(const uint8_t* bytes, size_t count) {
    bool cut = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (off_) return false;  // no power: no acknowledge
        if (count == 0) return true;
        std::vector<uint8_t> lnb_reply;
        // The LNB supply's range bytes and readings come first (bench/models/lnb.cpp).
        if (count == 1 && bench_lnb_sh16_command(bytes[0], &lnb_reply)) {
            if (!lnb_reply.empty()) pending_reply_ = lnb_reply;
        } else {
            for (const auto& command : kCommands) {
                if (command.length != count || (bytes[0] & command.mask) != command.first) continue;
                cut = command.run(*this, bytes);
                break;
            }
        }
    }
    if (cut) bench_power_cut("power microcontroller switch-off");
    return true;
}

int bench_power_micro::read(uint8_t* buffer, size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    if (off_) return -1;
    for (size_t i = 0; i < count; ++i) buffer[i] = i < pending_reply_.size() ? pending_reply_[i] : 0;
    return static_cast<int>(count);
}

void bench_power_micro::set_state_byte(uint8_t state) {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = state;
}
void bench_power_micro::set_battery_mv(uint16_t mv) {
    std::lock_guard<std::mutex> guard(lock_);
    battery_mv_ = mv;
}
void bench_power_micro::set_supply_mv(uint16_t mv) {
    std::lock_guard<std::mutex> guard(lock_);
    supply_mv_ = mv;
}
void bench_power_micro::set_percentage(uint8_t percent) {
    std::lock_guard<std::mutex> guard(lock_);
    percent_ = percent;
}
void bench_power_micro::set_version(uint8_t major, uint16_t minor, uint16_t build) {
    std::lock_guard<std::mutex> guard(lock_);
    major_ = major;
    minor_ = minor;
    build_ = build;
}
void bench_power_micro::set_signature_at(int offset) {
    std::lock_guard<std::mutex> guard(lock_);
    signature_at_ = offset;
}
void bench_power_micro::set_ready_mask(uint8_t mask) {
    std::lock_guard<std::mutex> guard(lock_);
    ready_mask_ = mask;
}
void bench_power_micro::set_value_signature(bool present) {
    std::lock_guard<std::mutex> guard(lock_);
    value_signature_ = present;
}
void bench_power_micro::set_obeys_switch_off(bool obeys) {
    std::lock_guard<std::mutex> guard(lock_);
    obeys_switch_off_ = obeys;
}
uint8_t bench_power_micro::stored_percentage() {
    std::lock_guard<std::mutex> guard(lock_);
    return stored_percent_;
}
int bench_power_micro::charger_messages(uint8_t second_byte) {
    std::lock_guard<std::mutex> guard(lock_);
    return second_byte == 0xCA ? charger_ca_ : charger_cb_;
}
int bench_power_micro::switch_off_commands() {
    std::lock_guard<std::mutex> guard(lock_);
    return switch_offs_;
}
std::vector<uint8_t> bench_power_micro::stored_percent_commands() {
    std::lock_guard<std::mutex> guard(lock_);
    return store_commands_;
}

void bench_temp_sensor::reset() {
    std::lock_guard<std::mutex> guard(state_lock_);
    msb_ = 25;
    lsb_ = 0;
    pointer_ = 0;
}

void bench_temp_sensor::set_tenths(int tenths) {
    int half_degrees = tenths >= 0 ? (tenths + 2) / 5 : -((-tenths + 2) / 5);
    int degrees = half_degrees / 2;
    bool half = half_degrees % 2 != 0;
    set_raw(static_cast<uint8_t>(static_cast<int8_t>(degrees)), half ? 0x80 : 0x00);
}

void bench_temp_sensor::set_raw(uint8_t msb, uint8_t lsb) {
    std::lock_guard<std::mutex> guard(state_lock_);
    msb_ = msb;
    lsb_ = lsb;
}

uint8_t bench_temp_sensor::read_register(uint8_t reg, size_t offset) {
    if (reg != 0) return 0;
    return offset == 0 ? msb_ : offset == 1 ? lsb_ : 0;
}

void bench_temp_sensor::write_register(uint8_t, size_t, uint8_t) {}

std::shared_ptr<bench_power_micro> bench_power_micro_get() {
    auto bus = bench_i2c_bus_get(1);
    return bus ? bus->device_as<bench_power_micro>(SH16_ADDRESS) : nullptr;
}

std::shared_ptr<bench_temp_sensor> bench_temp_sensor_get() {
    auto bus = bench_i2c_bus_get(1);
    return bus ? bus->device_as<bench_temp_sensor>(TEMP_SENSOR_ADDRESS) : nullptr;
}

BENCH_BOARD_PART(power_chips) {
    bench_i2c_attach(1, SH16_ADDRESS, std::make_shared<bench_power_micro>());
    bench_i2c_attach(1, TEMP_SENSOR_ADDRESS, std::make_shared<bench_temp_sensor>());
}

// "battery STATE_HEX BATTERY_MV SUPPLY_MV [PERCENT]": sets what the power microcontroller reports.
BENCH_CONTROL(battery) {
    auto micro = bench_power_micro_get();
    if (!micro || args.size() < 3 || args.size() > 4) {
        *reply = "usage: battery STATE_HEX BATTERY_MV SUPPLY_MV [PERCENT]";
        return 1;
    }
    try {
        micro->set_state_byte(static_cast<uint8_t>(std::stoul(args[0], nullptr, 16)));
        micro->set_battery_mv(static_cast<uint16_t>(std::stoul(args[1])));
        micro->set_supply_mv(static_cast<uint16_t>(std::stoul(args[2])));
        if (args.size() == 4) micro->set_percentage(static_cast<uint8_t>(std::stoul(args[3])));
    } catch (const std::exception&) {
        *reply = "bad number";
        return 1;
    }
    return 0;
}
