// Test helper: a workbook as openpyxl reads it.
#include "tests/support/xlsx_reader.h"

#include <sstream>

#include "tests/support/bench_root.h"

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '|');) parts.push_back(part);
    if (!line.empty() && line.back() == '|') parts.emplace_back();
    return parts;
}

std::string row_of(const std::string& coordinate) {
    size_t i = coordinate.find_first_of("0123456789");
    return i == std::string::npos ? "" : coordinate.substr(i);
}

}  // namespace

xlsx_cell xlsx_book::at(const std::string& sheet, const std::string& coordinate) const {
    auto it = cells.find(sheet + "!" + coordinate);
    return it == cells.end() ? xlsx_cell{} : it->second;
}

std::string xlsx_book::value(const std::string& sheet, const std::string& coordinate) const {
    return at(sheet, coordinate).value;
}

std::vector<std::string> xlsx_book::row_cells(const std::string& sheet, int row) const {
    std::vector<std::string> found;
    for (const auto& [key, cell] : cells) {
        if (key.rfind(sheet + "!", 0) != 0) continue;
        std::string coordinate = key.substr(sheet.size() + 1);
        if (row_of(coordinate) == std::to_string(row)) found.push_back(coordinate);
    }
    return found;
}

xlsx_book xlsx_read(const std::string& path) {
    xlsx_book book;
    std::string output;
    std::string script = std::string(QV7_SOURCE_DIR) + "/tests/support/xlsx_dump.py";
    if (run_capture("/usr/bin/python3 " + script + " '" + path + "'", &output) != 0) return book;
    book.opened = true;
    std::stringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> p = split(line);
        if (p.empty()) continue;
        if (p[0] == "SHEETS")
            book.sheets.assign(p.begin() + 1, p.end());
        else if (p[0] == "CELL" && p.size() >= 8)
            book.cells[p[1] + "!" + p[2]] =
                xlsx_cell{p[3], p[4] == "1", p[5], p[6], p.size() > 7 ? p[7] : ""};
        else if (p[0] == "WIDTH" && p.size() == 4)
            book.widths[p[1] + "!" + p[2]] = std::stod(p[3]);
        else if (p[0] == "FILTER" && p.size() == 3)
            book.filters[p[1]] = p[2];
    }
    return book;
}
