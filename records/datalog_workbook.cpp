// datalog_workbook: the xlsx twin of a datalog.
#include "records/datalog_workbook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "core/value_format.h"
#include "platform/platform.h"
#include "records/measure_format.h"

namespace {

datalog_workbook_hooks g_hooks{};

struct standard_name {
    channel_standard_code standard;
    const char* name;
};
constexpr standard_name kStandardNames[] = {
    {STANDARD_ANALOG, "UNLOCK"}, {STANDARD_DVB_T, "DVBT"},   {STANDARD_DVB_T2, "DVBT2"},
    {STANDARD_DVB_C, "DVBC"},    {STANDARD_DVB_C2, "DVBC2"}, {STANDARD_DVB_S, "DVBS"},
    {STANDARD_DVB_S2, "DVBS2"},  {STANDARD_ISDB_T, "ISDBT"}, {STANDARD_J83B, "QAMB"}};

const char* name_of_standard(channel_standard_code standard) {
    for (const standard_name& entry : kStandardNames)
        if (entry.standard == standard) return entry.name;
    return nullptr;
}

// The measurement cells of a locked digital channel beyond power, C/N and MER, by standard.
struct cell_source {
    lxw_col_t column;
    int index;
};
struct standard_cells {
    channel_standard_code standard;
    std::vector<cell_source> cells;
};
const std::vector<standard_cells> kLockedCells = {
    {STANDARD_DVB_T, {{9, 8}, {10, 12}}},
    {STANDARD_DVB_S, {{9, 8}, {10, 12}}},
    {STANDARD_DVB_T2, {{9, 16}, {10, 17}, {11, 6}}},
    {STANDARD_DVB_S2, {{9, 16}, {10, 17}, {11, 6}}},
    {STANDARD_DVB_C, {{9, 7}}},
    {STANDARD_J83B, {{9, 18}, {10, 19}}},
    {STANDARD_ISDB_T, {{9, 9}, {10, 13}, {13, 10}, {14, 14}, {15, 11}, {16, 15}}},
};

// The level title names the unit the cells are shown in.
std::string level_title() {
    int unit = units_index(display_units);
    return std::string("Pwr/Lev (") + level_unit_names[unit] + ")";
}

// Creates the workbook with its two sheets, formats and title row.
struct twin_book {
    xlsx_file file;
    lxw_worksheet* measures = nullptr;
    lxw_worksheet* info = nullptr;
    xlsx_format_set formats;
    std::string path;

    explicit twin_book(const char* device_path) : file(device_path, 0644), path(device_path) {
        lxw_workbook* workbook = file.workbook();
        if (!workbook) return;
        measures = workbook_add_worksheet(workbook, "Measures");
        info = workbook_add_worksheet(workbook, "Info");
        formats = xlsx_formats(workbook);
        if (measures) xlsx_header_row(measures, formats);
    }
    bool usable() const { return file.workbook() && measures && info; }
    // Writes the file whole; 1, or -1 (and the file as it was) when it failed.
    int close() {
        const bool ok = usable() && file.close();
        if (!ok) printf("Error writing the workbook %s\n", path.c_str());
        return ok ? 1 : -1;
    }
};

}  // namespace

void datalog_workbook_set_hooks(const datalog_workbook_hooks& hooks) {
    g_hooks = hooks;
}

xlsx_format_set xlsx_formats(lxw_workbook* workbook) {
    return xlsx_make_formats(workbook, false);
}

void xlsx_header_row(lxw_worksheet* sheet, const xlsx_format_set& formats) {
    std::string level = level_title();
    const char* titles[XLSX_COLUMN_COUNT];
    std::copy(std::begin(xlsx_column_titles), std::end(xlsx_column_titles), titles);
    titles[6] = level.c_str();
    titles[9] = xlsx_long_title_9;
    titles[10] = xlsx_long_title_10;
    xlsx_title_row(sheet, 0, titles, XLSX_COLUMN_COUNT, formats.bold, 0);
}

void xlsx_measure_cell(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row, lxw_col_t column,
                       const channel_record& channel, int measure_index) {
    char value[VALUE_TEXT_SIZE];
    char unit[MEASURE_UNIT_SIZE];
    format_measure(value, unit, measure_value(channel, measure_index), measure_index, channel);
    int verdict = g_hooks.verdict ? g_hooks.verdict(channel, measure_index) : -1;
    worksheet_write_string(sheet, row, column, value, xlsx_verdict_format(formats, verdict));
}

