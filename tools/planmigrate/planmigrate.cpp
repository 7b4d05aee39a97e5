// planmigrate: a one-shot migration of the stored channel plans. Satellite plans written before the
// plan message had its circular flag get it, derived from the first channel's name (L or R: circular),
// and every plan file is written back.
//
// Each plan is rewritten through a temporary file in its folder and a rename, so a failed write or a
// power loss leaves the old plan, and only complete rewrites are counted. The root file system is
// read-only again when the program ends. A plan whose kind is neither terrestrial (0) nor satellite
// (1) is refused as the meter refuses it, never silently turned into a satellite plan.
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/mensaje.pb-c.h"

namespace {

constexpr uint32_t kPlanSatellite = 1;

struct plan_free {
    void operator()(QV7__Plan* plan) const { qv7__plan__free_unpacked(plan, nullptr); }
};
using plan_ptr = std::unique_ptr<QV7__Plan, plan_free>;

// Reads a plan file; null when it is missing, unreadable, no plan, or of an unknown kind.
plan_ptr plan_load(const std::string& path) {
    if (!file_exist(path.c_str())) {
        printf("No existe %s\n", path.c_str());
        return nullptr;
    }
    std::ifstream in(plat_path(path), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    plan_ptr plan(qv7__plan__unpack(nullptr, bytes.size(), bytes.data()));
    if (!plan || plan->tipo > kPlanSatellite) return nullptr;
    printf("Load  plan %s\n", plan->name);
    return plan;
}

// Gives a satellite plan without the circular flag its flag from the first channel's name.
void plan_parse(QV7__Plan* plan) {
    if (plan->tipo != kPlanSatellite || plan->has_circular) return;
    char first = plan->n_channels > 0 && plan->channels[0]->name ? plan->channels[0]->name[0] : '\0';
    plan->has_circular = 1;
    plan->circular = first == 'L' || first == 'R';
    printf(" circular %s\n", plan->circular ? "SI" : "NO");
}

// Writes the plan to a temporary file beside it and renames it over the plan; true when complete.
bool plan_save(const std::string& path, const QV7__Plan* plan) {
    std::vector<uint8_t> packed(qv7__plan__get_packed_size(plan));
    qv7__plan__pack(plan, packed.data());
    std::string temporary = path + ".tmp";
    int fd = plat_open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        printf("Error al escribir %zu bytes en %s\n", packed.size(), path.c_str());
        return false;
    }
    bool complete = plat_write(fd, packed.data(), packed.size()) == static_cast<ssize_t>(packed.size());
    complete &= fsync(fd) == 0;
    complete &= plat_close(fd) == 0;
    if (complete) complete = plat_rename(temporary, path) == 0;
    if (!complete) {
        printf("Error al escribir %zu bytes en %s\n", packed.size(), path.c_str());
        plat_unlink(temporary);
    }
    return complete;
}

// The plan files of a folder as device paths, in name order.
bool plan_files(const std::string& folder, std::vector<std::string>& files) {
    std::string pattern = plat_path(folder) + "/*.dat";
    glob_t found{};
    int status = glob(pattern.c_str(), 0, nullptr, &found);
    if (status == GLOB_NOSPACE || status == GLOB_ABORTED) {
        globfree(&found);
        return false;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        std::string real = found.gl_pathv[i];
        files.push_back(folder + real.substr(real.rfind('/')));
    }
    globfree(&found);
    return true;
}

// Migrates every plan of the folder; the number of plans written back.
int procesa_dir(const std::string& folder) {
    std::vector<std::string> files;
    if (!plan_files(folder, files)) return 0;
    if (files.empty()) return 0;
    if (mount_rootfs_rw() != 0) return 0;
    int count = 0;
    for (const std::string& path : files) {
        plan_ptr plan = plan_load(path);
        if (!plan) {
            printf("Error plan %s\n", path.c_str());
            continue;
        }
        plan_parse(plan.get());
        if (plan_save(path, plan.get())) ++count;
    }
    mount_rootfs_ro();
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 255;
    (void)argc;
    printf("Procesados %d planes\n", procesa_dir("/usr/share/plans"));
    printf("Procesados %d planes user\n", procesa_dir("/usr/share/plans/user"));
    return 0;
}
