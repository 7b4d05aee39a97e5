// Fuzz target: the requests of the remote-control protocol, through the 256-entry command table in
// process. The input is a client's byte stream; each frame receive_frame reads from it goes to
// monitor_answer as the qv7_monitor thread would hand it over, on a meter whose configuration, plans
// and profiles are loaded from a private bench root and whose chips are the bench's models.
//
// Each request's data lies in a buffer of exactly its length and the reply in one of exactly
// MONITOR_REPLY_SIZE bytes, so that a handler reading or writing past either is caught. No command
// line ever runs: the fuzzer's client is on no link of the meter, which CMD_EXEC refuses, and the
// service-mode marker is removed before every CMD_EXEC (whose CRC the fuzzer would also have to
// forge). Every input starts from the same meter: after one whose requests may have changed more
// than the configuration record (anything but the commands below), the stores are loaded again, and
// first the root is made anew when any of its files changed.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/power.h"
#include "core/threads.h"
#include "platform/platform.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Commands that change neither a file of the root, nor a chip, nor a selection of the stores (only
// the configuration record, or nothing); the codes without a name are the acknowledged ones.
constexpr uint8_t kLeaveFiles[] = {CMD_GETADCSAT,
                                   CMD_QUIT,
                                   CMD_SETFI,
                                   CMD_SETPREAMP,
                                   CMD_SETREMOTE,
                                   CMD_GETSERIAL,
                                   CMD_GETMAC,
                                   CMD_POWEROFF,
                                   CMD_GETVCAG,
                                   CMD_SETADMODE,
                                   CMD_RESETSW,
                                   CMD_SETDFE,
                                   CMD_GETPOWERSTATUS,
                                   CMD_GETTEMP,
                                   CMD_GETVERSION,
                                   CMD_SETSPAN,
                                   CMD_RESETCONFIG,
                                   0x29,
                                   0x2a,
                                   CMD_GETZONE,
                                   CMD_GETLNB,
                                   CMD_EXEC,
                                   CMD_GETPROFILE,
                                   CMD_SETREFLEV,
                                   CMD_SETBW,
                                   CMD_SETSR,
                                   CMD_SETMODULATION,
                                   CMD_SETSTANDARD,
                                   CMD_SETMODE,
                                   CMD_SETAUTOOFF,
                                   CMD_SETUNITS,
                                   CMD_GETCONFIG,
                                   CMD_SETCONFIG,
                                   0x65,
                                   0x66,
                                   0x68,
                                   CMD_GETUPDATEVERSION};

channel_record g_channel{};
config_record g_loaded{};
int g_stop = 0, g_restart = 0, g_power_off = 0, g_remote_mode = 0;

int fpga_version() {
    return 0x21;
}
const char* power_fw_version() {
    return "SH16-1.02.00003";
}
void rtc_write() {
    rtc_from_system();
}

// The meter as start-up leaves it: profiles, plans and the stored configuration loaded.
void load_meter() {
    profile_store_clear();
    plan_store_clear();
    g_channel = channel_record{};
    config_defaults(&config);
    profiles_load_dir(PROFILES_DIR);
    profiles_add_dir(USER_PROFILES_DIR);
    plans_load_dir(PLANS_DIR, &g_channel);
    user_plans_load_dir(USER_PLANS_DIR);
    config_load(&config);
    g_loaded = config;
    fuzz_root_mark();
}

bool leaves_files(uint8_t code) {
    return std::find(std::begin(kLeaveFiles), std::end(kLeaveFiles), code) != std::end(kLeaveFiles);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init(true);
    config_set_hooks({plan_store_count, plan_store_index_by_name, nullptr});
    monitor_hooks hooks{};
    hooks.stop_flag = &g_stop;
    hooks.restart_request = &g_restart;
    hooks.power_off_request = &g_power_off;
    hooks.remote_mode = &g_remote_mode;
    hooks.rtc_write = rtc_write;
    hooks.fpga_version = fpga_version;
    hooks.power_fw_version = power_fw_version;
    monitor_set_hooks(hooks);
    load_meter();
    // Renewed from this copy, the stores load without converting the profiles' sources again.
    fuzz_root_keep();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_tick();
    int fd = fuzz_stream(data, size);
    if (fd < 0) return 0;
    frame_reader reader(fd);

    // The fuzzer's client comes in on no link of the meter; in service mode the writers of the
    // factory data take it too, so that they stay within reach. The remote command line does not:
    // it needs a client at the meter.
    flag_set(factory_mode, 1);
    bool changes_stores = false;
    std::vector<uint8_t> frame(MONITOR_REQUEST_SIZE);
    std::vector<uint8_t> reply(MONITOR_REPLY_SIZE);
    for (int length; (length = receive_frame(reader, frame.data(), static_cast<int>(frame.size()))) >= 0;) {
        if (length == 0) continue;
        std::vector<uint8_t> request_data(frame.begin() + 1, frame.begin() + length);
        monitor_request request{frame[0], static_cast<uint16_t>(length - 1),
                                request_data.empty() ? nullptr : request_data.data()};
        if (request.code == CMD_EXEC) unlink(plat_path(kDebugMarkerPath).c_str());
        if (!leaves_files(request.code)) changes_stores = true;
        int answered = monitor_answer(&request, reply.data());
        FUZZ_CHECK(answered >= 0 && answered <= MONITOR_REPLY_SIZE);
        if (answered > 0) {
            FUZZ_CHECK(
                reply[0] == static_cast<uint8_t>(request.code + MONITOR_REPLY_OFFSET) ||
                (answered == 1 && reply[0] == static_cast<uint8_t>(request.code + MONITOR_UNHANDLED_OFFSET)));
        }
        monitor_run_after_reply();
    }
    close(fd);

    // The next input starts from the same meter.
    g_stop = g_restart = g_power_off = g_remote_mode = 0;
    timeval now{};
    gettimeofday(&now, nullptr);
    plat_set_wall_time(&now);
    if (!changes_stores) {
        config = g_loaded;
        return 0;
    }
    // Only a root whose files changed is made anew; the stores are loaded again in any case.
    if (fuzz_root_changed()) fuzz_root_renew();
    load_meter();
    return 0;
}