void xlsx_channel_head(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row,
                       lxw_col_t first_column, const channel_record& channel) {
    auto column = [&](int offset) { return static_cast<lxw_col_t>(first_column + offset); };
    worksheet_write_string(sheet, row, column(0), channel.plan_name, nullptr);
    worksheet_write_string(sheet, row, column(1), channel.name, nullptr);
    double divisor = channel.satellite ? 1000.0 : 1000000.0;
    worksheet_write_number(sheet, row, column(2), channel.frequency / divisor, formats.number);
    if (channel.kind != CHANNEL_KIND_ANALOG && channel.kind != CHANNEL_KIND_DIGITAL) return;
    const char* type = channel.kind == CHANNEL_KIND_ANALOG ? "ANALOG" : name_of_standard(channel.standard);
    if (type) worksheet_write_string(sheet, row, column(3), type, nullptr);
    worksheet_write_number(sheet, row, column(4), channel.bandwidth / 1000000.0, formats.number);
    if (channel.kind == CHANNEL_KIND_DIGITAL && channel.lock == 1 &&
        channel.constellation != CONSTELLATION_UNKNOWN && channel.symbol_rate >= 2)
        worksheet_write_number(sheet, row, column(5), channel.symbol_rate, nullptr);
}

void xlsx_channel_row(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row,
                      const channel_record& channel) {
    xlsx_channel_head(sheet, formats, row, 0, channel);
    if (channel.kind == CHANNEL_KIND_ANALOG) {
        xlsx_measure_cell(sheet, formats, row, 6, channel, 1);
        xlsx_measure_cell(sheet, formats, row, 7, channel, 4);
        xlsx_measure_cell(sheet, formats, row, 12, channel, 3);
        return;
    }
    if (channel.kind != CHANNEL_KIND_DIGITAL) return;
    xlsx_measure_cell(sheet, formats, row, 6, channel, 0);
    xlsx_measure_cell(sheet, formats, row, 7, channel, 4);
    if (channel.lock != 1) return;
    xlsx_measure_cell(sheet, formats, row, 8, channel, 5);
    for (const standard_cells& entry : kLockedCells)
        if (entry.standard == channel.standard)
            for (const cell_source& cell : entry.cells)
                xlsx_measure_cell(sheet, formats, row, cell.column, channel, cell.index);
}

void xlsx_info_sheet(lxw_worksheet* sheet, const xlsx_format_set& formats, int row_count, const char* serial,
                     const char* plan_name) {
    std::string date = wall_time_text("%D %H:%M");
    worksheet_write_string(sheet, 0, 0, "Date", formats.bold);
    worksheet_write_string(sheet, 0, 1, date.c_str(), nullptr);
    worksheet_write_string(sheet, 1, 0, "S/N", formats.bold);
    worksheet_write_string(sheet, 1, 1, serial, nullptr);
    worksheet_write_string(sheet, 2, 0, "Plan", formats.bold);
    worksheet_write_string(sheet, 2, 1, plan_name, nullptr);
    worksheet_write_string(sheet, 3, 0, "Measures", formats.bold);
    worksheet_write_number(sheet, 3, 1, row_count, nullptr);
    worksheet_set_column(sheet, 0, 0, 10, nullptr);
    worksheet_set_column(sheet, 1, 1, 16, nullptr);
}

int xlsx_export_channel(const char* path, const channel_record& channel, const char* serial) {
    twin_book book(path);
    if (!book.usable()) return book.close();
    xlsx_channel_row(book.measures, book.formats, 1, channel);
    xlsx_info_sheet(book.info, book.formats, 1, serial, channel.plan_name);
    return book.close();
}

int xlsx_export_log(const char* path, const plan_record& plan, channel_pol_code polarisation_filter,
                    const char* serial) {
    twin_book book(path);
    if (!book.usable()) return book.close();
    bool filtered = plan_is_satellite(plan) && polarisation_filter != POL_FILTER_ALL;
    lxw_row_t row = 0;
    for (uint16_t i = 0; i < plan.channel_count && plan.channels; ++i) {
        const channel_record& source = plan.channels[i];
        if (filtered && source.polarisation != polarisation_filter) continue;
        channel_record channel = source;  // the plan stays as it is; the row carries channel 0's plan name
        memcpy(channel.plan_name, plan.channels[0].plan_name, sizeof channel.plan_name);
        xlsx_channel_row(book.measures, book.formats, ++row, channel);
    }
    worksheet_autofilter(book.measures, 0, 3, row, 3);
    xlsx_info_sheet(book.info, book.formats, static_cast<int>(row), serial, plan.name);
    return book.close();
}
