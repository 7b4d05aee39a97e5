// ADC sample source of the FPGA model: the samples the meter's ADC takes at 26 MHz of the tuner's
// output, synthesised from the RF scene and the front end's state, so that what the meter measures
// is what the scene holds.
//
// The front end's state is read where it lives: the FPGA's own command words (band path, RF filter,
// attenuator, the two gain words, the capture mode), the tuner models (terrestrial LO, IF filter and
// gain codes; satellite LO, baseband filter and gain) and the demodulator model (whether its AGC
// drives the gain stage, and with which word). Each 512-sample block is made in the frequency
// domain: every bin of the block gets the scene's power in it (carriers shaped by their standard,
// their noise by their C/N, the input's noise floor and, on the satellite
// input, the tuner's own noise) times the path's gain, as a complex Gaussian
// (tones: a fixed amplitude), and one inverse transform makes the block; samples are rounded and
// saturated to 16 bits. So the power spectrum of every 512-point frame is the scene's spectrum,
// without the leakage of a window.
//
// The terrestrial path mixes on the high side (IF = LO - RF, a mirrored spectrum, as the program's
// bin order expects); the satellite path is a zero IF whose in-phase channel is sampled (the
// spectrum folded about 0) with the scene's DC offset on it.
//
// Determinism: the noise comes from the scene's seed and the count of blocks made since the scene,
// the root or a reset, so a test that reads the same blocks reads the same samples. A replay mode
// serves fixed samples instead, cycled, whatever the front end does.
//
// All functions may be called from any thread; the FPGA model calls them outside its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class bench_ter_tuner;
class bench_stv6110;
class bench_si2183;

// The FPGA model passes every command word it executes.
void adc_source_command(uint32_t word);
// Fills count samples (any count: blocks are cut and continued across calls).
void adc_source_fill(int16_t* samples, size_t count);
// Serves these samples, cycled from their start, instead of synthesising (empty: synthesis again).
void adc_source_replay(const std::vector<int16_t>& samples);
// Back to the power-on state: band path, filter and gains as after a reset, the block count 0, no
// replay.
void adc_source_reset();
// The models the source reads, given by the tuner and demodulator models when a root is attached
// (the source must not reach them through the bus, which may be in the middle of a transfer).
void adc_source_attach_tuners(std::shared_ptr<bench_ter_tuner> terrestrial,
                              std::shared_ptr<bench_stv6110> satellite);
void adc_source_attach_demodulator(std::shared_ptr<bench_si2183> demodulator);

// ---- the path's gain, for tests ----------------------------------------------------------------

// The gain (dB) from the RF input to the ADC bin powers in the state the models are in now (the
// value the meter's calibration correction must come to, plus the level formula's constant), at
// the tuned frequency. Without a tuned tuner the result is meaningless.
double adc_source_path_gain_db();
// The number of blocks synthesised since the scene or the last reset.
uint64_t adc_source_blocks();
// The word the demodulator's AGC of a path settles on: the one that brings the IF power at the ADC
// nearest its target on the chip's gain curve (A or B); -1 while that path's tuner is not tuned.
// The demodulator model answers its AGC commands with it; the source never asks that model back.
int adc_source_agc_word(bool satellite, bool curve_a);
