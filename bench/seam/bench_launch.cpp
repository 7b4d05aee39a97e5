// Starting the build's own programs when the build runs under a user-mode emulator (bench.h).
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "bench/seam/bench.h"

namespace {

// The part of an ELF header that says which processor a program is for: the identification bytes
// (class, byte order) and the machine.
struct machine_mark {
    bool elf = false;
    unsigned char ident_class = 0, ident_data = 0;
    uint16_t machine = 0;
    bool operator==(const machine_mark&) const = default;
};

machine_mark machine_of(const std::string& path) {
    machine_mark mark;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return mark;
    // e_machine follows e_ident and e_type in both ELF classes.
    unsigned char header[EI_NIDENT + 4] = {};
    const bool whole = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    if (!whole || memcmp(header, ELFMAG, SELFMAG) != 0) return mark;
    mark.elf = true;
    mark.ident_class = header[EI_CLASS];
    mark.ident_data = header[EI_DATA];
    const unsigned char* machine = header + EI_NIDENT + 2;
    mark.machine = mark.ident_data == ELFDATA2MSB ? static_cast<uint16_t>(machine[0] << 8 | machine[1])
                                                  : static_cast<uint16_t>(machine[1] << 8 | machine[0]);
    return mark;
}

// True for a program of the processor this program was built for (which the emulator stands in
// for); scripts and the host's own programs run as they are.
bool for_this_processor(const std::string& path) {
    static const machine_mark self = machine_of("/proc/self/exe");
    const machine_mark other = machine_of(path);
    return self.elf && other == self;
}

// Single quotes for the shell: every character stays itself.
std::string shell_quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

const std::string& bench_emulator() {
    static const std::string emulator = [] {
        const char* named = getenv("QV7_EMULATOR");
        return std::string(named ? named : "");
    }();
    return emulator;
}

bench_launch bench_launch_of(const std::string& path, const std::vector<std::string>& argv) {
    if (bench_emulator().empty() || !for_this_processor(path)) return {path, argv};
    // The emulator keeps the environment as it is given; -0 keeps argv[0].
    bench_launch launch{bench_emulator(), {bench_emulator(), "-0", argv.empty() ? path : argv[0], path}};
    if (!argv.empty()) launch.argv.insert(launch.argv.end(), argv.begin() + 1, argv.end());
    return launch;
}

std::string bench_launch_command(const std::string& path) {
    if (bench_emulator().empty() || !for_this_processor(path)) return shell_quoted(path);
    return shell_quoted(bench_emulator()) + " " + shell_quoted(path);
}
