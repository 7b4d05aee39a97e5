// SCR/Unicable user-band commands.
#include "frontend/scr.h"

#include <atomic>
#include <cstdio>
#include <iterator>

#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_frequency.h"
#include "core/threads.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"

int32_t scr_active = 0;

namespace {

std::atomic<int> g_user_band{-1};

constexpr int kCommandVoltage = 190;  // the supply while a command is sent

int low_voltage() {
    return flag_get(battery_state.external_supply) ? 135 : 130;
}

// The IF in Hz at which a channel is tuned: the satellite IF of the LNB conversion, else its own.
uint32_t channel_if_hz(const channel_record* channel) {
    if (!channel) return 0;
    return channel->satellite == CHANNEL_SATELLITE ? lnb_freq_to_if(channel, channel->frequency)
                                                   : channel->frequency;
}

// The LNB supply mode of the satellite supply setting, for SCR off.
lnb_supply_mode mode_of_setting(int setting) {
    static constexpr lnb_supply_mode kModes[] = {LNB_MODE_OFF,      LNB_MODE_13V,      LNB_MODE_18V,
                                                 LNB_MODE_13V_TONE, LNB_MODE_18V_TONE, LNB_MODE_AUTO};
    return setting >= 0 && setting < 6 ? kModes[setting] : LNB_MODE_OFF;
}

bool band_in_range(const scr_multiswitch* m, int band) {
    return m && band >= 0 && band < m->band_count;
}

// Raises the supply for the command, sends it and lowers the supply again, under lnb_mutex.
void send_in_command_window(const uint8_t* message, int length) {
    pthread_mutex_lock(&lnb_mutex);
    lnb_set_voltage(kCommandVoltage, lnb_record.start_check);
    if (length > 0) lnb_diseqc_message(length, message);
    lnb_set_voltage(low_voltage(), lnb_record.start_check);
    pthread_mutex_unlock(&lnb_mutex);
}

int en50494_on(const scr_multiswitch* m, int u, int F, uint32_t, int c, int s, uint8_t out[5]) {
    const int U = static_cast<int>(m->frequencies[u]);
    const int T = (F + U) / 4 - 350;
    // The command has one position bit: positions C and D would be sent as A.
    if (s > 1) printf("SCR: EN50494 has no satellite position %d, sent as position A\n", s + 1);
    out[0] = 0xE0;
    out[1] = 0x00;
    out[2] = 0x5A;
    out[3] = static_cast<uint8_t>(((u & 7) << 5) | ((scr_bank(c) + (s == 1 ? 4 : 0)) << 2) | ((T >> 8) & 3));
    out[4] = static_cast<uint8_t>(T & 0xFF);
    printf("SCR: Channel_change (SCR1) Slot: %d(%dMHz) FI: %d vcc %d sat %d\n", u, U, F, c, s);
    return 5;
}

int en50607_on(const scr_multiswitch* m, int u, int F, uint32_t f, int c, int s, uint8_t out[5]) {
    const int U = static_cast<int>(m->frequencies[u]);
    const int T = F - 100;
    out[0] = 0x70;
    out[1] = static_cast<uint8_t>(((u & 31) << 3) | ((T >> 8) & 7));
    out[2] = static_cast<uint8_t>(T & 0xFF);
    out[3] = static_cast<uint8_t>(0xF0 | ((4 * s + scr_bank(c)) & 0x0F));
    printf("SCR Channel_change (SCR2) Slot:%d(%dMHz) fi %d freq %u vcc %d sat %d\n", u, U, F, f, c, s);
    return 4;
}

int skyuk_on(const scr_multiswitch* m, int u, int F, uint32_t f, int c, int, uint8_t out[5]) {
    const int U = static_cast<int>(m->frequencies[u]);
    const int pol = (c == 1 || c == 3) ? 1 : 0;
    const int high = (c == 2 || c == 3) ? 1 : 0;
    int D = high ? F - 1124 : F - 950;
    D = D < 0 ? 0 : D > 1023 ? 1023 : D;
    out[0] = 0xC1;
    out[1] = static_cast<uint8_t>((((u + 1) & 31) << 3) | (pol ? 4 : 0) | (high ? 2 : 0) | ((D >> 9) & 1));
    out[2] = static_cast<uint8_t>((D >> 1) & 0xFF);
    printf("SCR Channel_change (SkyUK) Slot:%d(%dMHz) fi %d freq %u Pol: %d Band: %d\n", u + 1, U, F, f, pol,
           high);
    return 3;
}

using on_builder = int (*)(const scr_multiswitch*, int, int, uint32_t, int, int, uint8_t*);
constexpr on_builder kOnBuilders[] = {en50494_on, en50607_on, skyuk_on};

}  // namespace

int scr_active_get() {
    return std::atomic_ref<int32_t>{scr_active}.load();
}
void scr_active_set(int on) {
    std::atomic_ref<int32_t>{scr_active}.store(on);
}

