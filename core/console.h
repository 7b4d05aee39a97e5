// console: coloured diagnostics on standard output for the service technician.
#pragma once

// Prints the text in blue, padded with blanks to 40 columns, without a line end (60-byte buffer).
// Any thread.
void console_label(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "[text]" and a line end, green when the format begins with "OK", else red (60-byte buffer).
// Any thread.
void console_status(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text in red with a line end (127-byte buffer). Any thread.
void console_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the text in cyan with a line end (127-byte buffer). Any thread.
void console_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
