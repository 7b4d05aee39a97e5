// fpga: the RF front end's FPGA behind /dev/gpmi-qv7f: signal path, filter, attenuator and gain
// words, ADC capture and sample reads, hardware PID filters, transport-stream output and reads,
// table loads, the LNB supply outputs and the status byte.
//
// Every request is one control call on the one descriptor; the callers decide the values and,
// except for the sample read, nothing retries. Any thread may call them unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fpga_device.h"  // the control requests and command words

// The descriptor of /dev/gpmi-qv7f (-1 while closed).
extern int fpga_fd;

// Opens the device, exports GPIO 59 and 130 as inputs and 164 as an output, reads the version and
// prints "VERSION FPGA %01X.%01X"; the descriptor, or -1 (then an error is printed). Start-up.
int fpga_open();
// The start sequence of enable, reset, attenuator and filter words with its waits. Start-up, after
// fpga_open.
void fpga_start();
// Closes the device. Shutdown.
void fpga_close();
// The version byte read at open (high nibble major, low nibble minor; 0 before).
uint8_t fpga_version_get();
// True once fpga_open succeeded.
bool fpga_is_open();

// Executes one command word; the control call's result.
int fpga_write_reg(uint32_t word);
// Enable on (0x05000003) or off (0x05000000), then the follow-up word 0x01000002.
int fpga_set_enable(int on);
// Reset line: 0x06000000 for flag 1, 0x06000001 for flag 0.
int fpga_set_reset(int flag);
int fpga_set_attenuator(uint32_t value);
int fpga_set_filter(uint32_t value);
// Band path (1 terrestrial, 0 satellite): written only when it differs from the last one written.
int fpga_set_band(uint8_t value);
// The band path last written (-1 before the first).
int fpga_band_get();
// First and second gain word: (value << 4, 8 bits) | enable, written only when they change.
int fpga_set_cag(uint32_t value, int enable);
int fpga_set_cag2(uint32_t value, int enable);
// One table word per entry (index in bits 16-23, value in bits 0-15), index 0 upwards; 0 for an
// empty table, -1 for more than 256 entries, else the result of the first failing or last word.
int fpga_load_table(const uint16_t* entries, int count);
// PID filter 0-15 on the 13-bit PID (PID 0 switches it off); -1 for another filter number.
int fpga_pid_filter_set(int filter, uint16_t pid);
// The PID filter control word (0 and 1 switch every filter off).
int fpga_pid_filter_control(uint32_t value);

// ADC capture: the configuration byte (kept, written with the run bits), start (run bits 0xC0,
// written with 0xE0 when extra is set), stop, and the alternate mode (0x60) or back.
int fpga_adc_config(uint8_t config);
int fpga_adc_start(int extra);
int fpga_adc_stop();
int fpga_adc_mode(int alternate);

// Reads count samples, retrying a failed read 4 times 100 ms apart ("Error in GetEspFPGA:
// retrying (%d)"); count x 2, or -1 after "GetEspFPGA error". Spectrum and constellation threads.
int GetEspFPGA(int16_t* buffer, int count);
// One sample read of length bytes: the length, or -1.
int fpga_read_samples_once(int16_t* buffer, uint32_t length);
// The status byte (bits 0-1: the LNB supply state); 0 when the call fails.
uint8_t fpga_read_status();

// Transport-stream output on or off.
int fpga_ts_output(int on);
// Reads n whole 188-byte packets; the read's result. MPEG thread.
int fpga_read_ts(uint8_t* buffer, int n);
// As fpga_read_ts, after switching the descriptor to non-blocking on the first call. MPEG thread.
int fpga_read_ts_nonblock(uint8_t* buffer, int n);

// LNB supply output switch and enable words, and the LNB power GPIO 164. LNB code under lnb_mutex.
int fpga_lnb_output(uint32_t value);
int fpga_lnb_enable(uint32_t value);
void lnb_power_gpio(int on);

// ---- AGC index -----------------------------------------------------------------------------------

struct front_end;
struct channel_record;
// What the FPGA component reads from above. agc_index: the AGC index of the level measurement of the
// channel through the demodulator into *index, which holds the measuring loop's index on entry and
// keeps it when the demodulator's reading says nothing of the gain (1 with the index stored or kept,
// -1 when the demodulator is on the other band's standard); null reads -1.
struct fpga_hooks {
    int (*agc_index)(front_end* fe, channel_record* channel, uint32_t* index);
};
// Attaches the hooks (copied; {} detaches them). Start-up, before the measurement threads.
void fpga_set_hooks(const fpga_hooks& hooks);
// The AGC index of the level measurement (0 to 254) into *index: the hook's result, -1 without it
// (the index is left as it was). Spectrum thread.
int agc_index_read(front_end* fe, channel_record* channel, uint32_t* index);
