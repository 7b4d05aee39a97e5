// logs2xlsx: the program: the datalogs named on the command line into one workbook.
#include <cstdio>

#include "core/utils.h"
#include "platform/platform.h"
#include "tools/logs2xlsx/logs2xlsx.h"

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 255;
    if (argc < 2) {
        printf("Error, Usage: %s <log_file_0 log_file_1 .. log_file_n>\n", argv[0]);
        return 255;
    }
    mount_datafs_rw();
    make_workbook(argc - 1, argv + 1);
    mount_datafs_ro();
    // The tool reports through its messages; its exit status is always 255.
    return 255;
}
