// LNB supply model: the potentiometer at 0x2C on /dev/i2c-1 with the supply behind it (the range
// the power microcontroller was told, the FPGA's enable and output words, GPIO 164), the load and
// its faults, and the RF cable: every DiSEqC message the demodulator sends is logged with the
// supply voltage and tone of that moment in ROOT/var/log/bench/rfcable.log and decoded by a
// committed switch and a single-cable multiswitch. Tests reach it with bench_lnb_get().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/models/i2c_bus.h"

// What the single-cable multiswitch made of one user band.
struct bench_scr_band {
    bool on = false;
    int standard = -1;  // 0 EN50494, 1 EN50607, 2 SkyUK
    int if_mhz = 0;     // the transponder IF it converts
    int bank = 0;       // bit 1 polarisation, bit 0 band (SkyUK: the same bits)
    int position = 0;   // satellite position
};

class bench_lnb : public bench_i2c_device {
  public:
    bench_lnb() { reset(); }
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;
    void reset() override;

    // ---- the world ----
    void set_load_ma(int ma);
    void set_short(bool on);         // the FPGA shows a fault and the output collapses
    void set_passing_short();        // a short that the next switch-off of the supply clears
    void set_over_current(bool on);  // the microcontroller's over-current flag
    void set_external_mv(int mv);    // a voltage fed into the input from outside
    void set_signature(bool good);   // the microcontroller's LNB replies carry their signature
    void set_measured_mv(int mv);    // what the microcontroller measures while on (-1: the output)

    // ---- what the program did ----
    std::vector<uint8_t> wipers();
    std::vector<uint8_t> range_bytes();
    // The output in mV as the supply stands now (0 when off).
    int output_mv();
    int tone();
    int committed_port();  // -1 before the first committed-switch message
    int committed_code();  // bit 1 horizontal, bit 0 high band
    bench_scr_band scr_band(int band);

    // Hooks of the other models.
    // The power microcontroller's LNB requests: true when the byte was one (reply filled, 4 bytes
    // or none for a range byte).
    bool sh16_command(uint8_t command, std::vector<uint8_t>* reply);
    // The over-current bit (0x40) of the value-channel status.
    uint8_t sh16_flags();
    // A DiSEqC send command (the 8 bytes of the demodulator command).
    void diseqc_command(const uint8_t* bytes, size_t count);
    // Tells the RF scene the output voltage (after anything that may have changed it).
    void publish();

  private:
    int output_mv_locked();
    void publish_locked();
    void decode(const uint8_t* msg, int length, int mv);

    std::mutex lock_;
    std::vector<uint8_t> wipers_, ranges_;
    bool range_on_ = false;
    uint8_t last_range_ = 0;
    int load_ma_ = 0, external_mv_ = 0, measured_mv_ = -1;
    bool short_ = false, short_passes_ = false, over_current_ = false, signature_ = true;
    int tone_ = 0;
    int port_ = -1, code_ = 0;
    std::array<bench_scr_band, 32> bands_{};
};

// The model of the attached root, or nullptr.
std::shared_ptr<bench_lnb> bench_lnb_get();
// Hooks called by the power microcontroller and demodulator models (no-ops without the model).
bool bench_lnb_sh16_command(uint8_t command, std::vector<uint8_t>* reply);
uint8_t bench_lnb_sh16_flags();
void bench_lnb_diseqc(const uint8_t* bytes, size_t count);
// The FPGA model's LNB words changed: the supply's output goes to the RF scene again.
void bench_lnb_publish();
