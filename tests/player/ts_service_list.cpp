// ts_service_list FILE: prints the service list of a transport-stream file as the MPEG thread
// builds it; a whole program to time against cat and other parsers.
#include "tests/player/ts_service_list.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ts_service_list FILE\n");
        return 2;
    }
    mpeg_analyser analyser;
    mpeg_reset(&analyser);
    if (ts_file_pass(argv[1], &analyser) < 0) {
        perror(argv[1]);
        return 1;
    }
    ts_print_services(analyser);
    return 0;
}
