// LNB supply, 22 kHz tone and DiSEqC committed switch.
#include "frontend/lnb.h"

#include <time.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/i2c.h"
#include "core/power.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/scr.h"
#include "platform/platform.h"

lnb_state lnb_record{};
pthread_mutex_t lnb_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The potentiometer steps: a voltage is served by the first step not below it.
struct pot_step {
    int tenths;
    uint8_t wiper;
};
constexpr std::array<pot_step, 17> kPotSteps = {{{93, 150},
                                                 {100, 145},
                                                 {110, 127},
                                                 {120, 105},
                                                 {130, 87},
                                                 {135, 78},
                                                 {140, 73},
                                                 {150, 62},
                                                 {160, 52},
                                                 {170, 44},
                                                 {180, 37},
                                                 {190, 31},
                                                 {200, 25},
                                                 {210, 21},
                                                 {220, 17},
                                                 {230, 13},
                                                 {240, 9}}};
constexpr uint8_t kWiperAbove24V = 6;
constexpr uint8_t kRampStartFromOff = 150;
constexpr int kNoVoltageYet = -1;

// Power microcontroller requests of the supply check.
constexpr uint8_t SH16_LNB_FLAGS = SH16_VALUE_STATUS;

// The FPGA's supply state (status bits 0-1).
constexpr uint8_t SUPPLY_STARTING = 1;
constexpr uint8_t SUPPLY_FAULT = 2;

constexpr int kMeasureFloorMv = 10200;  // readings below count as no voltage

lnb_hooks g_demod{};

// Driver memory besides the record.
int g_last_voltage = kNoVoltageYet;  // tenths of a volt
int g_last_tone = 0;
int g_tone_byte = 0;  // what the DiSEqC messages carry
int g_status_skip = 0;
int g_diseqc_position = -1;
std::array<uint8_t, 4> g_diseqc_message = {0xE0, 0x10, 0x38, 0xF0};

void sleep_us(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    plat_nanosleep(&t, nullptr);
}

uint8_t supply_state() {
    return fpga_read_status() & 0x03;
}

bool standard_active() {
    return g_demod.standard_active && g_demod.standard_active() == 1;
}

bool power_flag() {
    return flag_get(battery_state.external_supply) != 0;
}

// 13.0 V, or 13.5 V while the power flag is set.
int low_voltage() {
    return power_flag() ? 135 : 130;
}

// The reading below which an output counts as absent. 10.2 V for the LNB voltages; a lower set
// voltage (the 5 V mode) is judged against 85 % of itself, so that a healthy 5 V supply is not
// taken for a short circuit.
int measure_floor_mv(int set_tenths) {
    if (set_tenths > 0 && set_tenths * 100 < kMeasureFloorMv) return set_tenths * 85;
    return kMeasureFloorMv;
}

// One request to the power microcontroller: the command byte and its 4-byte reply in one combined
// transfer under the microcontroller's lock. True when the reply carries its signature.
bool sh16_request(uint8_t command, uint8_t reply[4]) {
    std::lock_guard guard(sh16_lock());
    reply[0] = reply[1] = reply[2] = reply[3] = 0;
    if (i2c_write_read(i2c_bus_power, SH16_ADDRESS, &command, 1, reply, 4) != 2) return false;
    return sh16_signed(reply + 2);
}

void print_reply_error(const char* what, const uint8_t r[4]) {
    printf("ERROR en lectura %s LNB 0x%02X , 0x%02X , 0x%02X , 0x%02X\n", what, r[0], r[1], r[2], r[3]);
}

// The output voltage in mV (set voltage x 100 when the request fails), 0 below the floor.
int read_voltage_mv() {
    uint8_t r[4];
    int mv;
    if (sh16_request(SH16_LNB_VOLTAGE, r)) {
        mv = r[0] << 8 | r[1];
    } else {
        print_reply_error("tension", r);
        mv = lnb_record.set_voltage * 100;
    }
    return mv < measure_floor_mv(lnb_record.set_voltage) ? 0 : mv;
}

int read_current_ma() {
    uint8_t r[4];
    if (!sh16_request(SH16_LNB_CURRENT, r)) {
        print_reply_error("corriente", r);
        return 250;
    }
    int ma = (r[0] << 8 | r[1]) & 0x7FFF;
    return ma < 20 ? 0 : ma;
}

