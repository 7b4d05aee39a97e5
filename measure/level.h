// level: the level measurement of a channel (captures of a 13 MHz window while the AGC holds still,
// the ADC clip flag, the calibration correction of the gain state, and the composed trace whose band
// power is the level), the attenuator ranging that keeps the ADC in range, the conversion of the
// demodulator's AGC reading into the AGC index, and the sensor read-outs the board lacks.
//
// Runs on the spectrum thread (and its scan, learning and satellite-test loops); the demodulator and
// tuner drivers lock their own command mutexes.
#pragma once

#include <atomic>
#include <cstdint>

struct channel_record;
struct front_end;
struct gain_state;

// Set by the spectrum thread when clipping has lasted more than three satellite passes; the ranging
// then forces the attenuator. Spectrum thread.
extern std::atomic<int> attenuator_clip_force;

// measure_level results.
inline constexpr int kLevelPoints = 256;  // the trace composed, the window's values
inline constexpr int kLevelFailed = 0;    // the capture could not be read: nothing was composed

// Measures the 13 MHz window at a frequency (Hz; the satellite IF) into trace (at least 256 values,
// 1/32 dB): retunes first with tune set; hold 0 averages, 1 holds the maximum; dc is the satellite DC
// offset. The gain state is the channel's, as the loop holds it: its AGC index is read while the
// captures wait for the AGC, its clip flag set, and the correction reads it. kLevelPoints, or
// kLevelFailed when an ADC read failed (the trace and the level are then left as they were). Spectrum
// thread.
int measure_level(uint32_t frequency_hz, int16_t* trace, channel_record* channel, gain_state& gain, int tune,
                  int hold, int dc);
// The receiver's response (1/32 dB, 0 or below) at each of the kLevelPoints points of the trace that
// measure_level composes for the channel without tuning: on the terrestrial path, the skirt of the
// tuner's channel filter where its channel's edges fall inside the window; 0 elsewhere. Spectrum
// thread (it reads the tuner's loaded standard).
void level_trace_response(const channel_record* channel, int16_t* response);
// The IF (kHz) at which a terrestrial channel lies while the tuner keeps its tuning: the window of
// an untuned level measurement and of the echo capture is centred there. Spectrum thread.
int level_if_khz(const channel_record* channel);
// The front end's gains for a reference level (dBuV) of the Spectrum screen: the demodulator's AGC
// leaves the stage to the gain word (demod_agc_for_sweep), and the gain owner sets the gain row's
// tuner gains, attenuator and FPGA gain word on the band of the channel with the loop's gain state of
// the channel (attenuator, AGC index, satellite step) as they make it (gain_set_for_reference).
// Spectrum thread.
void set_gains_for_level(int reference_dbuv, const channel_record& channel, gain_state& gain);
// The same on the shared record, which takes the gain state made: for a caller that holds what guards
// it.
void set_gains_for_level(int reference_dbuv);
// Raises the terrestrial tuner's IF gains for an analog channel's level captures, from the gains it
// holds (the sweep's, set by hand for a reference level, or those of its own gain control, which a
// tuning hands it back to): by as much as a short capture shows the ADC can take, so that the
// channel's noise, not the ADC's own, fills the trace. The gains, or the tuner's own control, go
// back when it goes out of scope; the captures' correction reads the gains they were taken with.
// Spectrum thread.
class analog_capture_gain {
  public:
    explicit analog_capture_gain(const channel_record& channel);
    ~analog_capture_gain();
    analog_capture_gain(const analog_capture_gain&) = delete;
    analog_capture_gain& operator=(const analog_capture_gain&) = delete;

  private:
    int saved_[4] = {0, 0, 0, 0};
    bool raised_ = false;
    bool automatic_ = false;  // the tuner held its own gain control before
};
// Raises the FPGA's gain word of a terrestrial channel measured at a fixed IF gain (the word the
// channel's AGC index names, held on) by as much as a short capture shows the ADC can take, so that
// the channel's own input, not the ADC's floor, fills its trace beside a strong neighbour that the
// ranging set the gains by; the state's AGC index follows the word, as the level correction reads it.
// The word now on. Spectrum thread.
int terrestrial_gain_word_lift(gain_state& gain);
// terrestrial_gain_word_lift for the captures of one acquisition: the gain word and the state's AGC
// index go back when it goes out of scope (the Spectrum screen's sweep keeps the gains of its
// reference level). Spectrum thread.
class gain_word_lift {
  public:
    explicit gain_word_lift(gain_state& gain);
    ~gain_word_lift();
    gain_word_lift(const gain_word_lift&) = delete;
    gain_word_lift& operator=(const gain_word_lift&) = delete;

  private:
    gain_state& gain_;
    uint32_t agc_index_;
    int word_ = 0;
    bool raised_ = false;
};
// Puts the attenuator into its start state (direct path) with the gains that go with it, on the
// channel's band; the gain state takes it.
void attenuator_start(const channel_record* channel, gain_state& gain);
// One step of the attenuator ranging of the channel on its gain state: 1 when the state is steady and
// nothing changed, 0 when something was changed (measure again later).
int attenuator_update(channel_record* channel, gain_state& gain);

// The AGC index (0..254) of the demodulator's AGC reading into *result, which keeps the index it holds
// (the gain state's) when the reading says nothing of the gain (no firmware, an external AGC or one
// that does not drive the band): -1 when the demodulator runs a standard of the other band, else 1.
// Spectrum thread.
int demod_agc_level(front_end* fe, channel_record* channel, uint32_t* result);
// True while the demodulator runs a standard of the other band than the channel's: its AGC reading
// says nothing of the channel's band (demod_agc_level refuses it) until a re-initialisation.
bool demod_on_other_band(front_end* fe, bool satellite);
// The AGC index of a CAG value of the terrestrial or satellite path.
int cag_to_level_index(front_end* fe, int cag, int satellite);
// The CAG value of a demodulator AGC reading, on the curve of the chip's part information.
int agc_to_cag(front_end* fe, int satellite, int agc);

// The VCAG reading (none on this board: 0) and the RF detector's value (no sample source: the
// value of a sum of 0).
int vcag_read();
int rf_detector_read();
