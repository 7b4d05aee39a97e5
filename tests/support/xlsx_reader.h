// Test helper: what openpyxl reads from a workbook (sheet names, cells with their font and number
// format, column widths, autofilters).
#pragma once

#include <map>
#include <string>
#include <vector>

struct xlsx_cell {
    std::string value;
    bool bold = false;
    std::string colour;  // "FFFF0000", or "" when the font has no colour
    std::string number_format;
    std::string align;
};

struct xlsx_book {
    bool opened = false;
    std::vector<std::string> sheets;
    std::map<std::string, xlsx_cell> cells;      // by "Sheet!A1"
    std::map<std::string, double> widths;        // by "Sheet!A"
    std::map<std::string, std::string> filters;  // by sheet

    // The cell, or an empty one.
    xlsx_cell at(const std::string& sheet, const std::string& coordinate) const;
    // The value of a cell ("" when empty).
    std::string value(const std::string& sheet, const std::string& coordinate) const;
    // The coordinates of the non-empty cells of one row ("A5", "B5", ...).
    std::vector<std::string> row_cells(const std::string& sheet, int row) const;
};

// Opens the workbook with /usr/bin/python3 + openpyxl; opened is false when the reader refused it.
xlsx_book xlsx_read(const std::string& path);
