// xlsx_common: the pieces that the datalog workbook and the logs2xlsx workbook share: the column
// titles of the measurement table, the cell formats, the title row and the file a workbook is
// written to. Any thread (each workbook is used by one thread).
#pragma once

#include <xlsxwriter.h>

#include <string>

#include "core/atomic_file.h"
#include "records/column_titles.h"

// The long titles that the datalog workbook gives columns 9 and 10.
extern const char* const xlsx_long_title_9;
extern const char* const xlsx_long_title_10;

// The formats of a workbook: bold titles, one font colour per verdict (0 good green, 1 marginal
// orange, 2 bad red) and the "0.000" number format.
struct xlsx_format_set {
    lxw_format* bold = nullptr;
    lxw_format* verdict[3] = {nullptr, nullptr, nullptr};
    lxw_format* number = nullptr;
};

// Adds the formats to the workbook; the verdict formats are right-aligned when asked.
xlsx_format_set xlsx_make_formats(lxw_workbook* workbook, bool right_aligned_verdicts);
// The format of a verdict, or null (no format) for any other value.
lxw_format* xlsx_verdict_format(const xlsx_format_set& formats, int verdict);
// Writes one row of bold titles and sets each column's width to max(10, byte length + 2); a
// first_width above 0 sets column 0 to that width instead.
void xlsx_title_row(lxw_worksheet* sheet, lxw_row_t row, const char* const* titles, int count,
                    lxw_format* bold, double first_width);

// Where libxlsxwriter keeps the temporary files of a workbook while it is written.
constexpr const char* kXlsxTemporaryFolder = "/tmp";

// How a workbook holds its cells until the close writes it.
enum class xlsx_cells {
    // All of them: rows in any order, the strings in the workbook's shared table.
    held,
    // One row at a time, written out as soon as a later row begins, to temporary files beside the
    // workbook (not kXlsxTemporaryFolder, which may be a memory file system): a bounded memory
    // for any number of rows, which must then be written in order; strings stand in their cells.
    streamed,
};

// A workbook written under a private temporary name beside its device path and put in place only
// when it was written whole: a failure or a crash leaves the old file (or none), never a torn one,
// and no link planted at a known name is followed.
class xlsx_file {
  public:
    xlsx_file(const char* device_path, mode_t mode, xlsx_cells cells = xlsx_cells::held);
    ~xlsx_file();
    xlsx_file(const xlsx_file&) = delete;
    xlsx_file& operator=(const xlsx_file&) = delete;
    // The workbook, or null when it could not be created.
    lxw_workbook* workbook() const { return workbook_; }
    // Closes the workbook, which writes it, and renames it into place; true on success.
    bool close();

  private:
    atomic_file file_;
    std::string temporaries_;  // the real path of the folder of libxlsxwriter's temporaries
    lxw_workbook* workbook_ = nullptr;
};
