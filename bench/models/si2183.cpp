// Demodulator model: the chip's side of the host-command exchange.
//
// A command is one write; the chip answers every later read with its reply, the status byte first
// (bit 7 CTS, bit 6 ERR, bit 1 SCANINT, bit 0 DDINT), padded with zeros. Commands sent in a state
// where the chip cannot take them answer with ERR, so that ordering mistakes show.
#include "bench/models/si2183.h"

#include "bench/models/adc_source.h"
#include "bench/models/lnb.h"
#include "platform/board_i2c.h"
#include "platform/si2183_commands.h"

#include <atomic>
#include <cstring>

namespace {

// Mirrors the pass-through of the model, so that the chips behind it can look without the bus.
std::atomic<bool> g_passthrough_open{false};
// Mirrors DD_IF_INPUT_FREQ (kHz): the IF the tuners behind the pass-through deliver.
std::atomic<int> g_if_input_khz{5000};
std::atomic<void (*)()> g_if_listener{nullptr};

// A new IF moves the RF the demodulator sees.
void set_if_input_khz(int khz) {
    if (g_if_input_khz.exchange(khz) == khz) return;
    if (void (*listener)() = g_if_listener.load()) listener();
}

constexpr int RF_BUS = 2;
// Bus time of one byte at 400 kHz with its acknowledge, plus the start and address.
constexpr uint64_t BYTE_US = 25;

// The chip's own property values after a boot.
const std::pair<uint16_t, uint16_t> kChipProperties[] = {
    {0x0301, 0x000D}, {0x0302, 0x0300}, {0x0303, 0},      {0x0304, 0},      {0x0305, 0},    {0x0306, 0},
    {0x0307, 0x0201}, {0x0308, 0},      {0x0309, 0},      {0x030A, 50},     {0x0401, 0},    {0x1001, 0},
    {0x1002, 0x15},   {0x1003, 0x17},   {0x1004, 0x15},   {0x1005, 0xA1},   {0x1006, 0},    {0x1007, 0xFF00},
    {0x1008, 0x1FFF}, {0x1009, 0x14D3}, {0x100A, 0x0028}, {0x100B, 5000},   {0x100C, 0x13}, {0x100D, 720},
    {0x100E, 22000},  {0x100F, 1},      {0x1010, 0},      {0x1012, 0x0FFF}, {0x1014, 0},    {0x1015, 0x04D3},
    {0x1016, 0x0FF3}, {0x1017, 0},      {0x1018, 0x0FFF}, {0x1019, 14600},  {0x1101, 0},    {0x1102, 6900},
    {0x1103, 100},    {0x1104, 112},    {0x1201, 0},      {0x1202, 550},    {0x1203, 130},  {0x1301, 550},
    {0x1302, 0x1101}, {0x1303, 130},    {0x1304, 0},      {0x1401, 27500},  {0x1402, 4000}, {0x1403, 104},
    {0x1501, 27500},  {0x1502, 4000},   {0x1503, 104},    {0x1601, 0},      {0x1602, 5361}, {0x1603, 100},
    {0x1604, 112},    {0x1701, 550},    {0x1702, 130},    {0x1801, 550},    {0x1802, 130},  {0x1803, 0},
    {0x1804, 0},
};

uint32_t register_key(uint8_t lsb, uint8_t mid, uint8_t msb) {
    return static_cast<uint32_t>(lsb) | static_cast<uint32_t>(mid) << 8 | static_cast<uint32_t>(msb) << 16;
}

uint32_t fnv1a(uint32_t hash, uint8_t byte) {
    return (hash ^ byte) * 16777619u;
}

}  // namespace

// ---- personas ------------------------------------------------------------------------------------

bench_si2183_persona bench_si2183_persona::image1() {
    return {};
}

bench_si2183_persona bench_si2183_persona::image2() {
    bench_si2183_persona p;
    p.chiprev = 1;
    p.romid = 1;
    p.pmajor = '5';
    p.pminor = '5';
    p.cmpmajor = 5;
    p.cmpminor = 5;
    return p;
}

bench_si2183_persona bench_si2183_persona::image3() {
    bench_si2183_persona p;
    p.part = 69;
    p.chiprev = 1;
    p.pmajor = '2';
    p.pminor = '0';
    p.pbuild = 3;
    p.cmpmajor = 2;
    p.cmpminor = 0;
    return p;
}

bench_si2183_persona bench_si2183_persona::no_image() {
    bench_si2183_persona p;
    p.chiprev = 7;
    return p;
}

// ---- state -----------------------------------------------------------------------------------------

