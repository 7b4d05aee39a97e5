// RF scene: the bench's one RF world, read from a JSON scene file. Every model that stands for a part
// of the RF path (tuners, the demodulator, the FPGA's ADC samples, the LNB supply and its switches)
// asks the scene what is on the cable instead of keeping a world of its own: one scene, one truth.
//
// The scene holds the carriers of the terrestrial input and of the satellite input (the satellite
// carriers by their downlink frequency, behind the LNB and its switches), and the state that the
// meter puts on the satellite cable (supply voltage, 22 kHz tone, DiSEqC port, SCR command), which the
// LNB and demodulator models set. The file format is described in bench/README.md.
//
// QV7 loads the file named by QV7_SCENE, or bench/scenes/default.json of the source tree, whenever a
// bench root is attached; the control request "scene PATH" replaces it while QV7 runs. All functions
// may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class rf_input { terrestrial, satellite };

enum class rf_standard { analog, dvbt, dvbt2, dvbc, mcns, isdbt, dvbs, dvbs2, dss };

// One reflected path of a carrier, relative to its main path.
struct rf_echo {
    double delay_us = 0;
    double level_db = 0;  // below the main path: negative
};

// One ISDB-T hierarchical layer.
struct rf_isdbt_layer {
    int segments = 0;
    std::string constellation;  // "QPSK", "16QAM", "64QAM"
    std::string code_rate;      // "1/2" ...
    int interleaving = 0;       // 0-3
};

struct rf_carrier {
    std::string name;
    rf_input input = rf_input::terrestrial;
    rf_standard standard = rf_standard::dvbt;
    int64_t frequency_hz = 0;  // terrestrial: the RF; satellite: the downlink (11 362 000 000)
    char polarisation = 'V';   // satellite: 'H' or 'V' (left-hand is taken as 'H', right-hand as 'V')
    int diseqc_port = 0;       // satellite: committed-switch port 0-3 (A to D) it is behind
    int32_t bandwidth_hz = 8000000;
    int32_t symbol_rate = 0;         // symbols per second (cable and satellite)
    std::string constellation;       // "QPSK", "8PSK", "16APSK", "32APSK", "16QAM" ... "256QAM"
    std::string code_rate;           // "3/4" (the high-priority stream of DVB-T)
    std::string code_rate_lp;        // DVB-T low-priority stream
    std::string guard_interval;      // "1/4", "1/8", "1/16", "1/32", "1/128", "19/128", "19/256"
    std::string fft;                 // "1K", "2K", "4K", "8K", "16K", "32K"
    std::string hierarchy = "none";  // DVB-T: "none", "1", "2", "4"
    std::string roll_off = "0.35";   // DVB-S2: "0.35", "0.25", "0.20", "0.15", "0.10", "0.05"
    bool pilots = false;             // DVB-S2
    int plp_count = 1;               // DVB-T2
    int plp_id = 0;
    int pilot_pattern = 7;  // DVB-T2 PP1-PP8
    bool rotated = false;   // DVB-T2 rotated constellation
    bool t2_lite = false;
    std::string t2_version = "1.3.1";  // "1.1.1", "1.2.1", "1.3.1"
    int cell_id = 0, network_id = 0, t2_system_id = 0;
    std::vector<rf_isdbt_layer> layers;  // ISDB-T: A, B, C
    double level_dbuv = 60;              // at the meter's input (satellite: after the LNB)
    double cn_db = 30;
    double mer_db = 0;      // 0: the scene takes the C/N
    double offset_khz = 0;  // the carrier's offset from its nominal frequency (the demodulator's AFC)
    // Error figures the demodulator reports; below 0 the model derives them from the C/N.
    double cber = -1;  // before correction
    double ber = -1;   // after the inner correction
    double per = -1;   // packet (or frame) error ratio
    double uncorrectables_per_s = 0;
    std::vector<rf_echo> echoes;
    std::string stream;  // the transport stream file it carries (absolute); "" when none
    bool locks = true;   // false: the demodulator never decides (lock searches time out)
    // Analog: the vision carrier's level over the sound carrier's, and where the sound carrier lies
    // above the vision carrier.
    double va_db = 10;
    double sound_offset_mhz = 5.5;
};

