// record_layout: the byte layout of the shared records, held by the compiler. The records are
// copied whole into files, messages and the remote protocol's replies, and their coded fields have
// enum types: a field whose type, order or width changes moves these offsets and stops the build.
// Offsets are those of the fields' widths in order, each aligned to its width.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_state.h"

static_assert(sizeof(channel_record) == 352);
static_assert(offsetof(channel_record, id) == 0);
static_assert(offsetof(channel_record, frequency) == 4);
static_assert(offsetof(channel_record, bandwidth) == 8);
static_assert(offsetof(channel_record, satellite) == 12);
static_assert(offsetof(channel_record, polarisation) == 16);
static_assert(offsetof(channel_record, rf_path) == 20);
static_assert(offsetof(channel_record, name) == 24);
static_assert(offsetof(channel_record, plan_name) == 35);
static_assert(offsetof(channel_record, video_offset) == 64);
static_assert(offsetof(channel_record, skip) == 68);
static_assert(offsetof(channel_record, level_offset) == 72);
static_assert(offsetof(channel_record, kind) == 76);
static_assert(offsetof(channel_record, level) == 80);
static_assert(offsetof(channel_record, raw_level) == 84);
static_assert(offsetof(channel_record, cn) == 88);
static_assert(offsetof(channel_record, noise_level) == 92);
static_assert(offsetof(channel_record, dvbc_ber) == 96);
static_assert(offsetof(channel_record, cber) == 100);
static_assert(offsetof(channel_record, isdbt_cber) == 104);
static_assert(offsetof(channel_record, vber) == 116);
static_assert(offsetof(channel_record, isdbt_vber) == 120);
static_assert(offsetof(channel_record, echoes) == 132);
static_assert(offsetof(channel_record, ldpc_ber) == 136);
static_assert(offsetof(channel_record, bch_ber) == 140);
static_assert(offsetof(channel_record, j83b_ber1) == 144);
static_assert(offsetof(channel_record, j83b_ber2) == 148);
static_assert(offsetof(channel_record, mer) == 152);
static_assert(offsetof(channel_record, link_margin) == 156);
static_assert(offsetof(channel_record, spare_measure) == 160);
static_assert(offsetof(channel_record, symbol_rate) == 164);
static_assert(offsetof(channel_record, lock) == 168);
static_assert(offsetof(channel_record, constellation) == 172);
static_assert(offsetof(channel_record, isdbt_constellation) == 176);
static_assert(offsetof(channel_record, code_rate) == 188);
static_assert(offsetof(channel_record, isdbt_code_rate) == 192);
static_assert(offsetof(channel_record, standard) == 204);
static_assert(offsetof(channel_record, rotated) == 208);
static_assert(offsetof(channel_record, packets_a) == 212);
static_assert(offsetof(channel_record, errored_packets) == 216);
static_assert(offsetof(channel_record, packets_b) == 220);
static_assert(offsetof(channel_record, network_name) == 224);
static_assert(offsetof(channel_record, orbital_position) == 256);
static_assert(offsetof(channel_record, fft_mode) == 260);
static_assert(offsetof(channel_record, guard_interval) == 264);
static_assert(offsetof(channel_record, guard_duration) == 268);
static_assert(offsetof(channel_record, cell_id) == 272);
static_assert(offsetof(channel_record, frequency_offset) == 276);
static_assert(offsetof(channel_record, analog_level) == 280);
static_assert(offsetof(channel_record, raw_analog_level) == 284);
static_assert(offsetof(channel_record, audio_level) == 288);
static_assert(offsetof(channel_record, analog_cn) == 292);
static_assert(offsetof(channel_record, va) == 296);
static_assert(offsetof(channel_record, reserved1) == 300);
static_assert(offsetof(channel_record, temperature) == 308);
static_assert(offsetof(channel_record, spectrum_word) == 312);
static_assert(offsetof(channel_record, audio_offset) == 316);
static_assert(offsetof(channel_record, attenuator) == 320);
static_assert(offsetof(channel_record, reserved2) == 321);
static_assert(offsetof(channel_record, reserved3) == 324);
static_assert(offsetof(channel_record, agc_index) == 336);
static_assert(offsetof(channel_record, adc_clip) == 340);
static_assert(offsetof(channel_record, attenuator_hold) == 344);
static_assert(offsetof(channel_record, sat_gain_step) == 348);
static_assert(offsetof(channel_record, reserved4) == 349);
static_assert(offsetof(channel_record, settling) == 350);
static_assert(offsetof(channel_record, reserved5) == 351);