void bench_si2183::reset() {
    std::lock_guard guard(lock_);
    persona_ = bench_si2183_persona::image1();
    state_ = power_state::off;
    clock_running_ = false;
    firmware_present_ = false;
    reply_ = {};
    reply_error_ = false;
    polls_left_ = 0;
    no_cts_ = false;
    cts_delay_ = 0;
    error_opcode_ = -1;
    exit_fails_ = false;
    status_bits_ = 0;
    replies_.clear();
    registers_.clear();
    property_writes_.clear();
    patch_lines_ = 0;
    patch_hash_ = 2166136261u;
    passthrough_ = false;
    g_passthrough_open = false;
    clock_mode_ = 0;
    tune_cap_ = 0;
    agc1_ = agc2_ = 0;
    agc_fixed_ = false;
    agc_on_[0] = agc_on_[1] = false;
    held_word_[0] = held_word_[1] = -1;
    receiver_.reset();
    reads_ = 0;
    load_chip_properties();
}

void bench_si2183::load_chip_properties() {
    properties_.clear();
    for (const auto& [code, word] : kChipProperties) properties_[code] = word;
    set_if_input_khz(properties_[Si2183_DD_IF_INPUT_FREQ_PROP]);
}

void bench_si2183::answer(std::initializer_list<uint8_t> bytes) {
    reply_ = {};
    size_t i = 1;
    for (uint8_t b : bytes)
        if (i < reply_.size()) reply_[i++] = b;
    reply_error_ = false;
    polls_left_ = cts_delay_;
}

void bench_si2183::answer_part_info() {
    const auto& p = persona_;
    answer({p.chiprev, p.part, p.pmajor, p.pminor, p.pbuild, 0, 0, static_cast<uint8_t>(p.serial),
            static_cast<uint8_t>(p.serial >> 8), static_cast<uint8_t>(p.serial >> 16),
            static_cast<uint8_t>(p.serial >> 24), p.romid, 0});
}

void bench_si2183::answer_error() {
    reply_ = {};
    reply_error_ = true;
    polls_left_ = cts_delay_;
}

// ---- bus events --------------------------------------------------------------------------------------

bool bench_si2183::write(const uint8_t* bytes, size_t count) {
    std::lock_guard guard(lock_);
    if (bench_clock_is_virtual()) bench_clock_advance_us(BYTE_US * (count + 1));
    if (count == 0) return true;
    const uint8_t opcode = bytes[0];
    const bool sub = opcode == Si2183_SUBCODE_CMD && count >= 2;
    if (error_opcode_ == 0x100 || error_opcode_ == opcode) {
        answer_error();
        return true;
    }
    // Commands every state takes.
    if (sub && bytes[1] == Si2183_START_CLK_SUBCODE) return start_clk(bytes, count), true;
    if (sub && bytes[1] == Si2183_POWER_UP_SUBCODE) return power_up(bytes, count), true;
    if (sub && bytes[1] == Si2183_I2C_PASSTHROUGH_SUBCODE && count == 3) {
        passthrough_ = bytes[2] & 1;
        g_passthrough_open = passthrough_;
        answer({});
        return true;
    }
    if (opcode == Si2183_POWER_DOWN_CMD && count == 1) {
        state_ = power_state::powered_down;
        clock_running_ = false;
        passthrough_ = false;
        g_passthrough_open = false;
        answer({});
        return true;
    }
    switch (state_) {
        case power_state::off:
        case power_state::powered_down:
            answer_error();
            break;
        case power_state::boot_loader:
            if (opcode == Si2183_PART_INFO_CMD && count == 1) {
                answer_part_info();
            } else if (opcode == Si2183_EXIT_BOOTLOADER_CMD && count == 2) {
                if (exit_fails_ || (bytes[1] & 1) == 0) {
                    answer_error();
                } else {
                    state_ = power_state::firmware;
                    firmware_present_ = true;
                    answer({});
                }
            } else {
                patch_line(bytes, count);
            }
            break;
        case power_state::firmware:
            if (opcode == Si2183_DD_DISEQC_SEND_CMD) bench_lnb_diseqc(bytes, count);  // onto the RF cable
            firmware_command(bytes, count);
            break;
    }
    return true;
}

