// logs2xlsx: turns stored datalogs (one packed Log message each) into one workbook,
// /media/data/logs/logs.xlsx: per datalog a title row, a header row and one row per measured
// channel, coloured by the stored verdicts, and an "Info" sheet.
//
// The value texts are this tool's own table's: the datalog workbook's (value_format) but for the
// level, clamped to 0.0 .. 110.0, and the C/N, limited by the measurement's type. The workbook is written
// under a private temporary name and renamed into place, so a failed or killed run never leaves a truncated
// logs.xlsx.
#include "tools/logs2xlsx/logs2xlsx.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/utils.h"
#include "core/value_format.h"
#include "platform/platform.h"
#include "protobuf/mensaje.pb-c.h"
#include "records/xlsx_common.h"

namespace {

constexpr const char* kLogFolder = "/media/data/logs";
constexpr const char* kWorkbook = "/media/data/logs/logs.xlsx";
constexpr int kTypeUnlocked = 100;
constexpr int kLevelTop = 1100;  // tenths of a dBuV: the table writes higher levels as ">110.0"

struct type_name {
    unsigned type;
    const char* name;
};
constexpr type_name kTypeNames[] = {{STANDARD_ANALOG, "ANALOG"}, {STANDARD_DVB_T, "DVBT"},
                                    {STANDARD_DVB_T2, "DVBT2"},  {STANDARD_DVB_C, "DVBC"},
                                    {STANDARD_DVB_C2, "DVBC2"},  {STANDARD_DVB_S, "DVBS"},
                                    {STANDARD_DVB_S2, "DVBS2"},  {STANDARD_ISDB_T, "ISDBT"},
                                    {STANDARD_J83B, "QAMB"},     {kTypeUnlocked, "UNLOCK"}};

const char* name_of_type(unsigned type) {
    for (const type_name& entry : kTypeNames)
        if (entry.type == type) return entry.name;
    return nullptr;
}

// The sheets and formats of the workbook being written, and the next free row.
struct book {
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* measures = nullptr;
    lxw_worksheet* info = nullptr;
    xlsx_format_set formats;
    lxw_row_t row = 0;
};

using text_formatter = void (*)(char*, int);

// The level as this tool's table writes it: clamped to ">110.0" and "<0.0"; "___" for a level not
// measured (a scan's channel it never reached).
void level_text(char* text, int value) {
    if (value == kLevelUnmeasured)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (value > kLevelTop)
        snprintf(text, VALUE_TEXT_SIZE, ">%d.%d", kLevelTop / 10, kLevelTop % 10);
    else if (value < 0)
        snprintf(text, VALUE_TEXT_SIZE, "<0.0");
    else
        snprintf(text, VALUE_TEXT_SIZE, "%d.%d", value / 10, value % 10);
}

// The C/N limit of this tool's table, by the type of the measurement: 45.0 dB for DVB-T, 20.0 for
// DVB-S and DVB-S2, 40.0 for every other.
int cn_limit(channel_standard_code type) {
    if (type == STANDARD_DVB_T) return 450;
    if (type == STANDARD_DVB_S || type == STANDARD_DVB_S2) return 200;
    return 400;
}

// A measurement cell: the value text in the format of its verdict (none when the verdict is absent).
void value_cell(book& b, lxw_col_t column, const char* text, bool has_verdict, int verdict) {
    worksheet_write_string(b.measures, b.row, column, text,
                           has_verdict ? xlsx_verdict_format(b.formats, verdict) : nullptr);
}

void ber_cell(book& b, lxw_col_t column, text_formatter format, bool has_value, int value, bool has_verdict,
              int verdict) {
    if (!has_value) return;
    char text[VALUE_TEXT_SIZE];
    format(text, value);
    value_cell(b, column, text, has_verdict, verdict);
}

// Columns 9 to 16 of a locked digital channel, by its standard.
void ber_cells(book& b, const QV7__Measures& m) {
    switch (m.type) {
        case 1:
        case 5:
            ber_cell(b, 9, format_ber_e6, m.has_cber, m.cber, m.has_checkcber, m.checkcber);
            ber_cell(b, 10, format_ber_e8, m.has_vber, m.vber, m.has_checkvber, m.checkvber);
            break;
        case 2:
        case 6:
            ber_cell(b, 9, format_ber_e6, m.has_cber, m.cber, m.has_checkcber, m.checkcber);
            ber_cell(b, 10, format_ber_e8, m.has_vber, m.vber, m.has_checkvber, m.checkvber);
            ber_cell(b, 11, format_lm, m.has_lm, m.lm, m.has_checklm, m.checklm);
            break;
        case 3:
            ber_cell(b, 9, format_ber_e8, m.has_cber, m.cber, m.has_checkcber, m.checkcber);
            break;
        case 9:
            ber_cell(b, 9, format_ber_e8, m.has_cber, m.cber, m.has_checkcber, m.checkcber);
            ber_cell(b, 10, format_ber_e8, m.has_vber, m.vber, m.has_checkvber, m.checkvber);
            break;
        case 7: {
            // Layers A, B and C: CBER in 9, 13, 15 and VBER in 10, 14, 16.
            static constexpr lxw_col_t kCberColumns[3] = {9, 13, 15};
            static constexpr lxw_col_t kVberColumns[3] = {10, 14, 16};
            for (size_t layer = 0; layer < 3; ++layer) {
                ber_cell(b, kCberColumns[layer], format_ber_e6, layer < m.n_cber_isdbt,
                         layer < m.n_cber_isdbt ? m.cber_isdbt[layer] : 0, layer < m.n_checkcber_isdbt,
                         layer < m.n_checkcber_isdbt ? m.checkcber_isdbt[layer] : -1);
                ber_cell(b, kVberColumns[layer], format_ber_e8, layer < m.n_vber_isdbt,
                         layer < m.n_vber_isdbt ? m.vber_isdbt[layer] : 0, layer < m.n_checkvber_isdbt,
                         layer < m.n_checkvber_isdbt ? m.checkvber_isdbt[layer] : -1);
            }
            break;
        }
        default:
            break;
    }
}

void channel_row(book& b, const QV7__Plan& plan, const QV7__Channel& channel) {
    worksheet_write_string(b.measures, b.row, 0, plan.name, nullptr);
    worksheet_write_string(b.measures, b.row, 1, channel.name, nullptr);
    double divisor = channel.satellite ? 1000.0 : 1000000.0;
    worksheet_write_number(b.measures, b.row, 2, channel.freq / divisor, b.formats.number);
    worksheet_write_number(b.measures, b.row, 4, channel.bw / 1000.0, b.formats.number);
    const QV7__Measures* measure = channel.measure;
    if (!measure) return;
    const QV7__Measures& m = *measure;
    if (const char* name = name_of_type(m.type)) worksheet_write_string(b.measures, b.row, 3, name, nullptr);

    const channel_standard_code standard = code_from<channel_standard_code>(m.type);
    bool analog = standard == STANDARD_ANALOG;
    bool locked_digital = !analog && m.lock && m.type != kTypeUnlocked;
    if (locked_digital && channel.params && channel.params->has_sr)
        worksheet_write_number(b.measures, b.row, 5, channel.params->sr, nullptr);

    char text[VALUE_TEXT_SIZE];
    level_text(text, m.level);
    value_cell(b, 6, text, m.has_checklevel, m.checklevel);
    format_cn(text, m.cn, cn_limit(standard));
    value_cell(b, 7, text, m.has_checkcn, m.checkcn);
    if (analog) {
        if (m.has_va) {
            format_va(text, m.va);
            value_cell(b, 12, text, m.has_checkva, m.checkva);
        }
        return;
    }
    if (!locked_digital) return;
    if (m.has_mer) {
        format_mer(text, m.mer, standard);
        value_cell(b, 8, text, m.has_checkmer, m.checkmer);
    }
    ber_cells(b, m);
}

// The datalog's file name without its extension (only a real one: a '.' inside the name).
std::string title_of(const std::string& file_name) {
    size_t dot = file_name.rfind('.');
    return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

void log_table(book& b, const std::string& file_name, const QV7__Log& log) {
    const std::string date = log.date ? log.date : "";
    size_t blank = date.find(' ');
    worksheet_write_string(b.measures, b.row, 0, title_of(file_name).c_str(), b.formats.bold);
    worksheet_write_string(b.measures, b.row, 1, "Date", b.formats.bold);
    worksheet_write_string(b.measures, b.row, 2, date.substr(0, blank).c_str(), b.formats.bold);
    worksheet_write_string(b.measures, b.row, 3, "Time", b.formats.bold);
    worksheet_write_string(b.measures, b.row, 4,
                           blank == std::string::npos ? "" : date.substr(blank + 1).c_str(), b.formats.bold);
    ++b.row;
    xlsx_title_row(b.measures, b.row, xlsx_column_titles, XLSX_COLUMN_COUNT, b.formats.bold, 20);
    ++b.row;
    const QV7__LogChannels& channels = *log.log_channels;
    for (size_t p = 0; p < channels.n_plans; ++p)
        for (size_t c = 0; c < channels.plans[p]->n_channels; ++c, ++b.row)
            channel_row(b, *channels.plans[p], *channels.plans[p]->channels[c]);
    ++b.row;  // one empty row before the next datalog
}

// The meter's serial: the first 16 bytes of its factory slot, up to a zero or an erased byte.
std::string meter_serial() {
    char bytes[16] = {};
    int n = file_read_at("/dev/mtdblock2", bytes, sizeof bytes, 0);
    std::string serial;
    for (int i = 0; i < n && bytes[i] != '\0' && bytes[i] != '\xFF'; ++i) serial += bytes[i];
    return serial;
}

// A datalog name must stay inside the datalog folder.
bool acceptable_name(const char* name) {
    return name[0] != '\0' && !strchr(name, '/') && strcmp(name, "..") != 0;
}

bool read_whole(const std::string& device_path, std::vector<uint8_t>& bytes) {
    std::ifstream in(plat_path(device_path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

enum class log_outcome { read, missing, damaged };

// Reads one datalog and tabulates it; read when it was a datalog (counted).
log_outcome add_log(book& b, const char* name) {
    const std::string path = std::string(kLogFolder) + "/" + name;
    std::vector<uint8_t> bytes;
    if (!acceptable_name(name) || !file_exist(path.c_str()) || !read_whole(path, bytes)) {
        printf("Error, el fichero %s no existe%s\n", name, plat_root_note().c_str());
        return log_outcome::missing;
    }
    QV7__Log* log = qv7__log__unpack(nullptr, bytes.size(), bytes.data());
    if (!log) {
        printf("Error, el fichero %s no tiene el formato correcto\n", name);
        return log_outcome::damaged;
    }
    if (log->log_case == QV7__LOG__LOG_LOG_CHANNELS && log->log_channels) log_table(b, name, *log);
    qv7__log__free_unpacked(log, nullptr);
    return log_outcome::read;
}

void info_sheet(book& b, int log_count) {
    worksheet_write_string(b.info, 0, 0, "Serial", b.formats.bold);
    worksheet_write_string(b.info, 0, 1, meter_serial().c_str(), nullptr);
    worksheet_write_string(b.info, 1, 0, "N# Logs", b.formats.bold);
    worksheet_write_number(b.info, 1, 1, log_count, nullptr);
    worksheet_set_column(b.info, 0, 1, 20, nullptr);
}

}  // namespace

int make_workbook(int count, const char* const* names) {
    // Rows go out one at a time (each sheet is written in row order), so that the memory stays the
    // same for any number of datalogs.
    xlsx_file file(kWorkbook, 0644, xlsx_cells::streamed);
    book b;
    b.workbook = file.workbook();
    if (!b.workbook) {
        printf("Error, no se puede crear %s\n", kWorkbook);
        return -1;
    }
    b.measures = workbook_add_worksheet(b.workbook, "Measures");
    b.info = workbook_add_worksheet(b.workbook, "Info");
    b.formats = xlsx_make_formats(b.workbook, true);
    worksheet_set_column(b.measures, 1, 1, 24, nullptr);

    int logs = 0, missing = 0;
    try {
        for (int i = 0; i < count; ++i) {
            const log_outcome outcome = add_log(b, names[i]);
            logs += outcome == log_outcome::read;
            missing += outcome == log_outcome::missing;
        }
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "Memory error!\n");
        return -1;
    }
    if (missing > 0) printf("Los nombres de los datalogs son relativos a %s\n", kLogFolder);
    // A workbook without a datalog replaces nothing: the one there may hold the user's tables.
    if (logs == 0) {
        printf("Error, no se ha leído ningún datalog: %s no cambia\n", kWorkbook);
        return -1;
    }
    info_sheet(b, logs);
    if (!file.close()) {
        printf("Error, no se puede escribir %s\n", kWorkbook);
        return -1;
    }
    return 0;
}
