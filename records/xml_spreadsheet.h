// xml_spreadsheet: the older datalog spreadsheet: XML Spreadsheet 2003 files holding one channel,
// one channel with its spectrum, or a list of channels. Nothing in QV7 calls it; it runs on the
// caller's thread.
#pragma once

#include <cstdint>

struct channel_record;

// A channel with the spectrum trace it was saved with: points in 1/32 dBuV from start to stop (MHz).
struct xls_spectrum_record {
    const channel_record* channel = nullptr;
    const char* span = nullptr;
    int count = 0;
    double start_mhz = 0;
    double stop_mhz = 0;
    const int16_t* points = nullptr;
};

// A workbook with the "Measure" sheet of one channel: 1, or -1 (perror "xls_save_measure") when the
// file cannot be written; no partial file is left.
int xls_save_measure(const char* path, const channel_record& channel);
// The same with the "Spectrum" sheet of the trace.
int xls_save_measure_spectrum(const char* path, const xls_spectrum_record& spectrum);
// One row per channel: 1, or -1 (perror "xls_save_measures").
int xls_save_measures(const char* path, const channel_record* channels, int count);
