// A program for the tests that stands in for one the meter starts in the background: it writes the
// argument vector and the environment it was given to var/log/bench/spawned.args (relative to its
// working directory, the bench root, since its environment may be empty), one entry a line, then
// waits until a signal ends it.
#include <unistd.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
    FILE* out = fopen("var/log/bench/spawned.args", "w");
    if (!out) return 2;
    for (int i = 0; i < argc; ++i) fprintf(out, "argv %s\n", argv[i]);
    for (char** entry = environ; entry && *entry; ++entry) fprintf(out, "env %s\n", *entry);
    fclose(out);
    for (;;) pause();
}
