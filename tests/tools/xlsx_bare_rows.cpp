// xlsx_bare_rows OUT.xlsx TABLES CHANNELS streamed|held: the bare libxlsxwriter peer of logs2xlsx for
// its benchmark: the same workbook shape (per table a bold title row, a bold header row setting the
// column widths, CHANNELS rows of the scan datalog's mix of cells, one empty row; an "Info" sheet)
// written straight from memory, with no datalog read or unpacked and no value formatted.
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kTitles[17] = {
    "Plan",           "Name",     "Freq (MHz)", "Type",           "BW (MHz)",      "Symbol Rate",
    "Pwr/Lev (dBµV)", "C/N (dB)", "MER (dB)",   "CBER / LDPCBER", "VBER / BCHBER", "LKM (dB)",
    "V/A (dB)",       "CBER B",   "VBER B",     "CBER C",         "VBER C"};

struct formats {
    lxw_format* bold;
    lxw_format* colour[3];
    lxw_format* number;
};

std::string tenths(int v) {
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

// One channel row of the scan datalog's mix: DVB-T, DVB-T2, unlocked, analog in turn.
void channel_row(lxw_worksheet* sheet, lxw_row_t row, int i, const formats& f) {
    worksheet_write_string(sheet, row, 0, "CCIR", nullptr);
    worksheet_write_string(sheet, row, 1, ("C" + std::to_string(21 + i)).c_str(), nullptr);
    worksheet_write_number(sheet, row, 2, 474 + 8 * i, f.number);
    worksheet_write_number(sheet, row, 4, 8, f.number);
    const char* types[4] = {"DVBT", "DVBT2", "UNLOCK", "ANALOG"};
    worksheet_write_string(sheet, row, 3, types[i % 4], nullptr);
    worksheet_write_string(sheet, row, 6, tenths(450 + (i * 37) % 400).c_str(), f.colour[i % 3]);
    worksheet_write_string(sheet, row, 7, tenths(250 + i % 90).c_str(), f.colour[(i + 1) % 3]);
    if (i % 4 >= 2) {
        if (i % 4 == 3) worksheet_write_string(sheet, row, 12, tenths(100 + i % 150).c_str(), f.colour[2]);
        return;
    }
    worksheet_write_string(sheet, row, 8, tenths(240 + i % 70).c_str(), f.colour[(i + 2) % 3]);
    worksheet_write_string(sheet, row, 9, "3.5E-4", f.colour[0]);
    worksheet_write_string(sheet, row, 10, "<1.0E-8", f.colour[1]);
    if (i % 4 == 1) worksheet_write_string(sheet, row, 11, tenths(i % 100).c_str(), f.colour[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s OUT.xlsx TABLES CHANNELS streamed|held\n", argv[0]);
        return 2;
    }
    const int tables = atoi(argv[2]);
    const int channels = atoi(argv[3]);
    lxw_workbook_options options{};
    options.constant_memory = strcmp(argv[4], "streamed") == 0 ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(argv[1], &options);
    if (!workbook) return 1;
    lxw_worksheet* measures = workbook_add_worksheet(workbook, "Measures");
    lxw_worksheet* info = workbook_add_worksheet(workbook, "Info");
    formats f{};
    f.bold = workbook_add_format(workbook);
    format_set_bold(f.bold);
    const lxw_color_t colours[3] = {0x008000, 0xFF6600, 0xFF0000};
    for (int v = 0; v < 3; ++v) {
        f.colour[v] = workbook_add_format(workbook);
        format_set_font_color(f.colour[v], colours[v]);
        format_set_align(f.colour[v], LXW_ALIGN_RIGHT);
    }
    f.number = workbook_add_format(workbook);
    format_set_num_format(f.number, "0.000");
    worksheet_set_column(measures, 1, 1, 24, nullptr);

    lxw_row_t row = 0;
    for (int t = 0; t < tables; ++t) {
        worksheet_write_string(measures, row, 0, ("scan" + std::to_string(t)).c_str(), f.bold);
        worksheet_write_string(measures, row, 1, "Date", f.bold);
        worksheet_write_string(measures, row, 2, "15/03/24", f.bold);
        worksheet_write_string(measures, row, 3, "Time", f.bold);
        worksheet_write_string(measures, row, 4, "10:15", f.bold);
        ++row;
        for (lxw_col_t c = 0; c < 17; ++c) {
            worksheet_write_string(measures, row, c, kTitles[c], f.bold);
            worksheet_set_column(measures, c, c, c == 0 ? 20 : std::max<double>(10, strlen(kTitles[c]) + 2),
                                 nullptr);
        }
        ++row;
        for (int i = 0; i < channels; ++i, ++row) channel_row(measures, row, i, f);
        ++row;
    }
    worksheet_write_string(info, 0, 0, "Serial", f.bold);
    worksheet_write_string(info, 0, 1, "QV7-000123", nullptr);
    worksheet_write_string(info, 1, 0, "N# Logs", f.bold);
    worksheet_write_number(info, 1, 1, tables, nullptr);
    worksheet_set_column(info, 0, 1, 20, nullptr);
    return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