static_assert(sizeof(config_record) == 760);
static_assert(offsetof(config_record, version) == 0);
static_assert(offsetof(config_record, start_screen) == 68);
static_assert(offsetof(config_record, ter_channel) == 72);
static_assert(offsetof(config_record, ter_frequency) == 76);
static_assert(offsetof(config_record, mode) == 80);
static_assert(offsetof(config_record, lang) == 84);
static_assert(offsetof(config_record, units) == 88);
static_assert(offsetof(config_record, spare7) == 92);
static_assert(offsetof(config_record, plan) == 96);
static_assert(offsetof(config_record, admode) == 100);
static_assert(offsetof(config_record, spare10) == 104);
static_assert(offsetof(config_record, qprofile) == 108);
static_assert(offsetof(config_record, bw) == 112);
static_assert(offsetof(config_record, sr) == 116);
static_assert(offsetof(config_record, sr_manual) == 120);
static_assert(offsetof(config_record, modulation) == 124);
static_assert(offsetof(config_record, standard) == 128);
static_assert(offsetof(config_record, dfe) == 132);
static_assert(offsetof(config_record, inversion) == 136);
static_assert(offsetof(config_record, audio_carrier) == 140);
static_assert(offsetof(config_record, tpo_offset) == 144);
static_assert(offsetof(config_record, zoom_constellation) == 148);
static_assert(offsetof(config_record, dbdiv) == 152);
static_assert(offsetof(config_record, span) == 156);
static_assert(offsetof(config_record, spect_reflev) == 160);
static_assert(offsetof(config_record, scan_span) == 164);
static_assert(offsetof(config_record, scan_digital) == 168);
static_assert(offsetof(config_record, channel_filter) == 172);
static_assert(offsetof(config_record, scan_reflev) == 176);
static_assert(offsetof(config_record, ip_mode) == 180);
static_assert(offsetof(config_record, ip_address) == 184);
static_assert(offsetof(config_record, gateway) == 205);
static_assert(offsetof(config_record, dns) == 226);
static_assert(offsetof(config_record, autosuspend) == 248);
static_assert(offsetof(config_record, autopoweroff) == 252);
static_assert(offsetof(config_record, remote_logs) == 256);
static_assert(offsetof(config_record, ftp_log_server) == 260);
static_assert(offsetof(config_record, ftp_log_path) == 325);
static_assert(offsetof(config_record, ftp_log_user) == 390);
static_assert(offsetof(config_record, ftp_log_pass) == 455);
static_assert(offsetof(config_record, update_request) == 520);
static_assert(offsetof(config_record, netmask) == 524);
static_assert(offsetof(config_record, band) == 548);
static_assert(offsetof(config_record, sat_plan) == 552);
static_assert(offsetof(config_record, lnb_ter) == 556);
static_assert(offsetof(config_record, lnb_sat) == 560);
static_assert(offsetof(config_record, scr_standard) == 564);
static_assert(offsetof(config_record, scr_multiswitch) == 568);
static_assert(offsetof(config_record, scr_on) == 572);
static_assert(offsetof(config_record, diseqc) == 576);
static_assert(offsetof(config_record, pol_filter) == 580);
static_assert(offsetof(config_record, lnb_type) == 584);
static_assert(offsetof(config_record, user_lo) == 588);
static_assert(offsetof(config_record, volume) == 592);
static_assert(offsetof(config_record, sat_channel) == 596);
static_assert(offsetof(config_record, sat_frequency) == 600);
static_assert(offsetof(config_record, sat_freq_display) == 604);
static_assert(offsetof(config_record, scan_channels) == 608);
static_assert(offsetof(config_record, scan_channel_list) == 612);
static_assert(offsetof(config_record, ter_network) == 676);
static_assert(offsetof(config_record, echo_units) == 680);
static_assert(offsetof(config_record, cable_standard) == 684);
static_assert(offsetof(config_record, aim_antenna) == 688);
static_assert(offsetof(config_record, analog_standard) == 692);
static_assert(offsetof(config_record, ter_plan_name) == 696);
static_assert(offsetof(config_record, sat_plan_name) == 713);
static_assert(offsetof(config_record, reserved) == 730);
static_assert(offsetof(config_record, restore_powering) == 748);
static_assert(offsetof(config_record, spectrum_cn) == 752);
static_assert(offsetof(config_record, config_magic_code) == 756);

static_assert(sizeof(lnb_state) == 16);
static_assert(offsetof(lnb_state, mode) == 0);
static_assert(offsetof(lnb_state, set_voltage) == 2);
static_assert(offsetof(lnb_state, tone) == 4);
static_assert(offsetof(lnb_state, measured_voltage) == 6);
static_assert(offsetof(lnb_state, measured_current) == 8);
static_assert(offsetof(lnb_state, spare) == 10);
static_assert(offsetof(lnb_state, start_check) == 12);

// The coded fields keep the width and signedness that the files and messages carry.
template <typename Field, typename Stored>
constexpr bool stored_as = sizeof(Field) == sizeof(Stored) &&
                           std::is_signed_v<std::underlying_type_t<Field>> == std::is_signed_v<Stored>;
static_assert(stored_as<decltype(channel_record::satellite), uint32_t>);
static_assert(stored_as<decltype(channel_record::kind), uint8_t>);
static_assert(stored_as<decltype(channel_record::constellation), int32_t>);
static_assert(stored_as<decltype(channel_record::standard), int32_t>);
static_assert(stored_as<decltype(config_record::mode), int32_t>);
static_assert(stored_as<decltype(config_record::admode), int32_t>);
static_assert(stored_as<decltype(config_record::bw), int32_t>);
static_assert(stored_as<decltype(config_record::standard), int32_t>);
static_assert(stored_as<decltype(config_record::band), int32_t>);
static_assert(stored_as<decltype(config_record::lnb_ter), int32_t>);
static_assert(stored_as<decltype(config_record::lnb_sat), int32_t>);
// The filter holds a channel polarisation code (or its "all"), of the width the item table gives.
static_assert(stored_as<decltype(config_record::pol_filter), uint32_t>);
static_assert(stored_as<decltype(channel_record::polarisation), uint32_t>);
static_assert(stored_as<decltype(config_record::lnb_type), int32_t>);
static_assert(stored_as<decltype(config_record::sat_freq_display), int32_t>);
static_assert(stored_as<decltype(config_record::ter_network), int32_t>);
static_assert(stored_as<decltype(config_record::echo_units), int32_t>);
static_assert(stored_as<decltype(config_record::units), int32_t>);
static_assert(stored_as<decltype(config_record::cable_standard), int32_t>);
static_assert(stored_as<decltype(config_record::analog_standard), int32_t>);
static_assert(stored_as<decltype(lnb_state::mode), uint8_t>);
