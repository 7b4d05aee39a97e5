// fpga: the device requests, the command words with their caches, the start sequence, sample and
// transport-stream reads, and the AGC index of the level measurement.
#include "core/fpga.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/console.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"

int fpga_fd = -1;

namespace {

constexpr const char* FPGA_DEVICE = "/dev/gpmi-qv7f";
constexpr int GPIO_FPGA_IN_A = 59;
constexpr int GPIO_FPGA_IN_B = 130;
constexpr int GPIO_LNB_POWER = 164;
constexpr int SAMPLE_READ_TRIES = 5;
constexpr unsigned SAMPLE_RETRY_MS = 100;

constexpr uint8_t ADC_RUN = 0xC0;
constexpr uint8_t ADC_RUN_EXTRA = 0xE0;
constexpr uint8_t ADC_ALTERNATE = 0x60;

// Start values that no setting produces, so that the first setting is always written.
constexpr uint32_t BAND_UNSET = 0xB7;
constexpr uint32_t GAIN_UNSET = 0xFFFFF;

// Plain words shared by the threads that use the device.
std::atomic<uint8_t> fpga_version{0};
std::atomic<bool> fpga_opened{false};
std::atomic<bool> ts_blocking{true};  // until the first non-blocking read
std::atomic<uint8_t> adc_config_byte{0};
std::atomic<uint8_t> adc_run_bits{0};
std::atomic<uint32_t> last_band{BAND_UNSET};
std::atomic<uint32_t> last_gain1{GAIN_UNSET};
std::atomic<uint32_t> last_gain2{GAIN_UNSET};
// The band and gain words are written only when they change. Two threads setting one of them at
// once could write A then B but keep B then A: the kept word would then name one the FPGA does not
// hold, and every later setting of it would be skipped. The check, the write and the keeping are
// one step under this lock.
std::mutex cached_word_mutex;

constexpr uint32_t command_word(fpga_command code, uint32_t value) {
    return (uint32_t{code} << 24) | value;
}

// A gain word of the given code, written only when the kept word differs. The word is kept only
// once written, so that a failed write is tried again by the next identical setting.
int set_gain_word(std::atomic<uint32_t>& kept, fpga_command code, uint32_t value, int enable) {
    const uint32_t key = value | (static_cast<uint32_t>(enable) << 31);
    const std::lock_guard hold(cached_word_mutex);
    if (kept.load() == key) return 0;
    const uint32_t word = command_word(code, ((value << 4) & 0xFF) | (static_cast<uint32_t>(enable) & 1));
    int result = fpga_write_reg(word);
    if (result >= 0) kept.store(key);
    return result;
}

int write_adc(uint8_t bits) {
    return fpga_write_reg(command_word(FPGA_CMD_ADC, adc_config_byte.load() | bits));
}

}  // namespace

// ---- device ---------------------------------------------------------------------------------------

int fpga_open() {
    fpga_fd = plat_open(FPGA_DEVICE, O_RDWR);
    if (fpga_fd < 0) {
        // Without the FPGA no measurement works: say so rather than fail every request silently.
        console_error("Error opening %s: %s", FPGA_DEVICE, strerror(errno));
        return fpga_fd;
    }
    gpio_export(GPIO_FPGA_IN_A, "in");
    gpio_export(GPIO_FPGA_IN_B, "in");
    gpio_export(GPIO_LNB_POWER, "out");
    uint8_t version = 0;
    if (plat_ioctl(fpga_fd, FPGA_IOC_VERSION, &version) < 0) version = 0;
    fpga_version.store(version);
    printf("VERSION FPGA %01X.%01X\n", version >> 4, version & 0x0F);
    fpga_opened.store(true);
    return fpga_fd;
}

void fpga_start() {
    fpga_set_enable(0);
    sleep_ms(10);
    fpga_set_reset(1);
    fpga_set_enable(1);
    fpga_set_attenuator(6);
    fpga_set_filter(2);
    fpga_set_reset(0);
    sleep_ms(100);
    fpga_set_reset(1);
    sleep_ms(100);
    fpga_set_reset(0);
}

void fpga_close() {
    if (fpga_fd >= 0) plat_close(fpga_fd);
    fpga_fd = -1;
    fpga_opened.store(false);
    ts_blocking.store(true);
    last_band.store(BAND_UNSET);
    last_gain1.store(GAIN_UNSET);
    last_gain2.store(GAIN_UNSET);
    adc_config_byte.store(0);
    adc_run_bits.store(0);
}

uint8_t fpga_version_get() {
    return fpga_version.load();
}
bool fpga_is_open() {
    return fpga_opened.load();
}

// ---- command words --------------------------------------------------------------------------------

int fpga_write_reg(uint32_t word) {
    return plat_ioctl(fpga_fd, FPGA_IOC_WRITE_REG, &word);
}

int fpga_set_enable(int on) {
    int result = fpga_write_reg(command_word(FPGA_CMD_ENABLE, on ? 3 : 0));
    int follow_up = fpga_write_reg(command_word(FPGA_CMD_ENABLE_FOLLOW_UP, 2));
    return result < 0 ? result : follow_up;
}

