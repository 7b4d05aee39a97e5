// recordcopy: copies one stored record file (a channel plan, a quality profile or an SCR
// multiswitch definition) under a new name. The kind is found by unpacking the file as each
// message in turn; the record is renamed inside the message and written next to the source (plans
// and profiles into the user folder).
//
// The new name becomes part of a path and of the record, so it must be a plain name: no '/', no
// leading '.', no control characters, and short enough for the record's name field. An existing
// file is never overwritten, and a write that fails or is killed leaves no partial file behind.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/mensaje.pb-c.h"

namespace {

volatile sig_atomic_t cancel = 0;

constexpr int kExitDone = 0;
constexpr int kExitInput = 1;
constexpr int kExitWrite = 255;
constexpr size_t kFileNameMax = 1023;
constexpr size_t kNewNameMax = 511;
constexpr size_t kRecordNameMax = 27;  // plan and profile name fields hold 27 bytes
constexpr size_t kScrNameMax = 31;     // the SCR name field holds 31 bytes
constexpr int kIconCharacters = 3;

void sig_handler(int signal_number) {
    cancel = 1;
    static const char kText[] = "Cancel Program\n";
    ssize_t ignored = write(STDOUT_FILENO, kText, sizeof kText - 1);
    (void)ignored;
    ::signal(signal_number, sig_handler);
}

void print_help() {
    puts("recordcopy protoFile  newname");
}

// Copies the bytes of the first num UTF-8 characters of text into out (terminated) and returns
// their number; a text of at most num characters is not copied and its byte length is returned.
size_t substring_utf8_string(int num, const char* text, char* out) {
    size_t length = strlen(text);
    if (strlen_utf8_string(text) <= num) return length;
    size_t bytes = 0;
    int characters = 0;
    while (bytes < length) {
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80 && characters++ == num) break;
        ++bytes;
    }
    memcpy(out, text, bytes);
    out[bytes] = '\0';
    return bytes;
}

// The icon text of a profile: the first three characters of the name, a-z upper-cased.
std::string icon_text(const std::string& name) {
    std::vector<char> buffer(name.size() + 1, '\0');
    std::string icon = name;
    if (substring_utf8_string(kIconCharacters, name.c_str(), buffer.data()) < name.size())
        icon = buffer.data();
    for (char& c : icon)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return icon;
}

