// store_files: folder listings and whole-file reads and writes of the plan and profile stores.
#include "records/store_files.h"

#include <glob.h>
#include <sys/time.h>

#include <cstdio>

#include "core/atomic_file.h"
#include "core/utils.h"
#include "platform/platform.h"

listing store_list_files(const char* folder, const char* extension, std::vector<std::string>& paths) {
    std::string pattern = plat_path(folder) + "/*" + extension;
    glob_t found{};
    int result = glob(pattern.c_str(), GLOB_ERR, nullptr, &found);
    if (result == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            paths.push_back(std::string(folder) + "/" + store_base_name(found.gl_pathv[i]));
    }
    globfree(&found);
    if (result == 0 || result == GLOB_NOMATCH) return listing::ok;
    return result == GLOB_NOSPACE ? listing::out_of_memory : listing::read_error;
}

bool store_list_or_report(const char* folder, const char* extension, std::vector<std::string>& paths) {
    listing result = store_list_files(folder, extension, paths);
    if (result == listing::out_of_memory) puts("Out of memory");
    if (result == listing::read_error) puts("Reading error");
    return result == listing::ok;
}

bool store_read_file(const char* path, std::vector<uint8_t>& bytes) {
    return file_read_regular(path, bytes) == 1;
}

int store_write_file(const char* path, const std::vector<uint8_t>& bytes) {
    if (file_write_atomic(path, bytes.data(), bytes.size(), 0700) != 1) {
        printf("Error al escribir %d bytes en %s\n", static_cast<int>(bytes.size()), path);
        return -1;
    }
    return static_cast<int>(bytes.size());
}

std::string store_base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

long store_now_seconds() {
    timeval tv{};
    plat_wall_time(&tv);
    return tv.tv_sec;
}