int bench_si2183::read(uint8_t* buffer, size_t count) {
    std::lock_guard guard(lock_);
    if (bench_clock_is_virtual()) bench_clock_advance_us(BYTE_US * (count + 1));
    ++reads_;
    memset(buffer, 0, count);
    if (count == 0) return 0;
    bool cts = !no_cts_ && polls_left_ == 0;
    if (polls_left_ > 0) --polls_left_;
    if (!cts) {
        buffer[0] = status_bits_;
        return static_cast<int>(count);
    }
    memcpy(buffer, reply_.data(), std::min(count, reply_.size()));
    const uint8_t scan =
        state_ == power_state::firmware && receiver_.scan_interrupt() ? Si2183_STATUS_SCANINT : 0;
    buffer[0] = static_cast<uint8_t>(Si2183_STATUS_CTS | (reply_error_ ? Si2183_STATUS_ERR : 0) |
                                     status_bits_ | scan);
    return static_cast<int>(count);
}

// ---- commands ----------------------------------------------------------------------------------------

void bench_si2183::start_clk(const uint8_t* bytes, size_t count) {
    if (count != 13) return answer_error();
    tune_cap_ = bytes[3] & 0x0F;
    clock_mode_ = static_cast<uint16_t>((bytes[4] | bytes[5] << 8) & 0x0FFF);
    clock_running_ = true;
    answer({});
}

void bench_si2183::power_up(const uint8_t* bytes, size_t count) {
    if (count != 8 || !clock_running_) return answer_error();
    const uint8_t reset_mode = bytes[2];
    if (reset_mode == 1) {
        // A full reset: the boot loader waits for a patch; properties are back at the chip's values.
        state_ = power_state::boot_loader;
        firmware_present_ = false;
        patch_lines_ = 0;
        patch_hash_ = 2166136261u;
        load_chip_properties();
        return answer({});
    }
    if (reset_mode == 8 && firmware_present_) {
        state_ = power_state::firmware;
        return answer({});
    }
    answer_error();
}

void bench_si2183::patch_line(const uint8_t* bytes, size_t count) {
    ++patch_lines_;
    patch_hash_ = fnv1a(patch_hash_, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) patch_hash_ = fnv1a(patch_hash_, bytes[i]);
    answer({});
}

