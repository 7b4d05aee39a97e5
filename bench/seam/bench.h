// bench: the PC side of the platform seam, as seen by device models and tests.
//
// The bench root stands for the device's file system; device models stand for the board's chips
// behind their device files; the logs under ROOT/var/log/bench record what the bench stood in for.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A model behind a device file (an I2C bus, the FPGA, the RTC, ...): one instance per device path,
// shared by every descriptor opened on it. Handlers run on the caller's thread; a model that can be
// reached from several threads guards its own state.
class bench_device {
  public:
    virtual ~bench_device() = default;
    // The descriptor handed out for an open; by default one on /dev/null. A model that the code
    // polls returns one end of a pipe or socket pair that it feeds.
    virtual int open_fd(int flags);
    virtual int ioctl(int fd, unsigned long request, void* arg);
    virtual ssize_t read(int fd, void* buf, size_t count);
    virtual ssize_t write(int fd, const void* buf, size_t count);
    // Maps length bytes of the device at offset (plat_mmap); MAP_FAILED (errno set) by default.
    virtual void* mmap(int fd, size_t length, off_t offset);
    // Undoes a mapping this model made.
    virtual void munmap(void* address, size_t length) {
        (void)address;
        (void)length;
    }
    // The descriptor is being closed (after this call the seam closes it).
    virtual void closed(int fd) { (void)fd; }
    // Back to the power-on state.
    virtual void reset() {}
};

// Sets the bench root of this process (tests; programs take it from QV7_ROOT). The directory must
// exist. Attaches the board's models anew.
int bench_set_root(const std::string& root);

// Appends one line (a newline is added) to ROOT/var/log/bench/NAME; whole lines, safe across
// threads and processes. A log that would pass its cap is first renamed NAME.1 (replacing the one
// before) and begun anew.
void bench_log(const std::string& name, const std::string& line);
// The cap of every log, in bytes: kBenchLogCapBytes unless a test sets another (0: the default).
constexpr off_t kBenchLogCapBytes = 4 << 20;
void bench_log_set_cap(off_t bytes);

// Device models: the model behind a device path, replacing any earlier one.
void bench_device_register(const std::string& device_path, std::shared_ptr<bench_device> device);
void bench_device_unregister(const std::string& device_path);
std::shared_ptr<bench_device> bench_device_find(const std::string& device_path);

template <typename T>
std::shared_ptr<T> bench_device_get(const std::string& device_path) {
    return std::dynamic_pointer_cast<T>(bench_device_find(device_path));
}

