// clone_import: the import of a configuration clone package (configuration file, plans, profiles,
// SCR files, zone and language bytes) unpacked by the installer, then the switch-off.
//
// Everything the import replaces is checked first: the configuration must parse and come from
// this program version or an older one, and the package must carry every folder that is
// replaced, so that a damaged or partial package leaves the meter as it was.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "core/power.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "remote/update.h"

namespace {

constexpr int kMinimumImportSeconds = 4;
constexpr const char* kClonedTrees[] = {"/usr/share/plans/", "/usr/share/profiles/", "/usr/share/scr/"};

bool is_dir(const std::string& device_path) {
    struct stat st {};
    return plat_stat(device_path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs one step of the import with device paths; 1 when it succeeded.
int run(const std::vector<std::string>& words) {
    std::vector<std::string> argv;
    for (const std::string& word : words) {
        std::string real = word[0] == '/' ? plat_path(word) : word;
        if (word.size() > 1 && word.back() == '/' && real.back() != '/') real += '/';
        argv.push_back(real);
    }
    return plat_run(argv) == 0 ? 1 : 0;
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

// The zone and language bytes of the package; a malformed line or a value out of range changes
// neither byte.
void import_region(const std::string& folder) {
    FILE* file = plat_fopen(folder + "/tmp/config_spi.txt", "r");
    if (!file) return;
    char line[15] = {};
    int zone = 0, lang = 0;
    int values = fgets(line, sizeof line, file) ? sscanf(line, "%d %d\n", &zone, &lang) : 0;
    fclose(file);
    // -1 is an erased (unset) byte; zones are 0..6, languages 0..10.
    if (values != 2 || zone < -1 || zone > 6 || lang < -1 || lang > 10) {
        printf("Error %d - %d %d\n", values, zone, lang);
        return;
    }
    factory_zone_write(static_cast<uint8_t>(static_cast<int8_t>(zone)));
    factory_lang_write(static_cast<uint8_t>(static_cast<int8_t>(lang)));
}

// Replaces the configuration and the three trees; the number of removals and copies that failed.
int replace_files(const std::string& folder) {
    int failed = 0;
    failed += 1 - run({"rm", "-f", "/etc/QV7/config"});
    for (const char* tree : {"/usr/share/scr/", "/usr/share/profiles/", "/usr/share/plans/"})
        failed += 1 - run({"rm", "-rf", tree});
    failed += 1 - run({"cp", folder + "/etc/QV7/config", "/etc/QV7/config"});
    for (const char* tree : kClonedTrees) failed += 1 - run({"cp", "-r", folder + tree, "/usr/share/"});
    // Ownership and modes as the device keeps them (their results are not examined: on a PC the
    // owners need not exist).
    for (const char* tree : {"/usr/share/scr/", "/usr/share/profiles/", "/usr/share/plans/"})
        run({"chown", "-R", "root:root", tree});
    run({"chown", "-R", "www-data:www-data", "/var/www"});
    for (const char* tree : {"/usr/share/scr/", "/usr/share/profiles/", "/usr/share/plans/"})
        run({"chmod", "-R", "755", tree});
    run({"rm", "-rf", "/usr/share/plans/old/"});
    return failed;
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
    import_region(folder);
    if (int failed = replace_files(folder); failed > 0) {
        printf("ERROR: %d pasos de la copia fallaron\n", failed);
        mount_rootfs_ro();
        return 0;
    }
    puts("OK");
    wait_out_minimum(start);
    sync();
    mount_rootfs_ro();
    plat_umount("/media/data");
    sync();
    power_off(0);
    return 1;
}
