// logs2xlsx: the program: the datalogs named on the command line into one workbook.
#include <cstdio>
#include <cstring>

#include "core/utils.h"
#include "platform/platform.h"
#include "tools/logs2xlsx/logs2xlsx.h"

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 255;
    // Without datalogs, or asked for help, the usage; the workbook is left alone.
    if (argc < 2 || (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        printf("Error, Usage: %s <log_file_0 log_file_1 .. log_file_n>\n", argv[0]);
        return 255;
    }
    mount_datafs_rw();
    make_workbook(argc - 1, argv + 1);
    mount_datafs_ro();
    // The tool reports through its messages; its exit status is always 255.
    return 255;
}
