// bench root: made from data/ and bench/root/ of the source tree.
#include "bench/root_init.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFolders = {
    "etc/QV7",
    "etc/default",
    "etc/init.d",
    "media/data",
    "media/boot",
    "usr/share/plans/user",
    "usr/share/plans/Zonas",
    "usr/share/plans/repos",
    "usr/share/profiles/user",
    "usr/share/scr",
    "usr/share/calibration",
    "usr/share/icons",
    "usr/share/fonts",
    "usr/bin",
    "usr/sbin",
    "usr/local/bin",
    "sbin",
    "bin",
    "dev",
    "sys/class/gpio",
    "sys/class/graphics/fb0",
    "proc",
    "tmp",
    "var/lib/bench/exit",
    "var/log/bench",
    "var/www",
    "sys/class/backlight/backlight.22",
    "sys/devices/virtual/thermal/thermal_zone0",
};

// What the device has mounted before QV7 starts: the root read-only, the kernel's own file systems.
const char* const kInitialMounts =
    "/dev/root / ext4 ro 0 0\n"
    "proc /proc proc rw 0 0\n"
    "sysfs /sys sysfs rw 0 0\n"
    "devtmpfs /dev devtmpfs rw 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n";

const char* const kHostMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The data/ folders that ship under /usr/share on the device.
const std::vector<std::string> kSharedData = {"plans", "profiles", "scr", "calibration", "icons"};

// A stub of one of the device's own programs: logs its arguments, exits with the status a test
// scripted in var/lib/bench/exit/NAME (0 by default). A program started with an empty environment
// (the VNC server) has no QV7_ROOT: it runs in the root folder, so the root is ".".
std::string stub_script(const std::string& name) {
    return "#!/bin/sh\n"
           "# bench stub of the device program " +
           name +
           "\n"
           "root=\"${QV7_ROOT:-.}\"\n"
           "echo \"" +
           name +
           " $*\" >> \"$root/var/log/bench/stubs.log\"\n"
           "status_file=\"$root/var/lib/bench/exit/" +
           name +
           "\"\n"
           "if [ -f \"$status_file\" ]; then exit \"$(cat \"$status_file\")\"; fi\n"
           "exit 0\n";
}

bool write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string source_dir() {
    const char* env = getenv("QV7_SOURCE_DIR");
    return env && *env ? env : QV7_SOURCE_DIR;
}

}  // namespace

std::string bench_update_public_key_path() {
    return source_dir() + "/bench/keys/update_public.pem";
}

int bench_root_init(const std::string& dir, std::string* error) {
    std::error_code ec;
    auto fail = [&](const std::string& what) {
        if (error) *error = what + (ec ? ": " + ec.message() : "");
        return -1;
    };
    fs::path root(dir);
    if (root.empty() || fs::weakly_canonical(root, ec) == "/")
        return fail("refusing to use / as a bench root");
    for (const auto& folder : kFolders) {
        fs::create_directories(root / folder, ec);
        if (ec) return fail("cannot make " + (root / folder).string());
    }
    for (const char* image : {"dev/mtdblock2", "dev/mtdblock3"}) {
        if (!write_text(root / image, std::string(static_cast<size_t>(kBenchFlashImageSize), '\xFF')))
            return fail(std::string("cannot write ") + image);
    }
    if (!write_text(root / "proc/mounts", kInitialMounts)) return fail("cannot write proc/mounts");
    if (!write_text(root / "proc/boot", "")) return fail("cannot write proc/boot");
    // The panel: a 240x400 framebuffer that shows the 400x240 picture rotated.
    if (!write_text(root / "sys/class/graphics/fb0/virtual_size", "240,400\n"))
        return fail("cannot write the framebuffer size");
    // The display font, from Debian's fonts-dejavu-core, under the name the device uses.
    fs::copy_file(kHostMonoFont, root / "usr/share/fonts/DejaVuSansMono-Roman.ttf",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(std::string("cannot copy the font ") + kHostMonoFont);
    // The panel starts lit; the processor at 45 degrees.
    if (!write_text(root / "sys/class/backlight/backlight.22/brightness", "0\n") ||
        !write_text(root / "sys/devices/virtual/thermal/thermal_zone0/temp", "45000\n"))
        return fail("cannot write the sysfs files");

    const std::vector<std::string> stubs = {"/usr/bin/fix_vt",
                                            "/usr/bin/fsck.fat",
                                            "/etc/init.d/save-rtc.sh",
                                            "/etc/init.d/usb-rndis.sh",
                                            "/sbin/modprobe",
                                            "/sbin/rmmod",
                                            "/usr/sbin/chpasswd",
                                            "/usr/sbin/flash_erase",
                                            "/usr/local/bin/fb-vncserver",
                                            "/sbin/dhcpcd",
                                            "/bin/fuser"};
    for (const auto& stub : stubs) {
        fs::path path = root / stub.substr(1);
        if (!write_text(path, stub_script(path.filename().string())))
            return fail("cannot write stub " + stub);
        fs::permissions(path,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
    }

    // The update key setting: firmware packages signed with the bench's private key install here.
    fs::copy_file(bench_update_public_key_path(), root / "etc/QV7/update_key.pem",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot copy the bench's update key " + bench_update_public_key_path());

    fs::path source(source_dir());
    for (const auto& name : kSharedData) {
        fs::path from = source / "data" / name;
        if (fs::is_directory(from)) {
            fs::copy(from, root / "usr/share" / name,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("cannot copy data/" + name);
        }
    }
    // The battery's calibration curves lie directly under /usr/share on the device.
    fs::path curves = source / "data/battery";
    if (fs::is_directory(curves)) {
        for (const auto& file : fs::directory_iterator(curves, ec)) {
            fs::copy_file(file.path(), root / "usr/share" / file.path().filename(),
                          fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("cannot copy data/battery/" + file.path().filename().string());
        }
    }
    fs::path overlay = source / "bench/root";
    if (fs::is_directory(overlay)) {
        fs::copy(overlay, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("cannot copy bench/root");
    }
    return 0;
}