// The LNB of the satellite input.
struct rf_lnb {
    int64_t lo_low_hz = 9750000000;
    int64_t lo_high_hz = 10600000000;
    int64_t switch_hz = 11700000000;  // carriers from here up need the high band (22 kHz)
    int64_t if_min_hz = 950000000, if_max_hz = 2150000000;
};

// A single-cable (SCR) multiswitch between the LNB and the meter, when the scene has one.
struct rf_scr {
    bool present = false;
    int standard = 0;  // 0 EN50494, 1 EN50607
    std::vector<int> user_bands_mhz;
};

// What the meter puts on the satellite cable.
struct rf_lnb_inputs {
    int supply_dv = 0;               // LNB supply in tenths of a volt; 0 when off
    bool tone = false;               // continuous 22 kHz
    int diseqc_port = 0;             // port of the last committed-switch message
    int scr_user_band = -1;          // SCR: user band of the last command, -1 none
    int64_t scr_transponder_hz = 0;  // SCR: the frequency the last command asked for
};

struct rf_scene {
    std::string name;
    std::string path;  // the file it came from ("" for a text)
    std::vector<rf_carrier> carriers;
    double terrestrial_noise_dbuv = 5;  // noise floor of each input, per 8 MHz
    double satellite_noise_dbuv = 25;
    uint32_t seed = 1;             // of the ADC samples' noise: one scene, one sequence of samples
    double satellite_dc_lsb = 37;  // the DC offset of the satellite path's ADC samples
    rf_lnb lnb;
    rf_scr scr;
};

// A carrier as one input of the meter sees it.
struct rf_seen_carrier {
    rf_carrier carrier;
    int64_t input_hz = 0;  // its centre at the meter's input (satellite: the IF after the LNB)
};

// ---- the scene ------------------------------------------------------------------------------------

// Replaces the scene by the file; 0, or -1 with *error set (the old scene stays).
int rf_scene_load(const std::string& path, std::string* error);
// The same from JSON text (tests).
int rf_scene_load_text(const std::string& json, std::string* error);
// The file QV7 starts with: QV7_SCENE, else bench/scenes/default.json of the source tree.
std::string rf_scene_default_path();
// The scene now (a snapshot: a later load does not change it).
std::shared_ptr<const rf_scene> rf_scene_get();
// Incremented by every load, so that models can notice a new world.
uint64_t rf_scene_generation();

// ---- what an input sees -----------------------------------------------------------------------------

// The carriers whose band overlaps [frequency - half_width, frequency + half_width] at the input; for
// the satellite input the frequency is the IF, and only carriers that the LNB state lets through show.
std::vector<rf_seen_carrier> rf_scene_carriers_at(rf_input input, int64_t frequency_hz,
                                                  int64_t half_width_hz);
// The carrier whose centre lies within tolerance of the frequency at the input (the nearest), or
// false.
bool rf_scene_carrier_near(rf_input input, int64_t frequency_hz, int64_t tolerance_hz, rf_seen_carrier* out);
// Total power in dBuV at the input within the bandwidth around the frequency: the carriers' share of
// it plus the input's noise floor.
double rf_scene_level_at(rf_input input, int64_t frequency_hz, int32_t bandwidth_hz);
// The noise floor an input carries now, dBuV per 8 MHz: the scene's; on the satellite input only while
// the LNB is powered (its noise is the LNB's), else the thermal noise of the cable's termination.
double rf_scene_noise_floor(rf_input input);

// The thermal noise of a 75-ohm termination at 290 K, dBuV per 8 MHz (-174 dBm/Hz).
inline constexpr double kThermalNoiseDbuvPer8Mhz = 3.8;
// The LNB supply from which the LNB runs (tenths of a volt).
inline constexpr int kLnbPoweredDv = 110;

// ---- the meter's side of the cable ----------------------------------------------------------------

rf_lnb_inputs rf_scene_lnb_inputs();
void rf_scene_set_lnb_inputs(const rf_lnb_inputs& inputs);
void rf_scene_set_lnb_supply(int supply_dv);
void rf_scene_set_tone(bool on);
void rf_scene_set_diseqc_port(int port);
// The frequency each input's tuner is tuned to (at the input: RF, or IF for the satellite), set by
// the tuner models; 0 when no tuner has said.
void rf_scene_set_tuned(rf_input input, int64_t frequency_hz);
int64_t rf_scene_tuned(rf_input input);

// ---- names of the scene's texts ---------------------------------------------------------------------

const char* rf_standard_name(rf_standard standard);
