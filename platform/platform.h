// platform: the one seam between the meter's code and the board it runs on.
//
// Every absolute path the code names is a device path ("/etc/QV7/config", "/dev/i2c-1"). On the
// device the seam is the plain Linux call; on the bench (the default build) it maps the path under
// the bench root, reaches the device models for device files, keeps the mount table under the root,
// runs the device's own programs as stubs and can run a clock that tests control.
//
// All functions may be called from any thread unless said otherwise.
#pragma once

#include <pthread.h>
#include <sys/time.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// ---- start-up --------------------------------------------------------------------------------

// First call of every program, from main. Bench: takes the root from QV7_ROOT and refuses (message
// on stderr, -1) when it is missing or not a directory. Device: nothing to do. 0 on success.
int plat_init(const char* program);

// The value the bench gives a setting that the device fixes (QV7_REMOTE_PORT, QV7_DISCOVERY_ADDR),
// from the environment variable of that name, so that tests run side by side; null when it is not
// set, and always on the device.
const char* plat_override(const char* name);

// Whether the FFT's plans may be measured here at run time, when the build carries no measurement
// of them: the timings then are this processor's own. Device: true (the board measures its plans
// once and keeps them). Bench: false (the bench's builds measure theirs when they are made, and a
// build for the board runs on the bench under an emulator, whose timings would choose the plans
// that emulate fastest).
bool plat_fft_measures_plans();

// ---- paths -----------------------------------------------------------------------------------

// The real path of a device path: identity on the device, under the bench root on the bench.
// Relative paths are returned unchanged.
std::string plat_path(const std::string& device_path);

// The bench root ("" on the device).
const std::string& plat_root();

// The device path of a path given on a command line, for the programs that take device paths.
// Bench: a path under the bench root (the real paths of the commands QV7 runs) is taken back to
// its device path, any other is one already. Device: the path.
std::string plat_device_path(const std::string& argument);
// What a message about a device path that was not found adds to it: where it was looked for.
// Bench: " (looked for under the bench root ROOT)". Device: "".
std::string plat_root_note();

// ---- files and device files (device paths) ---------------------------------------------------

// open(2) of a device path. Bench: a device file with a model reaches the model; a write open of a
// path on a file system mounted read-only fails with EROFS, as on the device.
int plat_open(const std::string& device_path, int flags, mode_t mode = 0);
int plat_ioctl(int fd, unsigned long request, void* arg);
ssize_t plat_read(int fd, void* buf, size_t count);
ssize_t plat_write(int fd, const void* buf, size_t count);
int plat_close(int fd);

// mmap(2) of a device file shared read-write at a byte offset (the physical address of a buffer of
// the image processing unit); MAP_FAILED on failure. Bench: the model behind the descriptor maps
// its own memory. plat_munmap undoes it.
void* plat_mmap(int fd, size_t length, off_t offset);
int plat_munmap(void* address, size_t length);

// fopen(3) of a device path, with the same read-only check as plat_open.
FILE* plat_fopen(const std::string& device_path, const char* mode);

// Path operations on device paths, with the read-only check for those that change the tree.
int plat_stat(const std::string& device_path, struct stat* st);
int plat_lstat(const std::string& device_path, struct stat* st);
int plat_mkdir(const std::string& device_path, mode_t mode);
int plat_rmdir(const std::string& device_path);
int plat_unlink(const std::string& device_path);
int plat_rename(const std::string& from_device_path, const std::string& to_device_path);
// rename(2) that fails with EEXIST instead of replacing an existing destination.
int plat_rename_noreplace(const std::string& from_device_path, const std::string& to_device_path);
int plat_chmod(const std::string& device_path, mode_t mode);

// 0 when a file under this device path may be changed now, else -1 with errno EROFS.
int plat_check_writable(const std::string& device_path);

// A descriptor for the interface and route control calls (SIOCGIFFLAGS, SIOCADDRT, ...; closed
// with plat_close). Device: a datagram socket. Bench: the model of the board's network interfaces
// behind /dev/bench-net, never the host's.
int plat_net_control_socket();

// ---- mounts ----------------------------------------------------------------------------------

// mount(2) and umount(2). Bench: never the real call; the table is ROOT/proc/mounts and every call
// is logged in ROOT/var/log/bench/mounts.log.
int plat_mount(const char* source, const char* target, const char* fstype, unsigned long flags,
               const char* data);
int plat_umount(const char* target);

// The mount table that is_mounted() reads ("/proc/mounts" mapped).
std::string plat_mount_table_path();

// ---- commands --------------------------------------------------------------------------------

// Runs a program with an argument vector, no shell. Paths in the arguments are real paths (from
// plat_path). Waits for it; stdout goes to *output when given (up to output_limit bytes, the rest
// read and dropped), else to the console. Returns the exit status (0..255), 128 + the signal when
// it was killed, or -1 when it could not be run (errno set). Bench: the device's own programs are
// the stubs under the root, the host's common tools work on paths under the root, and a command that
// names a path outside the root is refused (-1, EACCES) and logged as refused.
int plat_run(const std::vector<std::string>& argv, std::string* output = nullptr,
             size_t output_limit = 65536);