int scr_user_band_get() {
    return g_user_band.load();
}
void scr_user_band_set(int band) {
    g_user_band = band;
}

int scr_supply_code(int setting, const channel_record* channel) {
    switch (setting) {
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return channel ? static_cast<int>(channel->polarisation & 3) : 0;
        default:
            return 0;
    }
}

int scr_bank(int supply_code) {
    static constexpr int kBanks[4] = {0, 2, 1, 3};
    return kBanks[supply_code & 3];
}

int scr_satellite_index(int diseqc_setting) {
    return diseqc_setting > 0 ? diseqc_setting - 1 : 0;
}

int scr_channel_message(const scr_multiswitch* m, int band, int if_mhz, uint32_t given_hz, int supply_code,
                        int satellite, uint8_t out[5]) {
    if (m->standard >= std::size(kOnBuilders)) return 0;
    return kOnBuilders[m->standard](m, band, if_mhz, given_hz, supply_code, satellite, out);
}

int scr_power_off_message(const scr_multiswitch* m, int u, uint8_t out[5]) {
    switch (m->standard) {
        case SCR_STANDARD_EN50494:
            out[0] = 0xE0, out[1] = 0x00, out[2] = 0x5A, out[3] = static_cast<uint8_t>(u << 5), out[4] = 0x00;
            return 5;
        case SCR_STANDARD_EN50607:
            out[0] = 0x70, out[1] = static_cast<uint8_t>(u * 8), out[2] = 0x00, out[3] = 0x00;
            printf("SCR::setSCR_PowerOFF (SCR2) %d\n", u);
            return 4;
        case SCR_STANDARD_SKYUK:
            out[0] = 0xC3, out[1] = static_cast<uint8_t>((u + 1) * 8), out[2] = 0x00;
            return 3;
        default:
            return 0;
    }
}

void SCR_Channel_change(const channel_record* channel, const scr_multiswitch* m, int band, uint32_t if_hz,
                        int supply_code, int satellite) {
    if (!band_in_range(m, band)) {
        printf("Error: SCR_Channel_change. Slot out of range %d\n", band);
        return;
    }
    const uint32_t hz = if_hz >= 1000000 ? if_hz : channel_if_hz(channel);
    uint8_t message[5];
    const int length =
        scr_channel_message(m, band, static_cast<int>(hz / 1000000), if_hz, supply_code, satellite, message);
    send_in_command_window(message, length);
}

void setSCR_PowerOFF(const scr_multiswitch* m, int band) {
    if (!band_in_range(m, band)) {
        printf("Error: SCR_PowerOFF. Slot out of range %d\n", band);
        return;
    }
    uint8_t message[5];
    const int length = scr_power_off_message(m, band, message);
    send_in_command_window(message, length);
}

void scr_slot_update(int band, int on, const channel_record* channel) {
    g_user_band = band;
    const channel_record* tuned = channel ? channel : &current_channel;
    if (on)
        SCR_Channel_change(tuned, scr_current, band, 0, scr_supply_code(config_seen().lnb_sat, tuned),
                           scr_satellite_index(config_seen().diseqc));
    else
        setSCR_PowerOFF(scr_current, band);
}

void scr_enable(int on) {
    if (!on) {
        printf("SCR OFF\n");
        g_user_band = -1;
        scr_active_set(0);
        pthread_mutex_lock(&lnb_mutex);
        lnb_record.mode = mode_of_setting(config.lnb_sat);
        pthread_mutex_unlock(&lnb_mutex);
        lnb_select_supply(static_cast<int>(current_channel.polarisation));
        return;
    }
    pthread_mutex_lock(&lnb_mutex);
    printf("SCR ON\n");
    scr_active_set(1);
    lnb_record.set_voltage = static_cast<uint16_t>(low_voltage());
    lnb_set_voltage(lnb_record.set_voltage, lnb_record.start_check);
    // A continuous 22 kHz tone left on from the LNB mode would ride on every command.
    lnb_record.tone = 0;
    lnb_set_tone(0);
    pthread_mutex_unlock(&lnb_mutex);
    if (!scr_current) return;
    for (int i = 0; i < scr_current->band_count && i < SCR_MAX_BANDS; ++i)
        if (scr_current->enabled[i]) scr_slot_update(i, on);
}

void scr_select_multiswitch(int index) {
    if (index < 0 || index >= scr_count) return;
    scr_current = scr_list[index];
    printf("Selecciono Multiswitch %d %s, %d freqs\n", index, scr_current->name, scr_current->band_count);
    for (int i = 0; i < scr_current->band_count && i < SCR_MAX_BANDS; ++i)
        if (scr_current->enabled[i]) scr_slot_update(i, 1);
}

void scr_ub_changed_row(int selected_row, int working_value) {
    scr_slot_update(selected_row, working_value == 0);
}
