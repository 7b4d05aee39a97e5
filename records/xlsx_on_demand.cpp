// The libxlsxwriter entry points the workbooks are written with, loaded the first time one is
// called. The start writes no workbook, and libxlsxwriter with what it pulls in (its zip writer and
// libcrypto) would otherwise be loaded and relocated at every start of the program. Each function
// forwards to the library's own; when the library cannot be loaded no workbook is made (null) and
// every other call reports a failure.
#include <xlsxwriter.h>

#include "platform/library_on_demand.h"

namespace {

#define XLSX_ENTRY_POINTS(X)  \
    X(workbook_new)           \
    X(workbook_new_opt)       \
    X(workbook_add_worksheet) \
    X(workbook_add_format)    \
    X(workbook_close)         \
    X(worksheet_write_string) \
    X(worksheet_write_number) \
    X(worksheet_set_column)   \
    X(worksheet_autofilter)   \
    X(format_set_align)       \
    X(format_set_bold)        \
    X(format_set_font_color)  \
    X(format_set_num_format)

LIBRARY_ON_DEMAND(xlsx_calls, "libxlsxwriter.so." LXW_SOVERSION, "libxlsxwriter", XLSX_ENTRY_POINTS)

constexpr lxw_error kNotLoaded = LXW_ERROR_MEMORY_MALLOC_FAILED;

}  // namespace

LIBRARY_FORWARDERS_BEGIN

lxw_workbook* workbook_new(const char* file_name) {
    return calls().loaded ? calls().workbook_new(file_name) : nullptr;
}

lxw_workbook* workbook_new_opt(const char* file_name, lxw_workbook_options* options) {
    return calls().loaded ? calls().workbook_new_opt(file_name, options) : nullptr;
}

lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheet_name) {
    return calls().loaded ? calls().workbook_add_worksheet(workbook, sheet_name) : nullptr;
}

lxw_format* workbook_add_format(lxw_workbook* workbook) {
    return calls().loaded ? calls().workbook_add_format(workbook) : nullptr;
}

lxw_error workbook_close(lxw_workbook* workbook) {
    return calls().loaded ? calls().workbook_close(workbook) : kNotLoaded;
}

lxw_error worksheet_write_string(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const char* text,
                                 lxw_format* format) {
    return calls().loaded ? calls().worksheet_write_string(sheet, row, column, text, format) : kNotLoaded;
}

lxw_error worksheet_write_number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, double number,
                                 lxw_format* format) {
    return calls().loaded ? calls().worksheet_write_number(sheet, row, column, number, format) : kNotLoaded;
}

lxw_error worksheet_set_column(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                               lxw_format* format) {
    return calls().loaded ? calls().worksheet_set_column(sheet, first, last, width, format) : kNotLoaded;
}

lxw_error worksheet_autofilter(lxw_worksheet* sheet, lxw_row_t first_row, lxw_col_t first_column,
                               lxw_row_t last_row, lxw_col_t last_column) {
    return calls().loaded
               ? calls().worksheet_autofilter(sheet, first_row, first_column, last_row, last_column)
               : kNotLoaded;
}

void format_set_align(lxw_format* format, uint8_t alignment) {
    if (calls().loaded) calls().format_set_align(format, alignment);
}

void format_set_bold(lxw_format* format) {
    if (calls().loaded) calls().format_set_bold(format);
}

void format_set_font_color(lxw_format* format, lxw_color_t colour) {
    if (calls().loaded) calls().format_set_font_color(format, colour);
}

void format_set_num_format(lxw_format* format, const char* number_format) {
    if (calls().loaded) calls().format_set_num_format(format, number_format);
}

LIBRARY_FORWARDERS_END
