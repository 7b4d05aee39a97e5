// xml_log: the XML form of a datalog: a document with the meter's hardware and software identity
// followed by channel elements with their measurements and verdicts, to which later measurements
// are appended, and the XML form of the plan list. Nothing in QV7 calls it; it runs on the caller's
// thread, which owns the file.
//
//   <log>
//   	<qv7 type="0" name="PLAN" date="03/15/24 10:15">
//   		<hardware>...</hardware>
//   		<versions><app>1.31.00006</app></versions>
//   		<channel ...>...</channel>   (one per append, or one per channel of a scan)
//   	</qv7>
//   </log>
#pragma once

#include <cstdint>

#include "records/xml_writer.h"

struct channel_record;
struct plan_record;

// A spectrum trace as the spectrum screen holds it: points in 1/32 dB (dBuV), its span text and the
// frequency of its first point and of its last one (MHz).
struct xml_log_spectrum {
    const int16_t* points = nullptr;
    int count = 0;
    const char* span = nullptr;
    double start_mhz = 0;
    double stop_mhz = 0;
};

// What one datalog of a type carries: the plan; the channel (types 0, 2 and 3); the trace (type 2).
struct xml_log_source {
    const plan_record* plan = nullptr;
    const channel_record* channel = nullptr;
    const xml_log_spectrum* spectrum = nullptr;
};

// The verdict texts: "pass", "warning", "fail"; "none" without a verdict.
const char* xml_verdict_text(int verdict);
// The bar count 1..20 of a value of measurement index 0..2 on the channel's path; 1 for the others.
int xml_bars(int value, int index, bool satellite);
// A trace point in 1/32 dBuV as a level in the configured unit (dB).
double xml_spectrum_level(int16_t point, int units);

// Writes the elements of one datalog of the type (a channel, the plan's channels, or a channel with
// its spectrum) at the writer's depth.
void xml_write_log_elements(xml_writer* writer, int type, const xml_log_source& source);
// Writes the hardware and versions elements.
void xml_write_identity(xml_writer* writer);
// Writes a "plans" element with one "plan" per plan and its channels.
void xml_write_plans(xml_writer* writer, const plan_record* plans, int count);

// Appends the datalog of the type to the XML log at path: a new document when the file does not
// exist, otherwise the new elements before the closing tags. 1; 255 after "Error to create log
// file: %s\n" (the file does not open) or "Error: end tag not found" (it holds no "</qv7>" line; the
// file is left as it was).
int log_xml_append(int type, const char* path, const xml_log_source& source);