// A board part: registers its models when a root is attached. Model files declare one with
// BENCH_BOARD_PART(name) { ... register ... }.
using bench_board_part_fn = void (*)();
int bench_board_part_add(const char* name, bench_board_part_fn fn);
#define BENCH_BOARD_PART(name)                                      \
    static void bench_board_part_##name();                          \
    [[maybe_unused]] static const int bench_board_part_reg_##name = \
        bench_board_part_add(#name, &bench_board_part_##name);      \
    static void bench_board_part_##name()

// The test clock: when on, sleeps advance the clock at once instead of waiting, so that timers of
// minutes cost nothing. Programs turn it on with QV7_TEST_CLOCK=1. With only_this_thread, only the
// calling thread's sleeps (and bench_clock_advance_us) move the clock; a sleep of any other thread
// ends when the clock reaches its end, or at the latest after its real duration, so that a whole
// program with many sleeping threads keeps one consistent time.
void bench_clock_set_virtual(bool on, bool only_this_thread = false);
bool bench_clock_is_virtual();
// Moves the test clock on (monotonic and wall alike); the skipping clock skips that far.
void bench_clock_advance_us(uint64_t us);
// The test clock of a whole program (programs: QV7_TEST_CLOCK=skip): the real clock plus the time
// it skipped, which it does whenever every thread of the program waits and some wait on the clock
// (plat_nanosleep, plat_cond_wait_ms, plat_cond_timedwait_ms): to the end of the first such wait.
// No thread's time runs slower than real, and what the program computes costs real time. The
// control request "clock" answers "skipped US"; "clock skip MS" skips ahead at once.
void bench_clock_set_skipping(bool on);
bool bench_clock_is_skipping();
uint64_t bench_clock_skipped_us();

// Crash points: from now on the process is killed (SIGKILL) at its n-th change of a file (an open
// for writing, a write, a rename, an unlink, a mkdir or rmdir, a chmod, a mount, a command run)
// before the change happens; a write that is due first writes half of its bytes, as a power loss
// in the middle of it would. Logged in crash.log; 0 disarms. Programs arm it with
// QV7_BENCH_CRASH_AT=N, a running QV7 with the control request "crash N".
void bench_crash_after(long changes);

// The host programs that commands may use on paths under the root.
const std::vector<std::string>& bench_host_tools();

// ---- a build for another processor ---------------------------------------------------------------
//
// A build for the board's processor runs here under a user-mode emulator, named by QV7_EMULATOR
// (the tests' environment says it). A program started from inside the emulator goes to the host's
// kernel, which cannot run a program of that processor: the build's own programs are started
// through the emulator instead, which keeps argv[0] and passes the environment on as it is.

// The emulator this process runs under; "" when it runs on its own processor.
const std::string& bench_emulator();
// What to execute for a program started by path with argv: the program itself, or, for a program
// of this build's processor under an emulator, the emulator with "-0", argv[0], the path and the
// rest of argv.
struct bench_launch {
    std::string path;
    std::vector<std::string> argv;
};
bench_launch bench_launch_of(const std::string& path, const std::vector<std::string>& argv);
// The start of a shell command line that runs the program at path, quoted for the shell: the path,
// or the emulator and the path.
std::string bench_launch_command(const std::string& path);

// ---- control channel ------------------------------------------------------------------------------
//
// While QV7 runs on the bench, qv7-bench acts on its world through the Unix socket
// ROOT/var/run/bench.sock: one request line "NAME ARGS..." a connection, answered by one line that
// begins with "ok" or "error". Handlers register by name and run on the control thread.

// A handler: the words after the name; fills *reply (without the leading "ok"/"error") and returns 0
// for ok, anything else for error.
using bench_control_fn = int (*)(const std::vector<std::string>& args, std::string* reply);

int bench_control_add(const char* name, bench_control_fn fn);
#define BENCH_CONTROL(name)                                                                    \
    static int bench_control_##name(const std::vector<std::string>& args, std::string* reply); \
    [[maybe_unused]] static const int bench_control_reg_##name =                               \
        bench_control_add(#name, &bench_control_##name);                                       \
    static int bench_control_##name(const std::vector<std::string>& args, std::string* reply)

// Starts serving the control socket of the current root (QV7 does so from plat_init) and notes the
// serving process in ROOT/var/run/bench.pid (bench/netns-run --join ROOT enters its namespaces).
// 0 or -1.
int bench_control_serve();
// Stops serving and removes the socket and the process note.
void bench_control_stop();
// What "ping" asks before it answers that the program is up: while it gives false, "ping" answers
// that the program is still starting (an error). Without one, "ping" answers at once.
void bench_control_set_ready(bool (*ready)());
// Runs one request line in this process, as a connection would; the reply line.
std::string bench_control_dispatch(const std::string& line);

// ---- sound cards ------------------------------------------------------------------------------------

// A capture device of the bench (the video grabber's sound card): fills up to count frames of
// interleaved stereo S16 at 44.1 kHz and returns how many, or -1 while the card is absent. Called
// with a null buffer and 0 to ask whether it is there.
using bench_capture_source = std::function<long(int16_t* frames, size_t count)>;
// Registers the source behind a capture device name ("plughw:1,0"); nullptr removes it.
void bench_audio_set_capture(const std::string& device, bench_capture_source source);

// ---- display ------------------------------------------------------------------------------------

// Runs fn on the GUI thread when the program has opened its display (plat_display_opened). The
// program's bench-only code registers it from a static initialiser with BENCH_DISPLAY_HOOK(name).
using bench_display_hook_fn = void (*)();
int bench_display_hook_add(bench_display_hook_fn fn);
#define BENCH_DISPLAY_HOOK(name)                                      \
    static void bench_display_hook_##name();                          \
    [[maybe_unused]] static const int bench_display_hook_reg_##name = \
        bench_display_hook_add(&bench_display_hook_##name);           \
    static void bench_display_hook_##name()

// Holds the display library open for a control request that uses it from its own thread (key
// events pushed, the screen read or shot): the program's close of the display (plat_display_closing)
// waits until every holder has gone, and from then on none is given one until it opens again.
class bench_display_use {
  public:
    bench_display_use();
    ~bench_display_use();
    bench_display_use(const bench_display_use&) = delete;
    bench_display_use& operator=(const bench_display_use&) = delete;
    // Whether the display may be used: it was open when this was made.
    bool held() const { return held_; }
    // True once the program has begun to close the display: a holder that waits for the program
    // (a key to be taken) gives up and lets it go.
    static bool closing();

  private:
    bool held_ = false;
};

// What puts the screen in the window (plat_display_present, plat_display_refresh); set by a display
// hook on the GUI thread, before anything is drawn. present: true when it showed the screen.
struct bench_display_presenter {
    bool (*present)() = nullptr;
    void (*refresh)() = nullptr;
};
void bench_display_set_presenter(const bench_display_presenter& presenter);

// ---- power ------------------------------------------------------------------------------------------

// Exit status of a program whose unit was switched off.
constexpr int kBenchPowerOffStatus = 80;

// The unit's power is cut (the power microcontroller obeyed its switch-off): logs "off REASON" in
// power.log and ends the process at once with kBenchPowerOffStatus, as the board would. A test
// catches it instead with bench_set_power_cut_handler.
void bench_power_cut(const char* reason);
using bench_power_cut_fn = void (*)(const char* reason);
// nullptr restores the default (end the process).
void bench_set_power_cut_handler(bench_power_cut_fn fn);
