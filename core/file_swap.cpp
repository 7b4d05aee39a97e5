// file_swap: a journaled change of files, folders and factory bytes.
#include "core/file_swap.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/atomic_file.h"
#include "core/factory.h"
#include "core/utils.h"
#include "platform/platform.h"

namespace {

const std::string kJournal = std::string(kSwapStaging) + "/journal";
// What the change moves out of the way; removed with the staging folder.
const std::string kSetAside = std::string(kSwapStaging) + "/set-aside";

bool present(const std::string& path) {
    struct stat st {};
    return plat_lstat(path, &st) == 0;
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return plat_lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// Moves what stands at a path out of the way: a file goes, a folder is set aside whole (one
// rename, so that it is never seen half removed).
bool set_aside(const std::string& path, size_t index) {
    if (!present(path)) return true;
    bool done;
    if (is_folder(path)) {
        if (plat_mkdir(kSetAside, 0700) != 0 && errno != EEXIST) return false;
        done = plat_rename(path, kSetAside + "/" + std::to_string(index)) == 0;
    } else {
        done = plat_unlink(path) == 0;
    }
    if (done) dir_flush(parent_of(path));
    return done;
}

// Every step looks at what is there first, so that a change cut short runs again from the start.
bool carry_out(const file_swap& swap) {
    size_t index = 0;
    for (const auto& [staged, target] : swap.puts) {
        ++index;
        if (!present(staged)) continue;  // put in place by an earlier run
        if ((is_folder(staged) || is_folder(target)) && !set_aside(target, index)) return false;
        // A file replaces its target in this one rename.
        if (plat_rename(staged, target) != 0) return false;
        dir_flush(parent_of(target));
    }
    for (const std::string& target : swap.removals)
        if (!set_aside(target, ++index)) return false;
    if (swap.zone && factory_zone_write(static_cast<uint8_t>(static_cast<int8_t>(*swap.zone))) != 1)
        return false;
    if (swap.lang && factory_lang_write(static_cast<uint8_t>(static_cast<int8_t>(*swap.lang))) != 1)
        return false;
    return true;
}

bool plain_path(const std::string& path) {
    return !path.empty() && path.find_first_of("\t\n") == std::string::npos;
}

std::string journal_text(const file_swap& swap) {
    std::string text;
    for (const auto& [staged, target] : swap.puts) text += "put\t" + staged + "\t" + target + "\n";
    for (const std::string& target : swap.removals) text += "remove\t" + target + "\n";
    if (swap.zone) text += "zone\t" + std::to_string(*swap.zone) + "\n";
    if (swap.lang) text += "lang\t" + std::to_string(*swap.lang) + "\n";
    return text;
}

// The change a journal describes; false when it cannot be read or holds an unknown line.
bool read_journal(file_swap* swap) {
    FILE* file = plat_fopen(kJournal, "r");
    if (!file) return false;
    bool ok = true;
    char buffer[1024];
    while (ok && fgets(buffer, sizeof buffer, file)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        std::vector<std::string> fields;
        std::stringstream words(line);
        for (std::string field; std::getline(words, field, '\t');) fields.push_back(field);
        if (fields.size() == 3 && fields[0] == "put")
            swap->puts.emplace_back(fields[1], fields[2]);
        else if (fields.size() == 2 && fields[0] == "remove")
            swap->removals.push_back(fields[1]);
        else if (fields.size() == 2 && fields[0] == "zone")
            swap->zone = atoi(fields[1].c_str());
        else if (fields.size() == 2 && fields[0] == "lang")
            swap->lang = atoi(fields[1].c_str());
        else
            ok = false;
    }
    fclose(file);
    return ok;
}

// Carries the change out and, once all of it is done, drops the journal and the staging folder;
// 1, or 0 when a step failed (the journal stays for the next start).
int finish(const file_swap& swap) {
    if (!carry_out(swap)) {
        printf("ERROR: cambio de ficheros incompleto; se terminará en el próximo arranque\n");
        return 0;
    }
    plat_unlink(kJournal);
    dir_flush(kSwapStaging);
    dir_remove(kSwapStaging);
    return 1;
}

}  // namespace

int file_swap_begin() {
    if (file_swap_recover() < 0) return -1;
    if (plat_mkdir(kSwapStaging, 0700) != 0) {
        printf("Error creando %s\n", kSwapStaging);
        return -1;
    }
    return 0;
}

int file_swap_commit(const file_swap& swap) {
    bool plain = true;
    for (const auto& [staged, target] : swap.puts) plain = plain && plain_path(staged) && plain_path(target);
    for (const std::string& target : swap.removals) plain = plain && plain_path(target);
    const std::string text = journal_text(swap);
    // The journal written whole is the moment of the change.
    if (!plain || file_write_atomic(kJournal.c_str(), text.data(), text.size(), 0600) != 1) {
        printf("Error escribiendo %s; no se cambia nada\n", kJournal.c_str());
        file_swap_abort();
        return -1;
    }
    return finish(swap);
}

void file_swap_abort() {
    dir_remove(kSwapStaging);
}

bool file_swap_pending() {
    return present(kSwapStaging);
}

int file_swap_recover() {
    if (!file_swap_pending()) return 0;
    file_swap swap;
    if (present(kJournal) && read_journal(&swap)) {
        puts("Terminando un cambio de ficheros interrumpido");
        return finish(swap) == 1 ? 1 : -1;
    }
    puts("Descartando un cambio de ficheros que no empezó");
    file_swap_abort();
    return 0;
}
