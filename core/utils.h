// utils: file, mount, time, descriptor, string and command helpers that every program links.
//
// Paths are device paths ("/media/data/logs/x"); the platform seam maps them. Results follow the
// system's convention: a count or 1 for success, 0 for "not found", negative for errors. No helper
// aborts; errno is left to the caller. Unless said otherwise any thread may call them.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <ctime>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- files and directories ----------------------------------------------------------------------

// Creates or truncates the file (mode 0700) and writes the buffer in one write; bytes written or -1.
int file_write(const char* path, const void* buffer, size_t length);
// Reads up to length bytes in one read; bytes read or -1.
int file_read(const char* path, void* buffer, size_t length);
// One read at a byte offset; bytes read or -1.
int file_read_at(const char* path, void* buffer, size_t length, off_t offset);
// One write at a byte offset of an existing file, then fsync; bytes written or -1.
int file_write_at(const char* path, const void* buffer, size_t length, off_t offset);
// Copies source to a new destination (fails when it exists) and flushes it; 0 or -1 with errno kept.
int file_copy(const char* destination, const char* source);
// Reads a whole regular file into bytes: 1; 0 when it cannot be opened or is no regular file (a FIFO,
// a device or a folder named like a record file is refused without blocking on it); -1 when a read
// failed.
int file_read_regular(const char* path, std::vector<uint8_t>& bytes);
bool file_exist(const char* path);
// Size in bytes (files over 2 GiB too), or -1.
int64_t file_size(const char* path);
bool file_stat(const char* path, struct stat* st);
// The names in a directory, "." and ".." left out, in the order the directory gives them: 1; 0
// when it cannot be opened; -1 when the listing breaks off, with readdir's errno kept and the
// names before the break in names.
int dir_names(const char* directory, std::vector<std::string>& names);
// Deletes the regular files (and links) of a directory; with recurse 1 also its subdirectories,
// never following links. The number of regular files deleted in this directory; 0 when it cannot be
// opened.
int dir_remove_files(const char* directory, int recurse);
// dir_remove_files with recursion, then rmdir of the directory; the rmdir result.
int dir_remove(const char* directory);
// Walks a tree itself (no patterns, links never followed): true when everything in it is a
// regular file or a folder; else false with the first other entry (a link, a FIFO, a device, a
// socket) in *offender.
bool tree_is_plain(const char* directory, std::string* offender);
// Copies the regular files and folders of a tree into a new folder (made with mode 0755), each
// file flushed; false (with the entry that failed in *failed) when a copy failed or the tree holds
// anything else.
bool tree_copy(const char* source, const char* destination, std::string* failed);

// ---- mounts ---------------------------------------------------------------------------------------

// 1 when the mount table has an entry on this mount point, else 0.
int is_mounted(const char* mount_point);
// Read-write access to the data partition (/media/data): mounts it when it is not mounted, else
// remounts it read-write. Nested uses from several threads are counted: the partition goes back to
// read-only when the last user calls mount_datafs_ro. The mount call's result (0 or -1).
int mount_datafs_rw();
int mount_datafs_ro();
// The same for the root file system.
int mount_rootfs_rw();
int mount_rootfs_ro();
// The boot partition (/media/boot): mount or remount read-write; unmount.
int mount_bootfs_rw();
int umount_bootfs();

// ---- time -------------------------------------------------------------------------------------------

// Sleeps that long, going on after an interruption.
void sleep_ms(unsigned int ms);
// The platform's monotonic clock in milliseconds (the test clock on the bench when it runs).
uint64_t monotonic_ms();
// The real-time-clock deadline ms from now, for timed joins, locks and condition waits (which
// the threads library measures on CLOCK_REALTIME).
timespec realtime_deadline_in(unsigned ms);
// Stores the millisecond clock (unsigned 32-bit, wraps) and returns its seconds. The clock is
// monotonic: setting the date does not disturb intervals.
time_t time_ms_get(uint32_t* ms);
// Milliseconds since a value of time_ms_get (modulo 2^32).
uint32_t time_ms_elapsed(uint32_t start);
// Sleeps out the rest of the period since start and returns 1; 0 (after a yield) when it is over.
int time_ms_wait_period(uint32_t start, uint32_t period);
// The wall clock's local time as strftime text of the format (at most 63 bytes).
std::string wall_time_text(const char* format);
// Milliseconds since a tick value of plat_times(); from tick b to tick a.
uint32_t elapsed_ms_ticks(clock_t ticks);
uint32_t ticks_to_ms(clock_t a, clock_t b);
// Whole milliseconds since a wall-clock time, at least 1.
long elapsed_ms_tv(const struct timeval* t0);
// Seconds since the system started, or -1.
long uptime_get();
// A random value in [low, high].
int rand_range(int low, int high);

