// console: the four coloured print operations.
#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kShortBuffer = 60;
constexpr size_t kLongBuffer = 127;
constexpr size_t kLabelColumns = 40;

const char* const kBlue = "\033[34m";
const char* const kGreen = "\033[32m";
const char* const kRed = "\033[31m";
const char* const kCyan = "\033[36m";
const char* const kReset = "\033[0m";

}  // namespace

void console_label(const char* format, ...) {
    char text[kShortBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%s%s%s", kBlue, text, kReset);
    for (size_t len = strlen(text); len < kLabelColumns; ++len) putchar(' ');
}

void console_status(const char* format, ...) {
    char text[kShortBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The colour follows the format text, not the formatted result.
    bool ok = strncmp(format, "OK", 2) == 0;
    printf("%s[%s]\n%s", ok ? kGreen : kRed, text, kReset);
}

void console_error(const char* format, ...) {
    char text[kLongBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%s%s\n%s", kRed, text, kReset);
}

void console_info(const char* format, ...) {
    char text[kLongBuffer];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%s%s\n%s", kCyan, text, kReset);
}