void bench_si2183::firmware_command(const uint8_t* bytes, size_t count) {
    using fn = void (*)(bench_si2183&, const uint8_t*);
    struct handler {
        uint8_t opcode;
        uint8_t length;  // command bytes, opcode included
        fn run;
    };
    static const handler kHandlers[] = {
        {Si2183_PART_INFO_CMD, 1,
         [](bench_si2183& m, const uint8_t*) { m.answer_part_info(); }},  // in every running state
        {Si2183_GET_REV_CMD, 1,
         [](bench_si2183& m, const uint8_t*) {
             const auto& p = m.persona_;
             m.answer({p.part, p.pmajor, p.pminor, static_cast<uint8_t>(p.patch),
                       static_cast<uint8_t>(p.patch >> 8), p.cmpmajor, p.cmpminor, p.cmpbuild,
                       static_cast<uint8_t>(p.chiprev | p.mcm_die << 4), 0, 0, 0x80});
         }},
        {Si2183_CONFIG_PINS_CMD, 3,
         [](bench_si2183& m, const uint8_t* b) {
             m.answer({static_cast<uint8_t>(b[1] & 0x7F), static_cast<uint8_t>(b[2] & 0x7F)});
         }},
        {Si2183_SET_PROPERTY_CMD, 6,
         [](bench_si2183& m, const uint8_t* b) {
             uint16_t code = static_cast<uint16_t>(b[2] | b[3] << 8);
             uint16_t data = static_cast<uint16_t>(b[4] | b[5] << 8);
             auto it = m.properties_.find(code);
             if (it == m.properties_.end()) return m.answer_error();
             uint16_t previous = it->second;
             it->second = data;
             if (code == Si2183_DD_IF_INPUT_FREQ_PROP) set_if_input_khz(data);
             m.property_writes_.emplace_back(code, data);
             m.answer({0, static_cast<uint8_t>(previous), static_cast<uint8_t>(previous >> 8)});
         }},
        {Si2183_DD_MP_DEFAULTS_CMD, 5,
         [](bench_si2183& m, const uint8_t* b) {
             m.answer({static_cast<uint8_t>(b[1] & 0x7F), static_cast<uint8_t>(b[2] & 0x7F),
                       static_cast<uint8_t>(b[3] & 0x7F), static_cast<uint8_t>(b[4] & 0x7F)});
         }},
        {Si2183_DD_EXT_AGC_TER_CMD, 6,
         [](bench_si2183& m, const uint8_t* b) {
             // Mode 0 leaves the AGC as it was; 2 lets the terrestrial AGC drive the gain stage.
             if (const int mode = (b[1] >> 4) & 7) m.agc_on_[0] = mode == 2;
             m.answer_agc(false);
         }},
        {Si2183_DD_EXT_AGC_SAT_CMD, 6,
         [](bench_si2183& m, const uint8_t* b) {
             if (const int mode = b[1] & 7) m.agc_on_[1] = mode == 4;
             m.answer_agc(true);
         }},
        {Si2183_DD_SET_REG_CMD, 8,
         [](bench_si2183& m, const uint8_t* b) {
             m.registers_[register_key(b[1], b[2], b[3])] =
                 static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8 |
                 static_cast<uint32_t>(b[6]) << 16 | static_cast<uint32_t>(b[7]) << 24;
             m.answer({});
         }},
        {Si2183_DD_GET_REG_CMD, 4,
         [](bench_si2183& m, const uint8_t* b) {
             const uint32_t key = register_key(b[1], b[2], b[3]);
             uint32_t v = 0;
             auto it = m.registers_.find(key);
             if (it != m.registers_.end())
                 v = it->second;
             else if (!m.receiver_.read_register(key, m.properties_, &v))
                 v = 0;
             m.answer({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                       static_cast<uint8_t>(v >> 24)});
         }},
    };
    // Commands whose reply the model takes from set_reply (zeros until set), with their lengths.
    static const std::map<uint8_t, uint8_t> kCannedLengths = {
        {Si2183_SCAN_STATUS_CMD, 2},      {Si2183_SCAN_CTRL_CMD, 8},
        {Si2183_DVBT2_STATUS_CMD, 2},     {Si2183_DVBT2_FEF_CMD, 2},
        {Si2183_DVBT2_PLP_SELECT_CMD, 3}, {Si2183_DVBT2_TX_ID_CMD, 1},
        {Si2183_DVBS_STATUS_CMD, 2},      {Si2183_DVBS2_STATUS_CMD, 2},
        {Si2183_DD_CBER_CMD, 2},          {Si2183_DD_BER_CMD, 2},
        {Si2183_DD_PER_CMD, 2},           {Si2183_DD_UNCOR_CMD, 2},
        {Si2183_DD_RESTART_CMD, 1},       {Si2183_DD_FER_CMD, 2},
        {Si2183_DD_STATUS_CMD, 2},        {Si2183_DD_SSI_SQI_CMD, 2},
        {Si2183_DD_DISEQC_SEND_CMD, 8},   {Si2183_DD_DISEQC_STATUS_CMD, 2},
        {Si2183_DVBC_STATUS_CMD, 2},      {Si2183_DVBC2_STATUS_CMD, 2},
        {Si2183_DVBC2_CTRL_CMD, 8},       {Si2183_DVBC2_DS_PLP_SELECT_CMD, 4},
        {Si2183_DVBC2_DS_INFO_CMD, 3},    {Si2183_DVBC2_SYS_INFO_CMD, 1},
        {Si2183_MCNS_STATUS_CMD, 2},      {Si2183_DVBT_STATUS_CMD, 2},
        {Si2183_DVBT_TPS_EXTRA_CMD, 1},   {Si2183_ISDBT_STATUS_CMD, 2},
        {Si2183_ISDBT_LAYER_INFO_CMD, 2}};
    const uint8_t opcode = bytes[0];
    for (const auto& h : kHandlers) {
        if (h.opcode != opcode) continue;
        if (count != h.length) return answer_error();
        return h.run(*this, bytes);
    }
    auto canned = kCannedLengths.find(opcode);
    if (canned == kCannedLengths.end() || count != canned->second) return answer_error();
    answer({});
    auto given = replies_.find(opcode);
    if (given == replies_.end()) {
        // The receiver answers from the scene; the commands it leaves answer zeros.
        bench_si2183_receiver::reply_bytes computed{};
        if (receiver_.reply(opcode, bytes, count, properties_, &computed))
            std::copy(computed.begin(), computed.end() - 1, reply_.begin() + 1);
        return;
    }
    for (size_t i = 0; i < given->second.size() && i + 1 < reply_.size(); ++i)
        reply_[i + 1] = given->second[i];
}

void bench_si2183::answer_agc(bool satellite) {
    uint8_t agc1 = agc1_, agc2 = agc2_;
    if (!agc_fixed_) {
        receiver_.agc_levels(satellite, curve_a_locked(), properties_, &agc1, &agc2);
        held_word_[satellite ? 1 : 0] = agc1;
    }
    answer({agc1, agc2});
}

// ---- setters and getters -----------------------------------------------------------------------------