// ---- descriptors ------------------------------------------------------------------------------------

// Reads exactly count bytes, waiting up to timeout_us for each read: count when complete, count
// when it is below 1, 0 on a time-out, -1 when the wait fails or the peer closed, -2 on a read error.
int read_full_timeout(int fd, void* buffer, int count, long timeout_us);
// 1 readable, 0 not, -1 error (no wait).
int fd_readable(int fd);
// The same, waiting up to timeout_us.
int fd_wait_readable(int fd, long timeout_us);
// flag non-zero: blocking; zero: non-blocking. The fcntl result.
int fd_set_blocking(int fd, int flag);
// Sends every byte on a socket, never raising SIGPIPE: true, or false when a send fails.
bool fd_send_all(int fd, const void* data, size_t size);

// ---- strings ----------------------------------------------------------------------------------------

// Cuts trailing white space in place; a pointer to the first non-blank character.
char* trim(char* text);
// Upper-cases in place.
void char2Upper(char* text);
// Number of UTF-8 characters (bytes that are not continuation bytes).
int strlen_utf8_string(const char* text);
// Number of UTF-8 characters by lead bytes, up to the terminator or byte_length bytes.
int utf8_strlen(const char* text, size_t byte_length);
// The bytes of a text of length bytes that fit in limit bytes without splitting a UTF-8 character:
// length when it fits, else limit stepped back over the continuation bytes at the cut (the byte at
// text[limit] is read only then).
size_t utf8_fit(const char* text, size_t length, size_t limit);
// Removes in place the C1 control characters (0xC2 0x80..0x9F) that DVB texts carry.
void strip_c2_chars(char* text);
// The text with every occurrence of pattern replaced.
std::string str_replace_all(const std::string& text, const std::string& pattern,
                            const std::string& replacement);
// Decimal digits of an int, 1 to 10.
int num_digits(int value);
// 10 to the power n; 1 for n below 1.
uint32_t pow10i(int n);
// A static string of n blanks (n clamped to 0..255); use it at once.
const char* pad_spaces(int n);
// Prints a buffer as offset, hex cells and printable characters.
void hex_dump(const void* buffer, size_t length);
// Prints six bytes as aa:bb:cc:dd:ee:ff.
void print_mac(const uint8_t* mac);

// ---- commands ---------------------------------------------------------------------------------------

// Runs a command line without a shell: words split at blanks, "..." and '...' quoting, unquoted
// * and ? expanded, output redirections to /dev/null honoured; pipes, lists and substitutions are
// refused. Paths in it are real paths (plat_path). 1 when it exits with 0, minus the exit status
// otherwise, -1 when it could not be run or was refused.
int shell_run(const char* command_line);
// The same for an argument vector.
int shell_run_args(const std::vector<std::string>& argv);
// Runs it and reads its first line (at most size-1 bytes, newline kept) into buffer; 0, or -1 when
// nothing could be read (buffer unchanged).
int shell_read_line(const char* command_line, char* buffer, size_t size);
// Hexadecimal MD5 digest (32 characters and a terminator) of a file / of a text; 0 or -1.
int md5_of_file(const char* path, char out[33]);
int md5_of_string(const char* text, char out[33]);
// Adds files (a blank-separated list of real paths) to a zip archive; the shell_run result.
int zip_add(const char* archive, const char* files);

// Splits a command line into words as shell_run does; false (reason set) when it needs a shell.
bool command_words(const std::string& command_line, std::vector<std::string>& words, std::string& reason);