// The current limit for a set voltage in tenths of a volt.
int current_limit_ma(int set_tenths) {
    if (set_tenths < 51) return 125;
    if (set_tenths < 136) return 475;
    if (set_tenths <= 190) return 370;
    return 140;
}

// The fault judgement of one reading.
int judge(int set, int mv, int ma, int limit, int short_flag, int over_current) {
    if (short_flag && over_current) return LNB_FAULT_OVER_CURRENT;
    if (set != 0 && mv == 0 && short_flag) return LNB_FAULT_SHORT;
    if (ma > limit) return LNB_FAULT_OVER_CURRENT;
    if (set != 0 && mv == 0) return LNB_FAULT_SHORT;
    if (mv / 100 < set - 20) return LNB_FAULT_OVER_CURRENT;
    if (mv / 100 > set + 20) return LNB_FAULT_OVER_VOLTAGE;
    return LNB_FAULT_NONE;
}

// Waits while the FPGA shows the supply starting (at most count reads, 10 us apart).
void wait_while_starting(int count) {
    for (int i = 0; i < count && supply_state() == SUPPLY_STARTING; ++i) sleep_us(10);
}

// Output on, then either a fixed settle time or the start check with up to 10 restarts.
void switch_output_on(uint32_t start_check) {
    fpga_lnb_output(1);
    if (!start_check) {
        sleep_us(1100);
        return;
    }
    wait_while_starting(100);
    sleep_us(100);
    for (int i = 0; i < 10 && supply_state() == SUPPLY_FAULT; ++i) {
        fpga_lnb_output(0);
        fpga_lnb_output(1);
        wait_while_starting(100);
        sleep_us(100);
    }
}

void supply_off() {
    fpga_lnb_enable(0);
    fpga_lnb_output(0);
    lnb_power_gpio(0);
    lnb_supply_range_set(0, 0, false);
}

// The voltage and tone of a mode (the class matters in the automatic mode).
void mode_output(lnb_supply_mode mode, int polarisation_class, int* tenths, int* tone) {
    const config_lnb_type_code lnb_type = config_seen().lnb_type;
    const bool tone_by_type = lnb_type == LNB_TYPE_UNIVERSAL || lnb_type == LNB_TYPE_TWIN_LO;
    *tone = 0;
    switch (mode) {
        case LNB_MODE_AUTO:
            switch (polarisation_class) {
                case POL_VERTICAL:
                    *tenths = low_voltage();
                    break;
                case POL_HORIZONTAL:
                    *tenths = 180;
                    break;
                case POL_VERTICAL_HIGH:
                    *tenths = low_voltage(), *tone = tone_by_type;
                    break;
                case POL_HORIZONTAL_HIGH:
                    *tenths = 180, *tone = tone_by_type;
                    break;
                default:
                    *tenths = 0;
                    break;
            }
            return;
        case LNB_MODE_5V:
            *tenths = 50;
            return;
        case LNB_MODE_24V:
            *tenths = 240;
            return;
        case LNB_MODE_13V:
        case LNB_MODE_13V_TONE:
            *tenths = low_voltage(), *tone = mode == LNB_MODE_13V_TONE;
            return;
        case LNB_MODE_18V:
        case LNB_MODE_18V_TONE:
            *tenths = 180, *tone = mode == LNB_MODE_18V_TONE;
            return;
        case LNB_MODE_OFF:
        case LNB_MODE_OFF_TONE:
            *tenths = 0, *tone = mode == LNB_MODE_OFF_TONE;
            return;
        default:
            *tenths = lnb_record.set_voltage, *tone = (mode & ~2) == 4;
            return;
    }
}

