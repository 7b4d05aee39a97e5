// clone_import: the import of a configuration clone package (configuration file, plans, profiles,
// SCR files, zone and language bytes) unpacked by the installer, then the switch-off.
//
// Everything the import replaces is checked first: the configuration must parse and come from
// this program version or an older one, and the package must carry every folder that is
// replaced. The new files are then staged and swapped in as one change (file_swap), so that a
// damaged or partial package, a failed copy or a kill leaves the meter as it was, or imported
// whole.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/file_swap.h"
#include "core/languages.h"
#include "core/power.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "remote/update.h"

namespace {

constexpr int kMinimumImportSeconds = 4;
// The configuration and the three trees a clone replaces, each with its name in the staging folder.
struct cloned_part {
    const char* path;    // device path on the meter
    const char* staged;  // name in the staging folder
};
constexpr cloned_part kClonedParts[] = {{"/etc/QV7/config", "config"},
                                        {"/usr/share/plans", "plans"},
                                        {"/usr/share/profiles", "profiles"},
                                        {"/usr/share/scr", "scr"}};
constexpr const char* kClonedTrees[] = {"/usr/share/plans/", "/usr/share/profiles/", "/usr/share/scr/"};

bool is_dir(const std::string& device_path) {
    struct stat st {};
    return plat_stat(device_path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string staged_path(const cloned_part& part) {
    return std::string(kSwapStaging) + "/" + part.staged;
}

// Runs one step with device paths; its results are not examined (on a PC the owners need not
// exist).
void run(const std::vector<std::string>& words) {
    std::vector<std::string> argv;
    for (const std::string& word : words) argv.push_back(word[0] == '/' ? plat_path(word) : word);
    plat_run(argv);
}

// The configuration of the package, accepted only when it parses whole and was written by this
// program version or an older one.
bool package_config_acceptable(const std::string& folder) {
    config_record record{};
    std::vector<uint8_t> buffer(kConfigFileMax);
    char path[300];
    snprintf(path, sizeof path, "%s/%s/%s", folder.c_str(), "/etc/QV7/", "config");
    int length = file_read(path, buffer.data(), buffer.size());
    if (length <= 0) return false;
    if (deserialize_config(buffer.data(), static_cast<size_t>(length), &record) < 0) {
        puts("ERROR: configuracion del paquete danada");
        return false;
    }
    char running[11];
    program_version_get(running);
    if (version_compare(record.version, running) == 1) {
        errno = EINVAL;
        perror("ERROR");
        return false;
    }
    return true;
}

bool package_trees_present(const std::string& folder) {
    for (const char* tree : kClonedTrees) {
        if (!is_dir(folder + tree)) {
            printf("ERROR: el paquete no trae %s\n", tree);
            return false;
        }
    }
    return true;
}

// The zone and language bytes of the package into the change; a malformed line or a value out of
// range changes neither byte.
void import_region(const std::string& folder, file_swap* swap) {
    FILE* file = plat_fopen(folder + "/tmp/config_spi.txt", "r");
    if (!file) return;
    char line[15] = {};
    int zone = 0, lang = 0;
    int values = fgets(line, sizeof line, file) ? sscanf(line, "%d %d\n", &zone, &lang) : 0;
    fclose(file);
    // -1 is an erased (unset) byte; zones are 0..6, languages those of the language table.
    if (values != 2 || zone < -1 || zone > 6 || (lang != -1 && !language_known(lang))) {
        printf("Error %d - %d %d\n", values, zone, lang);
        return;
    }
    swap->zone = zone;
    swap->lang = lang;
}

// Copies the configuration and the three trees of the package into the staging folder, with the
// ownership and modes the device keeps, and adds them to the change; false when a copy failed.
bool stage_package(const std::string& folder, file_swap* swap) {
    for (const cloned_part& part : kClonedParts) {
        const std::string source = folder + part.path;
        const std::string staged = staged_path(part);
        std::string failed;
        const bool copied = is_dir(source) ? tree_copy(source.c_str(), staged.c_str(), &failed)
                                           : file_copy(staged.c_str(), source.c_str()) == 0;
        if (!copied) {
            printf("ERROR: no se pudo copiar %s\n", failed.empty() ? source.c_str() : failed.c_str());
            return false;
        }
        if (is_dir(staged)) {
            run({"chown", "-R", "root:root", staged});
            run({"chmod", "-R", "755", staged});
        }
        swap->puts.emplace_back(staged, part.path);
    }
    dir_remove((std::string(kSwapStaging) + "/plans/old").c_str());
    return true;
}

void wait_out_minimum(uint64_t start_us) {
    const int seconds = static_cast<int>((plat_monotonic_us() - start_us) / 1000000u);
    if (seconds < 8) {
        printf("Fin Clone Config  %d seconds %s", seconds, ",");
        if (seconds < kMinimumImportSeconds) {
            printf(" espero %d segundos a mayores\n", kMinimumImportSeconds - seconds);
            fflush(stdout);
            sleep_ms(static_cast<unsigned>(kMinimumImportSeconds - seconds) * 1000u);
        } else {
            printf("\n");
        }
    } else {
        printf("Fin Clone Config  %d seconds %s", seconds, "\n");
    }
}

}  // namespace

int launch_new_updater_config(const std::string& folder) {
    const uint64_t start = plat_monotonic_us();
    mount_datafs_rw();
    dir_remove_files(kUpdatesDir, 1);
    mount_datafs_ro();
    mount_rootfs_rw();
    printf("Clonando Configuracion...");
    fflush(stdout);
    if (!package_config_acceptable(folder) || !package_trees_present(folder)) {
        mount_rootfs_ro();
        return 0;
    }
    // The configuration, the trees and the region bytes go in as one swap, or not at all.
    file_swap swap;
    bool staged = file_swap_begin() == 0 && stage_package(folder, &swap);
    if (staged) import_region(folder, &swap);
    // Once committed the import is made, finished now or by the next start.
    if (!staged || file_swap_commit(swap) < 0) {
        if (!staged) file_swap_abort();
        puts("ERROR: la configuracion no se ha clonado");
        mount_rootfs_ro();
        return 0;
    }
    run({"chown", "-R", "www-data:www-data", "/var/www"});
    puts("OK");
    wait_out_minimum(start);
    sync();
    mount_rootfs_ro();
    plat_umount("/media/data");
    sync();
    power_off(0);
    return 1;
}
