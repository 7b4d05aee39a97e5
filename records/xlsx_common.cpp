// xlsx_common: column titles, formats and the title row of the datalog workbooks.
#include "records/xlsx_common.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

const char* const xlsx_column_titles[XLSX_COLUMN_COUNT] = {
    "Plan",           "Name",     "Freq (MHz)", "Type",           "BW (MHz)",      "Symbol Rate",
    "Pwr/Lev (dBµV)", "C/N (dB)", "MER (dB)",   "CBER / LDPCBER", "VBER / BCHBER", "LKM (dB)",
    "V/A (dB)",       "CBER B",   "VBER B",     "CBER C",         "VBER C"};
const char* const xlsx_long_title_9 = "CBER / LDPCBER / PREBER";
const char* const xlsx_long_title_10 = "VBER / BCHBER / POSTBER";

xlsx_format_set xlsx_make_formats(lxw_workbook* workbook, bool right_aligned_verdicts) {
    static constexpr lxw_color_t kVerdictColours[3] = {0x008000, 0xFF6600, 0xFF0000};
    xlsx_format_set formats;
    formats.bold = workbook_add_format(workbook);
    format_set_bold(formats.bold);
    for (int verdict = 0; verdict < 3; ++verdict) {
        formats.verdict[verdict] = workbook_add_format(workbook);
        format_set_font_color(formats.verdict[verdict], kVerdictColours[verdict]);
        if (right_aligned_verdicts) format_set_align(formats.verdict[verdict], LXW_ALIGN_RIGHT);
    }
    formats.number = workbook_add_format(workbook);
    format_set_num_format(formats.number, "0.000");
    return formats;
}

lxw_format* xlsx_verdict_format(const xlsx_format_set& formats, int verdict) {
    return verdict >= 0 && verdict <= 2 ? formats.verdict[verdict] : nullptr;
}

void xlsx_title_row(lxw_worksheet* sheet, lxw_row_t row, const char* const* titles, int count,
                    lxw_format* bold, double first_width) {
    for (int column = 0; column < count; ++column) {
        worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), titles[column], bold);
        double width = std::max<double>(10, static_cast<double>(strlen(titles[column])) + 2);
        if (column == 0 && first_width > 0) width = first_width;
        worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width,
                             nullptr);
    }
}

xlsx_file::xlsx_file(const char* device_path, mode_t mode, xlsx_cells cells) : file_(device_path, mode) {
    if (!file_.ok()) return;
    const std::string path = plat_path(file_.temporary());
    lxw_workbook_options options{};
    if (cells == xlsx_cells::streamed) {
        // The rows' temporaries grow with the workbook: beside it, on the same file system.
        temporaries_ = path.substr(0, path.rfind('/') + 1);
        options.constant_memory = LXW_TRUE;
    } else {
        // libxlsxwriter's own temporaries go to the device's temporary folder, never the host's.
        temporaries_ = plat_path(kXlsxTemporaryFolder);
    }
    options.tmpdir = temporaries_.data();
    workbook_ = workbook_new_opt(path.c_str(), &options);
}

xlsx_file::~xlsx_file() {
    if (workbook_) workbook_close(workbook_);
}

bool xlsx_file::close() {
    if (!workbook_) return false;
    const bool written = workbook_close(workbook_) == LXW_NO_ERROR;
    workbook_ = nullptr;
    return written && file_.commit();
}
