// datalog_workbook: the xlsx twin of a datalog: a "Measures" sheet with one row per measured channel,
// each value coloured by its quality verdict, and an "Info" sheet. Runs on the caller's thread
// (the GUI thread or the remote-control thread).
#pragma once

#include <xlsxwriter.h>

#include "core/channel.h"
#include "records/xlsx_common.h"

struct channel_record;
struct plan_record;

// What the workbook takes from other components: the verdict of a measurement index (start-up
// attaches the quality verdicts); without it every value has verdict -1 (no colour).
struct datalog_workbook_hooks {
    int (*verdict)(const channel_record& channel, int measure_index);
};
// Attaches the hooks (copied; {} detaches them). Start-up, before the first datalog is saved.
void datalog_workbook_set_hooks(const datalog_workbook_hooks& hooks);

// Adds the bold, verdict-colour and "0.000" formats to the workbook.
xlsx_format_set xlsx_formats(lxw_workbook* workbook);
// Writes the title row of "Measures" with the column widths.
void xlsx_header_row(lxw_worksheet* sheet, const xlsx_format_set& formats);
// One measurement cell: the value text of the index in the format of its verdict.
void xlsx_measure_cell(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row, lxw_col_t column,
                       const channel_record& channel, int measure_index);
// Columns 0 to 5 (plan, name, frequency, type, bandwidth, symbol rate) from first_column on.
void xlsx_channel_head(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row,
                       lxw_col_t first_column, const channel_record& channel);
// Columns 0 to 5 and the measurement cells of the channel's standard.
void xlsx_channel_row(lxw_worksheet* sheet, const xlsx_format_set& formats, lxw_row_t row,
                      const channel_record& channel);
// The "Info" sheet: date, serial, plan name and the number of channel rows.
void xlsx_info_sheet(lxw_worksheet* sheet, const xlsx_format_set& formats, int row_count, const char* serial,
                     const char* plan_name);
// The one-channel workbook at a device path; 1, or -1 when it could not be written.
int xlsx_export_channel(const char* path, const channel_record& channel, const char* serial);
// The scan workbook: the plan's channels (a satellite plan's of polarisation class filter only,
// unless filter is 4) with an autofilter on "Type"; 1, or -1 when it could not be written.
int xlsx_export_log(const char* path, const plan_record& plan, channel_pol_code polarisation_filter,
                    const char* serial);