// Starts a program in the background (no shell) with the root folder ("/" mapped: the bench root
// on the bench) as its working directory; its pid, or -1. The caller reaps it.
pid_t plat_spawn(const std::vector<std::string>& argv);
// Starts program (a real path) in the background with exactly this argument vector (argv[0] is the
// name the program sees) and this environment ("NAME=value" entries; empty: none), the root folder
// as its working directory, no shell. The child exits with status 1 when the program cannot be
// started. Its pid, or -1. The caller reaps it.
pid_t plat_spawn_exec(const std::string& program, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment);
// Replaces the program with a new start of itself (no shell): the same program file, these
// arguments and the same environment. Returns only when that failed (-1, errno set). Bench: a build
// that runs under an emulator starts again under it (bench_launch_of).
int plat_exec_self(char** argv);

// ---- time ------------------------------------------------------------------------------------

// Monotonic time in microseconds (for intervals; never jumps when the wall clock is set).
uint64_t plat_monotonic_us();
// Wall clock (for time stamps).
void plat_wall_time(struct timeval* tv);
// Sets the wall clock: 0, or -1 with EINVAL for a time the clock cannot hold (before 1970, or past
// what settimeofday(2) takes). Bench: only the program's own offset; the host clock is never touched.
int plat_set_wall_time(const struct timeval* tv);
// nanosleep(2). Bench with the test clock: advances the clock and returns at once; with the test
// clock of a whole program: a wait of that clock, which skips ahead while the program waits.
int plat_nanosleep(const struct timespec* req, struct timespec* rem);
// The real time (CLOCK_REALTIME) us microseconds from now: the deadline of a timed wait of the C
// threads.
inline timespec plat_realtime_deadline_us(uint64_t us) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += static_cast<time_t>(us / 1000000u);
    ts.tv_nsec += static_cast<long>(us % 1000000u) * 1000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}
// Waits on cv (lock held) until ready() holds or ms of the platform's clock have passed; whether
// ready() held. Bench with the test clock of a whole program: the clock may skip ahead while the
// program waits, and the wait ends when it passes the end.
bool plat_cond_wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
                       const std::function<bool()>& ready);
// pthread_cond_timedwait(3) for ms of the platform's clock (its mutex held): returns when signalled
// (or woken spuriously) or when the time has passed.
void plat_cond_timedwait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned ms);
// times(2) in clock ticks, and the tick rate.
clock_t plat_times();
long plat_ticks_per_second();
// Seconds since the system started, or -1.
long plat_uptime();

// ---- display -----------------------------------------------------------------------------------

// Prepares the display library before it opens the screen. Device: nothing (the framebuffer).
// Bench: without a display (no DISPLAY or WAYLAND_DISPLAY) the library's dummy driver, headless.
void plat_display_prepare();
// The display library has opened the screen. Device: nothing. Bench: runs the display hooks that
// the program's bench-only code registered (bench_display_hook_add): the quit on a signal, the
// window's close button or a lost display connection.
void plat_display_opened();
// The display library is about to close (GUI thread, before it quits). Device: nothing. Bench:
// waits until no control request of the bench uses the display from its own thread, and gives it to
// none from then on, until the display opens again.
void plat_display_closing();
// Shows the drawn screen; GUI thread, under the GUI mutex. False when the caller is to flip the
// screen itself. Device: false (the framebuffer shows the screen, and the display hardware
// composes the video overlay under it on its own). Bench: with a window, the panel as the board
// shows it (the screen composed over the bench's video plane with the colour key and the global
// alpha) is put in the window; true.
bool plat_display_present();
// Shows the last screen again when the planes under it changed since it was shown (a new video
// picture); GUI thread, under the GUI mutex, on a pass that drew nothing. Device: nothing.
void plat_display_refresh();

// ---- audio -------------------------------------------------------------------------------------
//
// PCM playback and capture of interleaved signed 16-bit little-endian stereo frames at 44100 Hz,
// and the playback mixer. Device: ALSA (the PCM device by name, the simple mixer element by name on
// the "default" card). Bench: sound cards run by the clock (the test clock too) as the device's,
// with a buffer of 100 ms: a write returns once its frames fit into the buffer, which plays from
// the moment two periods of 512 frames are in, and a read once the capture clock has brought its
// frames. The sink appends what it plays to ROOT/var/log/bench/audio.raw (what is still in the
// buffer at the close is dropped) and logs one line a write, and each underrun, in audio.log;
// opening fails while ROOT/var/lib/bench/audio-fail exists. The bench's capture device
// "plughw:1,0" is the video grabber's sound: a tone while the grabber model is plugged in.

constexpr unsigned kPcmRate = 44100;
constexpr unsigned kPcmChannels = 2;

struct plat_pcm;
// Opens a playback device ("default"); nullptr (errno set) when it cannot be opened.
plat_pcm* plat_pcm_open(const char* device);
// Opens a capture device ("plughw:1,0"); nullptr (errno set) when it cannot be opened.
plat_pcm* plat_pcm_open_capture(const char* device);
// Plays frame_count frames (kPcmChannels samples each); the frames played, or -1 (errno set) when
// the device failed and could not be recovered. After an underrun it waits 50 ms and recovers.
long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count);
// Captures up to frame_count frames, waiting at most timeout_ms for the device: the frames read,
// 0 when none came in time, -1 (errno set) on a failure.
long plat_pcm_read(plat_pcm* pcm, int16_t* frames, size_t frame_count, int timeout_ms);
void plat_pcm_close(plat_pcm* pcm);
// Sets every channel of a playback mixer element ("PCM") to a percentage 0..100; 0 or -1.
int plat_mixer_set_percent(const char* element, int percent);
