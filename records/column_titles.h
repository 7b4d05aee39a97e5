// column_titles: the column titles of the datalog measurement table, shared by the workbooks and
// the XML spreadsheet (which must not see the workbook library's own XML names).
#pragma once

constexpr int XLSX_COLUMN_COUNT = 17;

// Titles of the measurement table, columns 0 to 16; columns 9 and 10 in their short form.
extern const char* const xlsx_column_titles[XLSX_COLUMN_COUNT];