// The committed-switch code of the supply mode: 0-3, or -1 for a mode without one.
int diseqc_code_of_mode(lnb_supply_mode mode, const channel_record* channel) {
    switch (mode) {
        case LNB_MODE_AUTO:
            return channel ? static_cast<int>(channel->polarisation) : -1;
        case LNB_MODE_13V:
            return 0;
        case LNB_MODE_18V:
            return 1;
        case LNB_MODE_13V_TONE:
            return 2;
        case LNB_MODE_18V_TONE:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

void lnb_set_hooks(const lnb_hooks& hooks) {
    g_demod = hooks;
}

void lnb_reset_state() {
    lnb_record.mode = LNB_MODE_OFF;
    lnb_record.set_voltage = 0;
    lnb_record.tone = 0;
    g_diseqc_position = -1;
    g_last_voltage = kNoVoltageYet;
    g_last_tone = 0;
    g_tone_byte = 0;
    g_status_skip = 0;
    g_diseqc_message = {0xE0, 0x10, 0x38, 0xF0};
}

int lnb_write_pot(uint8_t wiper, int a, int b) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(b * 32 + a * 64), wiper};
    if (i2c_write(i2c_bus_power, LNB_POT_ADDRESS, bytes, 2) != 2) {
        printf("Error al escribir en Potenciometro LNB\n");
        return -1;
    }
    return 0;
}

uint8_t lnb_wiper_for(int tenths) {
    for (const auto& step : kPotSteps)
        if (step.tenths >= tenths) return step.wiper;
    return kWiperAbove24V;
}

int lnb_set_voltage(int v, uint32_t start_check) {
    if (v == g_last_voltage) return 0;
    printf("LNB: Seleccionamos %d.%d voltios (%d)\n", v / 10, v % 10, v);
    int result = 0;
    if (v == 0) {
        supply_off();
    } else {
        int ramp_start = -1;
        if (g_last_voltage == 130 && v == 190)
            ramp_start = lnb_wiper_for(130);  // the first step above 12.9 V
        else if (g_last_voltage <= 0)
            ramp_start = kRampStartFromOff;
        lnb_supply_range_set(1, v, scr_active_get() != 0);
        lnb_power_gpio(1);
        fpga_lnb_enable(1);
        const int target = lnb_wiper_for(v);
        result = lnb_write_pot(static_cast<uint8_t>(ramp_start >= 0 ? ramp_start : target), 0, 0);
        if (result != 0) printf("LNB: Error al escribir en potenciómetro 1\n");
        switch_output_on(start_check);
        if (ramp_start >= 0) {
            for (int wiper = ramp_start - 2; wiper > target; wiper -= 2)
                if (lnb_write_pot(static_cast<uint8_t>(wiper), 0, 0) != 0)
                    printf("LNB: Error al escribir en potenciómetro 1\n");
            result = lnb_write_pot(static_cast<uint8_t>(target), 0, 0);
            if (result != 0) printf("LNB: Error al escribir en potenciómetro 1\n");
        }
    }
    g_last_voltage = v;
    g_status_skip = 2;
    return result;
}

int lnb_set_tone(int on) {
    on = on ? 1 : 0;
    if (on == g_last_tone) return -1;
    if (!standard_active() || !g_demod.sat_voltage_tone) return -1;
    const int sent = g_demod.sat_voltage_tone(0, on);
    if (sent != 1) {
        printf("LNB: Tono 22KHz ERROR %s (%d)\n", on ? "ON" : "OFF", sent);
        return -1;
    }
    // Remembered only once sent, so that a request made before the demodulator could send it (or
    // one that failed) is sent by the next identical request.
    g_last_tone = on;
    g_tone_byte = on;
    printf("LNB: Tono 22KHz %s\n", on ? "ON" : "OFF");
    return 0;
}

int lnb_tone_byte() {
    return g_tone_byte;
}

void lnb_select_supply(int polarisation_class) {
    pthread_mutex_lock(&lnb_mutex);
    int tenths = 0, tone = 0;
    mode_output(lnb_record.mode, polarisation_class, &tenths, &tone);
    lnb_record.set_voltage = static_cast<uint16_t>(tenths);
    g_status_skip = 2;
    lnb_set_voltage(tenths, lnb_record.start_check);
    lnb_record.tone = static_cast<uint8_t>(tone);
    lnb_set_tone(tone);
    pthread_mutex_unlock(&lnb_mutex);
}