int fpga_set_reset(int flag) {
    return fpga_write_reg(command_word(FPGA_CMD_RESET, flag ? 0 : 1));
}
int fpga_set_attenuator(uint32_t value) {
    return fpga_write_reg(command_word(FPGA_CMD_ATTENUATOR, value));
}
int fpga_set_filter(uint32_t value) {
    return fpga_write_reg(command_word(FPGA_CMD_FILTER, value));
}

int fpga_set_band(uint8_t value) {
    const std::lock_guard hold(cached_word_mutex);
    if (last_band.load() == value) return 0;
    int result = fpga_write_reg(command_word(FPGA_CMD_BAND, value));
    if (result >= 0) last_band.store(value);
    return result;
}

int fpga_band_get() {
    const uint32_t band = last_band.load();
    return band == BAND_UNSET ? -1 : static_cast<int>(band);
}

int fpga_set_cag(uint32_t value, int enable) {
    return set_gain_word(last_gain1, FPGA_CMD_GAIN1, value, enable);
}
int fpga_set_cag2(uint32_t value, int enable) {
    return set_gain_word(last_gain2, FPGA_CMD_GAIN2, value, enable);
}

int fpga_load_table(const uint16_t* entries, int count) {
    if (count > 256) return -1;  // the index has 8 bits
    int result = 0;
    for (int i = 0; i < count; ++i) {
        result = fpga_write_reg(command_word(FPGA_CMD_TABLE, static_cast<uint32_t>(i) << 16 | entries[i]));
        if (result < 0) return result;
    }
    return result;
}

int fpga_pid_filter_set(int filter, uint16_t pid) {
    if (filter < 0 || filter > 15) return -1;
    return fpga_write_reg(
        command_word(FPGA_CMD_PID_FILTER, static_cast<uint32_t>(filter) << 16 | (pid & 0x1FFF)));
}

int fpga_pid_filter_control(uint32_t value) {
    return fpga_write_reg(command_word(FPGA_CMD_PID_FILTER_CONTROL, value));
}

int fpga_adc_config(uint8_t config) {
    adc_config_byte.store(config);
    return write_adc(adc_run_bits.load());
}

int fpga_adc_start(int extra) {
    adc_run_bits.store(ADC_RUN);
    return write_adc(extra ? ADC_RUN_EXTRA : ADC_RUN);
}

int fpga_adc_stop() {
    adc_run_bits.store(0);
    return write_adc(0);
}

int fpga_adc_mode(int alternate) {
    return write_adc(alternate ? ADC_ALTERNATE : adc_run_bits.load());
}

int fpga_lnb_output(uint32_t value) {
    return fpga_write_reg(command_word(FPGA_CMD_LNB_OUTPUT, value));
}
int fpga_lnb_enable(uint32_t value) {
    return fpga_write_reg(command_word(FPGA_CMD_LNB_ENABLE, value));
}

void lnb_power_gpio(int on) {
    if (on) {
        gpio_set(GPIO_LNB_POWER);
    } else {
        gpio_clear(GPIO_LNB_POWER);
    }
}

// ---- reads ------------------------------------------------------------------------------------------

int fpga_read_samples_once(int16_t* buffer, uint32_t length) {
    fpga_samples_request request{length, buffer};
    return plat_ioctl(fpga_fd, FPGA_IOC_GET_SAMPLES, &request) < 0 ? -1 : static_cast<int>(length);
}

int GetEspFPGA(int16_t* buffer, int count) {
    const uint32_t length = static_cast<uint32_t>(count) * 2;
    for (int attempt = 1; attempt <= SAMPLE_READ_TRIES; ++attempt) {
        if (fpga_read_samples_once(buffer, length) >= 0) return static_cast<int>(length);
        if (attempt == SAMPLE_READ_TRIES) break;
        sleep_ms(SAMPLE_RETRY_MS);
        printf("Error in GetEspFPGA: retrying (%d)\n", SAMPLE_READ_TRIES - attempt);
    }
    printf("GetEspFPGA error\n");
    return -1;
}

uint8_t fpga_read_status() {
    uint8_t status = 0;
    return plat_ioctl(fpga_fd, FPGA_IOC_STATUS, &status) < 0 ? 0 : status;
}

int fpga_ts_output(int on) {
    return plat_ioctl(fpga_fd, on ? FPGA_IOC_TS_ON : FPGA_IOC_TS_OFF, nullptr);
}

int fpga_read_ts(uint8_t* buffer, int n) {
    return static_cast<int>(plat_read(fpga_fd, buffer, static_cast<size_t>(n) * FPGA_TS_PACKET));
}

int fpga_read_ts_nonblock(uint8_t* buffer, int n) {
    if (ts_blocking.exchange(false)) fd_set_blocking(fpga_fd, 0);
    return fpga_read_ts(buffer, n);
}

// ---- AGC index ---------------------------------------------------------------------------------------

namespace {
// Copied once at start-up, before the measurement threads read it.
fpga_hooks g_hooks{};
}  // namespace

void fpga_set_hooks(const fpga_hooks& hooks) {
    g_hooks = hooks;
}

int agc_index_read(front_end* fe, channel_record* channel, uint32_t* index) {
    return g_hooks.agc_index ? g_hooks.agc_index(fe, channel, index) : -1;
}
