// xml_spreadsheet: XML Spreadsheet 2003 writers of datalogs.
#include "records/xml_spreadsheet.h"

#include <cstdio>
#include <string>

#include "core/channel.h"
#include "core/config.h"
#include "platform/platform.h"
#include "records/column_titles.h"
#include "records/measure_format.h"
#include "records/quality_verdict.h"
#include "records/xml_log.h"
#include "records/xml_writer.h"

namespace {

constexpr int kTitleCells = 15;
constexpr int kAnalogBlankCells = 6;

constexpr const char* kPrologue =
    "<?xml version=\"1.0\"?>\n"
    "<?mso-application progid=\"Excel.Sheet\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n"
    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
    " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
    "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\n"
    "<Author>QV7</Author>\n"
    "<Created>2013-11-27T13:04:04Z</Created>\n"
    "</DocumentProperties>\n";

// The BER cells of a locked channel, by standard: before and after correction (-1: none).
struct ber_cells {
    channel_standard_code standard;
    int before;
    int after;
};
constexpr ber_cells kBerCells[] = {
    {STANDARD_DVB_T, MEASURE_CBER, MEASURE_VBER},
    {STANDARD_DVB_S, MEASURE_CBER, MEASURE_VBER},
    {STANDARD_DVB_T2, MEASURE_LDPC_BER, MEASURE_BCH_BER},
    {STANDARD_DVB_S2, MEASURE_LDPC_BER, MEASURE_BCH_BER},
    {STANDARD_DVB_C, MEASURE_DVBC_BER, -1},
    {STANDARD_J83B, MEASURE_J83B_BER1, MEASURE_J83B_BER2},
    {STANDARD_ISDB_T, MEASURE_CBER_A, MEASURE_VBER_A},
};

// The document being written.
class workbook {
  public:
    explicit workbook(const char* path) : path_(path), file_(plat_fopen(path, "w")) {
        if (file_) fputs(kPrologue, file_);
    }
    ~workbook() {
        if (file_) fclose(file_);
    }
    bool open() const { return file_ != nullptr; }

    void sheet(const char* name) { fprintf(file_, "<ss:Worksheet ss:Name=\"%s\">\n<Table>\n", name); }
    void end_sheet() { fputs("</Table>\n</ss:Worksheet>\n", file_); }
    void row() { fputs("<Row>\n", file_); }
    void end_row() { fputs("</Row>\n", file_); }
    void text(const char* value) {
        fprintf(file_, "<Cell><Data ss:Type=\"String\">%s</Data></Cell>\n", xml_escape_text(value).c_str());
    }
    void number(const char* format, double value) {
        char cell[48];
        snprintf(cell, sizeof cell, format, value);
        fprintf(file_, "<Cell><Data ss:Type=\"Number\">%s</Data></Cell>\n", cell);
    }
    void integer(int value) { fprintf(file_, "<Cell><Data ss:Type=\"Number\">%d</Data></Cell>\n", value); }

    // Ends the document: 1, or -1 after perror(label) with the partial file removed.
    int finish(const char* label) {
        fputs("</Workbook>\n", file_);
        bool ok = fflush(file_) == 0 && ferror(file_) == 0;
        ok &= fclose(file_) == 0;
        file_ = nullptr;
        if (ok) return 1;
        perror(label);
        plat_unlink(path_);
        return -1;
    }

  private:
    const char* path_;
    FILE* file_;
};

// One measurement cell: "%s%s" of the value text and the unit text.
void measure_cell(workbook& book, const channel_record& channel, int index) {
    char value[VALUE_TEXT_SIZE] = {};
    char unit[MEASURE_UNIT_SIZE] = {};
    format_measure(value, unit, measure_value(channel, index), index, channel);
    book.text((std::string(value) + unit).c_str());
}

void measure_sheet_start(workbook& book) {
    book.sheet("Measure");
    book.row();
    for (int i = 0; i < kTitleCells; ++i) book.text(xlsx_column_titles[i]);
    book.end_row();
}

void channel_row(workbook& book, const channel_record& channel) {
    book.row();
    book.text(channel.plan_name);
    book.text(channel.name);
    char frequency[32];
    double mhz = channel.satellite ? channel.frequency / 1e3 : channel.frequency / 1e6;
    snprintf(frequency, sizeof frequency, "%.3fMHz", mhz);
    book.text(frequency);
    book.integer(channel.id);
    if (channel.kind == CHANNEL_KIND_ANALOG) {
        for (int i = 0; i < kAnalogBlankCells; ++i) book.text("");
        for (int index : {MEASURE_VIDEO, MEASURE_AUDIO, MEASURE_VA, MEASURE_CN})
            measure_cell(book, channel, index);
    } else {
        measure_cell(book, channel, MEASURE_POWER);
        measure_cell(book, channel, MEASURE_CN);
        const ber_cells* bers = nullptr;
        for (const ber_cells& row : kBerCells)
            if (row.standard == channel.standard) bers = &row;
        if (channel.lock) {
            measure_cell(book, channel, MEASURE_MER);
            if (bers) measure_cell(book, channel, bers->before);
            if (bers && bers->after >= 0) measure_cell(book, channel, bers->after);
        }
    }
    book.end_row();
}

void spectrum_sheet(workbook& book, const xls_spectrum_record& spectrum) {
    int units = units_index(display_units);
    book.sheet("Spectrum");
    book.row();
    std::string title = std::string("Spectrum (") + level_unit_names[units] + ", " +
                        (spectrum.span ? spectrum.span : "") + ")";
    book.text(title.c_str());
    book.end_row();
    double step = spectrum.count > 1 ? (spectrum.stop_mhz - spectrum.start_mhz) / (spectrum.count - 1) : 0;
    for (int i = 0; spectrum.points && i < spectrum.count; ++i) {
        book.row();
        book.number("%.2f", spectrum.start_mhz + i * step);
        book.number("%.1f", xml_spectrum_level(spectrum.points[i], units));
        book.end_row();
    }
    book.end_sheet();
}

int save(const char* path, const char* label, const channel_record* channels, int count,
         const xls_spectrum_record* spectrum) {
    workbook book(path);
    if (!book.open()) {
        perror(label);
        return -1;
    }
    measure_sheet_start(book);
    for (int i = 0; channels && i < count; ++i) channel_row(book, channels[i]);
    book.end_sheet();
    if (spectrum) spectrum_sheet(book, *spectrum);
    return book.finish(label);
}

}  // namespace

int xls_save_measure(const char* path, const channel_record& channel) {
    return save(path, "xls_save_measure", &channel, 1, nullptr);
}

int xls_save_measure_spectrum(const char* path, const xls_spectrum_record& spectrum) {
    if (!spectrum.channel) return -1;
    return save(path, "xls_save_measure", spectrum.channel, 1, &spectrum);
}

int xls_save_measures(const char* path, const channel_record* channels, int count) {
    return save(path, "xls_save_measures", channels, count, nullptr);
}