int lnb_read_status(int* status, int check_supply) {
    *status = LNB_FAULT_NONE;
    if (g_status_skip != 0) {
        --g_status_skip;
        return 0;
    }
    const int set = lnb_record.set_voltage;
    const int ma = read_current_ma();
    const int mv = read_voltage_mv();
    uint8_t r[4];
    const bool flags_read = sh16_request(SH16_LNB_FLAGS, r);
    int over_current = 0;
    if (flags_read) {
        over_current = (r[0] & SH16_OVER_CURRENT_BIT) != 0;
        if (over_current) printf("Corriente excesiva detectada por SH16!!\n");
    } else {
        print_reply_error("corriente excesiva", r);
    }
    int short_flag = 0;
    if (check_supply && set != 0)
        short_flag = supply_state() == SUPPLY_FAULT && supply_state() == SUPPLY_FAULT;
    lnb_record.measured_voltage = static_cast<uint16_t>(mv);
    lnb_record.measured_current = static_cast<uint16_t>(ma);
    if (!flags_read) return -1;
    const int limit = current_limit_ma(set);
    *status = judge(set, mv, ma, limit, short_flag, over_current);
    if (*status != LNB_FAULT_NONE)
        printf("************LNB LEIDO %d tension:%d/%d corriente:%d/%d cortocircuito:%d\n", *status, mv, set,
               ma, limit, short_flag);
    return 0;
}

void lnb_wait_voltage() {
    if (lnb_record.set_voltage == 0) return;
    uint32_t start;
    time_ms_get(&start);
    while (time_ms_elapsed(start) < 5000) {
        const int set = lnb_record.set_voltage;
        if (set == 0) return;
        const int tenths = read_voltage_mv() / 100;
        if (tenths >= set * 5 * 17 / 100) return;
        printf("Esperando tension LNB %d.%d/%d\n", tenths / 10, tenths % 10, set);
        sleep_ms(100);
    }
    printf("ERROR en espera tension. Temporización vencida\n");
}

int diseqc_send_position(int position, int code) {
    // The position fills two bits of the message: anything else would switch another port.
    if (position < 0 || position > 3 || code < 0 || code > 3) {
        printf("DiSEqC: position %d / code %d out of range\n", position, code);
        return -1;
    }
    static constexpr uint8_t kCodeBits[4] = {0, 2, 1, 3};
    g_diseqc_position = position;
    printf("Send DiSEqC %c Pol: %d\n", 'A' + position, code);
    if (!standard_active()) return -1;
    g_diseqc_message[3] = static_cast<uint8_t>(0xF0 + 4 * position + kCodeBits[code]);
    return lnb_diseqc_message(4, g_diseqc_message.data());
}

int lnb_diseqc_message(int length, const uint8_t* bytes) {
    if (!standard_active() || !g_demod.diseqc_send) return -1;
    const int result = g_demod.diseqc_send(length, bytes, g_tone_byte, 0, 0, 1);
    if (result < 0) return result;
    if (g_demod.diseqc_wait_ready) g_demod.diseqc_wait_ready();
    return result;
}

int diseqc_switch_position(int position, const channel_record* channel) {
    const int code = diseqc_code_of_mode(lnb_record.mode, channel);
    if (code < 0) {
        printf("ALIMENTACION CHUNGA %d\n", lnb_record.mode);
        return -1;
    }
    const bool tone_was_on = g_last_tone != 0;
    if (tone_was_on) lnb_set_tone(0);
    sleep_ms(10);
    const int result = diseqc_send_position(position, code);
    sleep_ms(10);
    if (tone_was_on) lnb_set_tone(1);
    return result;
}

void diseqc_forget_position() {
    g_diseqc_position = -1;
}

int diseqc_last_position() {
    return g_diseqc_position;
}

// ---- the events thread's view ----

int lnb_events_read_status(int check_supply) {
    int status = LNB_FAULT_NONE;
    lnb_read_status(&status, check_supply);
    return status;
}

void lnb_supply_off() {
    lnb_set_voltage(0, 0);
    lnb_set_tone(0);
}

void lnb_supply_restore(int check_supply) {
    lnb_set_voltage(lnb_record.set_voltage, static_cast<uint32_t>(check_supply));
    if (scr_active_get() == 0) lnb_set_tone(lnb_record.tone);
}

int lnb_supply_on() {
    return lnb_record.mode != LNB_MODE_OFF ? 1 : 0;
}

lnb_supply_mode lnb_mode_now() {
    pthread_mutex_lock(&lnb_mutex);
    const lnb_supply_mode mode = lnb_record.mode;
    pthread_mutex_unlock(&lnb_mutex);
    return mode;
}

void lnb_status_skip_clear() {
    g_status_skip = 0;
}
