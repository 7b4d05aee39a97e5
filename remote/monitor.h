// monitor: the remote-control service of the meter: the TCP server on the remote port (one client at
// a time, framed requests dispatched through monitor_cmd_table) and the UDP discovery service.
#pragma once

#include <pthread.h>

#include <array>
#include <cstdint>

struct channel_record;
struct config_record;

// One request as a handler sees it: the command code and its data (null when there is none).
struct monitor_request {
    uint8_t code;
    uint16_t length;
    const uint8_t* data;
};

// A handler writes its reply data (at most MONITOR_REPLY_SIZE - 1 bytes) and returns their count, a
// negative number to refuse (no reply at all), or MONITOR_UNHANDLED to answer as for a code without a
// handler. Handlers run on the qv7_monitor thread, one at a time.
using monitor_handler = int (*)(const monitor_request* request, uint8_t* reply, uint8_t code);

constexpr int MONITOR_UNHANDLED = -1000;
// data_length of a command whose length is not examined by the table (the handler checks it).
constexpr int MONITOR_ANY_LENGTH = -1;

// One entry of the command table: valid when the low byte of code equals its index and handler is
// set. A request whose data length differs from data_length (unless MONITOR_ANY_LENGTH) is refused
// before the handler runs.
struct monitor_cmd {
    uint32_t code;
    int data_length;
    monitor_handler handler;
};

extern const std::array<monitor_cmd, 256> monitor_cmd_table;

// The meter's identity as the discovery reply carries it.
struct monitor_identity {
    char serial[16];   // serial number text, not terminated when all 16 bytes are used
    uint8_t mac[6];    // MAC address of the factory data
    char version[15];  // program version text, zero-filled
    char model[16];    // model reference text
    uint8_t factory_mode;
};

// The supervisor's flags and services the handlers reach; a null member leaves its command without
// a handler. Flags are plain ints that main reads; each is raised under the GUI mutex with a signal.
struct monitor_hooks {
    int* stop_flag;        // the monitor stop flag, also main's remote-quit request (CMD_QUIT)
    int* restart_request;  // CMD_RESETSW
    int* update_request;   // CMD_UPDATE: main stops and runs the software update
    void (*store_last_channel)(config_record* record);  // CMD_SETZONE: the plans and channel in use
    int* power_off_request;  // CMD_POWEROFF: main stops the threads and switches the unit off
    // Non-zero while the meter is on its way off: CMD_QUIT, CMD_RESETSW, CMD_UPDATE and CMD_SETZONE
    // are then refused.
    const int* power_off_pending;
    int* remote_mode;                   // CMD_SETREMOTE
    void (*rtc_write)();                // CMD_SETTIME: the RTC written from the system clock
    int (*fpga_version)();              // CMD_GETVERSION kind 1: the FPGA version byte, -1 unknown
    const char* (*power_fw_version)();  // CMD_GETVERSION kind 2: the power microcontroller text
    // The identity of the discovery reply; null: the factory data and the program version
    // (monitor_identity_from_factory).
    void (*identity)(monitor_identity* out);
    // The settings applier and the reloads of the plan and profile folders, called with the GUI
    // mutex held by the handler (CMD_SETFRE, CMD_SETBAND, CMD_SETLNB, CMD_RELOADFILES).
    void (*apply_settings)();
    void (*plans_reload)();
    void (*profiles_reload)();
    // The datalog of the focused screen under a name (CMD_SAVELOG); takes the GUI mutex itself. 1
    // saved, 0 when the focused screen saves none, another value when it could not be written.
    int (*save_log)(const char* name, int append);
};

// Attaches the hooks (copied); start-up calls it before monitor_start. Without it the monitor keeps
// its own stop flag and the other commands stay without a handler.
void monitor_set_hooks(const monitor_hooks& hooks);

// Keeps the shared measurement record and the GUI mutex and condition for the handlers and starts
// the qv7_monitor thread (which starts qv7_monitor_udp); the thread handle. Start-up (GUI thread).
pthread_t monitor_start(channel_record* channel, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond);
// Stops and joins both threads and closes their sockets. Thread stop (GUI thread).
void qv7_monitor_stop();
// 1 once the TCP server listens and the UDP service is open (tests and start-up diagnostics).
int monitor_ready();

// Looks the request up and answers it on the current client (monitor_answer, the reply sent, then
// monitor_run_after_reply): 0, or -1 when the reply could not be sent whole within the frame limit
// (the client is to be dropped). qv7_monitor thread.
int monitor_dispatch(const monitor_request* request);
// Runs the handler of a request and builds the reply payload into reply (MONITOR_REPLY_SIZE bytes):
// its length, or 0 when the request gets no reply. An action the handler leaves for after the reply
// (monitor_after_reply) stays pending. qv7_monitor thread (and the fuzz target, in process).
int monitor_answer(const monitor_request* request, uint8_t* reply);
// Runs the action left pending by the last handler, if any. qv7_monitor thread.
void monitor_run_after_reply();
// Whether a discovery query payload asks for this meter: an empty one asks for every meter, '@' and
// the 6-byte MAC or 'A' and the 16-byte serial for one. Any thread.
bool discovery_query_matches(const uint8_t* payload, int length, const monitor_identity& identity);
// Builds the 58-byte discovery reply frame from an identity. Any thread.
void discovery_reply_build(const monitor_identity& identity, uint8_t out[58]);

// ---- for the handlers (qv7_monitor thread) ------------------------------------------------------

const monitor_hooks& monitor_hooks_get();
// The monitor stop flag: the registered one, or the monitor's own.
int* monitor_stop_flag();
channel_record* monitor_channel();
// The link a client's connection came in on, judged by the interface that brought it (never by
// the addresses, which a peer chooses): the meter's own loopback, its USB network link, another
// interface (the Ethernet), or none reported.
enum class monitor_link { unknown, loopback, usb, other };
// The link of a network interface's name.
monitor_link monitor_link_of(const char* interface);
// The link of the client being served, and the name of its interface ("" when none was reported).
monitor_link monitor_client_link();
const char* monitor_client_interface();
// True when the client being served has the meter in hand: its connection came in on the meter's
// own loopback or on its USB link. The remote command line and the switch into service mode take
// only such clients.
bool monitor_client_at_meter();
// Prints why a command that needs the meter in hand was refused to the client being served.
void monitor_print_not_at_meter(const char* command);
// True while the meter is in service mode (its flag, or the marker file of the mode).
bool monitor_service_mode_on();
// True when the client being served may rewrite the meter's identity in the factory data (serial
// numbers, board identifiers, MAC, model reference): a client with the meter in hand, or any
// client while the meter is in service mode, which only such a client or the factory switches on.
bool monitor_client_may_write_factory_data();
// Prints why a write of the factory data was refused to the client being served.
void monitor_print_factory_data_refused(const char* command);
// Locks the GUI mutex / signals the GUI condition (when asked) and unlocks it.
void monitor_gui_lock();
void monitor_gui_unlock(bool signal);
// Raises a flag to value under the GUI mutex and signals the GUI condition.
void monitor_raise_flag(int* flag, int value);
// True (after a console line saying why) when the meter is on its way off, so that a request that
// would restart the program, change the zone or end it otherwise is to be refused.
bool monitor_refused_while_powering_off(const char* command);
// Runs an action once the reply to the current request has been sent (exit requests, so that the
// client gets its acknowledgement before main stops the service).
void monitor_after_reply(void (*action)());