void bench_si2183::set_persona(const bench_si2183_persona& persona) {
    std::lock_guard guard(lock_);
    persona_ = persona;
}
void bench_si2183::set_no_cts(bool on) {
    std::lock_guard guard(lock_);
    no_cts_ = on;
}
void bench_si2183::set_cts_delay(int polls) {
    std::lock_guard guard(lock_);
    cts_delay_ = polls;
}
void bench_si2183::set_error_opcode(int opcode) {
    std::lock_guard guard(lock_);
    error_opcode_ = opcode;
}
void bench_si2183::set_exit_fails(bool on) {
    std::lock_guard guard(lock_);
    exit_fails_ = on;
}
void bench_si2183::set_status_bits(bool ddint, bool scanint) {
    std::lock_guard guard(lock_);
    status_bits_ = static_cast<uint8_t>((ddint ? 1 : 0) | (scanint ? 2 : 0));
}
void bench_si2183::set_reply(uint8_t opcode, const std::vector<uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    replies_[opcode] = bytes;
}
void bench_si2183::set_register(uint8_t lsb, uint8_t mid, uint8_t msb, uint32_t value) {
    std::lock_guard guard(lock_);
    registers_[register_key(lsb, mid, msb)] = value;
}
void bench_si2183::set_agc_levels(uint8_t agc1, uint8_t agc2) {
    std::lock_guard guard(lock_);
    agc1_ = agc1;
    agc2_ = agc2;
    agc_fixed_ = true;
}
void bench_si2183::set_lock_delays(uint32_t lock_ms, uint32_t no_lock_ms) {
    std::lock_guard guard(lock_);
    receiver_.lock_delay_ms = lock_ms;
    receiver_.no_lock_delay_ms = no_lock_ms;
}
void bench_si2183::set_diseqc_busy(int ms_per_byte) {
    std::lock_guard guard(lock_);
    receiver_.diseqc_busy_ms_per_byte = ms_per_byte;
}

bench_si2183::power_state bench_si2183::state() {
    std::lock_guard guard(lock_);
    return state_;
}
int bench_si2183::patch_lines() {
    std::lock_guard guard(lock_);
    return patch_lines_;
}
uint32_t bench_si2183::patch_hash() {
    std::lock_guard guard(lock_);
    return patch_hash_;
}
std::vector<std::pair<uint16_t, uint16_t>> bench_si2183::property_writes() {
    std::lock_guard guard(lock_);
    return property_writes_;
}
uint16_t bench_si2183::property(uint16_t code) {
    std::lock_guard guard(lock_);
    return properties_[code];
}
uint32_t bench_si2183::register_value(uint8_t lsb, uint8_t mid, uint8_t msb) {
    std::lock_guard guard(lock_);
    return registers_[register_key(lsb, mid, msb)];
}
bool bench_si2183::passthrough() {
    std::lock_guard guard(lock_);
    return passthrough_;
}
uint16_t bench_si2183::clock_mode() {
    std::lock_guard guard(lock_);
    return clock_mode_;
}
uint8_t bench_si2183::tune_cap() {
    std::lock_guard guard(lock_);
    return tune_cap_;
}
int bench_si2183::reads() {
    std::lock_guard guard(lock_);
    return reads_;
}

bool bench_si2183::agc_drives(bool satellite) {
    std::lock_guard guard(lock_);
    return state_ == power_state::firmware && agc_on_[satellite ? 1 : 0];
}
int bench_si2183::held_agc_word(bool satellite) {
    std::lock_guard guard(lock_);
    // The program reads the terrestrial word from the second AGC, the satellite one from the first.
    if (agc_fixed_) return satellite ? agc1_ : agc2_;
    return held_word_[satellite ? 1 : 0];
}
bool bench_si2183::agc_curve_a() {
    std::lock_guard guard(lock_);
    return curve_a_locked();
}
bool bench_si2183::curve_a_locked() const {
    return persona_.chiprev == 1 && persona_.pmajor == '2' && persona_.pminor == '0';
}

bool bench_si2183_passthrough_open() {
    return g_passthrough_open;
}
int bench_si2183_if_input_khz() {
    return g_if_input_khz;
}
void bench_si2183_set_if_listener(void (*listener)()) {
    g_if_listener = listener;
}

bool bench_si2183::locked_carrier(rf_carrier* out) {
    std::lock_guard guard(lock_);
    return state_ == power_state::firmware && receiver_.locked_carrier(properties_, out);
}

std::shared_ptr<bench_si2183> bench_si2183_get() {
    return bench_i2c_bus_get(RF_BUS)->device_as<bench_si2183>(DEMOD_ADDRESS);
}

BENCH_BOARD_PART(si2183) {
    auto demodulator = std::make_shared<bench_si2183>();
    bench_i2c_attach(RF_BUS, DEMOD_ADDRESS, demodulator);
    adc_source_attach_demodulator(demodulator);
}