// A new name is a plain file and record name.
bool acceptable_name(const std::string& name, size_t limit) {
    if (name.empty() || name.size() > limit || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool read_whole(const std::string& device_path, std::vector<uint8_t>& bytes) {
    std::ifstream in(plat_path(device_path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The output of one kind: where it goes, and its packed message.
struct copy_plan {
    const char* kind_label = nullptr;  // "Plan", "Profile", "SCR"
    bool into_user_folder = false;
    size_t name_limit = kRecordNameMax;
    std::vector<uint8_t> packed;
};

template <typename Message, typename SizeFn, typename PackFn>
std::vector<uint8_t> pack_message(const Message* message, SizeFn size_of, PackFn pack) {
    std::vector<uint8_t> out(size_of(message));
    pack(message, out.data());
    return out;
}

// Tries the three kinds in order; the first message that unpacks decides.
bool renamed_record(const std::vector<uint8_t>& bytes, const std::string& new_name, copy_plan& out) {
    std::string name = new_name;  // stays alive while the messages point at it
    if (QV7__Plan* plan = qv7__plan__unpack(nullptr, bytes.size(), bytes.data())) {
        char* original = plan->name;
        plan->name = name.data();
        out = {"Plan", true, kRecordNameMax, pack_message(plan, qv7__plan__get_packed_size, qv7__plan__pack)};
        plan->name = original;
        qv7__plan__free_unpacked(plan, nullptr);
        return true;
    }
    if (QV7__CheckMark* profile = qv7__check_mark__unpack(nullptr, bytes.size(), bytes.data())) {
        std::string icon = icon_text(new_name);
        std::vector<char*> names(profile->name, profile->name + profile->n_name);
        std::vector<char*> icons(profile->icon_name, profile->icon_name + profile->n_icon_name);
        for (size_t i = 0; i < profile->n_name; ++i) profile->name[i] = name.data();
        for (size_t i = 0; i < profile->n_icon_name; ++i) profile->icon_name[i] = icon.data();
        out = {"Profile", true, kRecordNameMax,
               pack_message(profile, qv7__check_mark__get_packed_size, qv7__check_mark__pack)};
        std::copy(names.begin(), names.end(), profile->name);
        std::copy(icons.begin(), icons.end(), profile->icon_name);
        qv7__check_mark__free_unpacked(profile, nullptr);
        return true;
    }
    if (QV7__SCRSwitch* scr = qv7__scrswitch__unpack(nullptr, bytes.size(), bytes.data())) {
        char* original = scr->name;
        scr->name = name.data();
        out = {"SCR", false, kScrNameMax,
               pack_message(scr, qv7__scrswitch__get_packed_size, qv7__scrswitch__pack)};
        scr->name = original;
        qv7__scrswitch__free_unpacked(scr, nullptr);
        return true;
    }
    return false;
}

// The data partition for paths on it, the root file system for everything else.
bool on_data_partition(const std::string& path) {
    return path.rfind("/media/data/", 0) == 0;
}

// Writes a new file (never over an existing one) under a private name and renames it into place
// only when it is whole: a failed or killed write leaves nothing behind to block a retry.
int write_new(const std::string& path, const std::vector<uint8_t>& packed) {
    if (file_exist(path.c_str())) {
        printf("recordcopy: Ya existe %s\n", path.c_str());
        return kExitInput;
    }
    if (file_write_atomic_new(path.c_str(), packed.data(), packed.size(), 0700) == 1) return kExitDone;
    if (errno == EEXIST) {
        printf("recordcopy: Ya existe %s\n", path.c_str());
        return kExitInput;
    }
    printf("Error al escribir %zu bytes en %s\n", packed.size(), path.c_str());
    return kExitWrite;
}

int copy_record(const std::string& typed, const std::string& new_name) {
    // The record file is a path of the meter (on the bench, under the bench root).
    const std::string file = plat_device_path(typed);
    std::vector<uint8_t> bytes;
    if (!file_exist(file.c_str()) || !read_whole(file, bytes)) {
        printf("recordcopy: No existe %s%s\n", typed.c_str(), plat_root_note().c_str());
        return kExitInput;
    }
    size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.rfind('.');
    std::string extension = dot == std::string::npos ? "" : base.substr(dot + 1);

    copy_plan plan;
    if (!renamed_record(bytes, new_name, plan)) {
        puts("ERROR");
        return kExitInput;
    }
    if (!acceptable_name(new_name, plan.name_limit)) {
        printf("recordcopy: Nombre no valido %s\n", new_name.c_str());
        return kExitInput;
    }
    if (plan.into_user_folder && folder.find("/user/") == std::string::npos) folder += "user/";
    std::string output = folder + new_name + "." + extension;
    printf("%s %s\n", plan.kind_label, output.c_str());

    bool data = on_data_partition(output);
    if ((data ? mount_datafs_rw() : mount_rootfs_rw()) != 0) {
        printf("Error al escribir %zu bytes en %s\n", plan.packed.size(), output.c_str());
        return kExitWrite;
    }
    if (plan.into_user_folder && plat_mkdir(folder, 0700) != 0 && errno != EEXIST) perror("mkdir");
    int result = write_new(output, plan.packed);
    data ? mount_datafs_ro() : mount_rootfs_ro();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return kExitWrite;
    struct sigaction action {};
    action.sa_handler = sig_handler;
    if (sigaction(SIGINT, &action, nullptr) != 0) puts("\ncan't catch SIGINT");
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        print_help();
        return kExitInput;
    }
    std::string file(argv[1], strnlen(argv[1], kFileNameMax));
    std::string new_name(argv[2], strnlen(argv[2], kNewNameMax));
    return copy_record(file, new_name);
}
