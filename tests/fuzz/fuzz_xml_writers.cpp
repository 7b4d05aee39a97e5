// Fuzz target: the XML writers of datalogs (the XML log with its appends and plan list, and the XML
// Spreadsheet 2003 files) with channel records as a plan file may bring them: any bytes in the plan,
// channel and span names, any measured values. Every document written must be well formed for a
// real XML parser (libxml2), and the texts it reads back are the names made valid.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "core/channel.h"
#include "core/plan_record.h"
#include "platform/platform.h"
#include "records/xml_log.h"
#include "records/xml_spreadsheet.h"
#include "records/xml_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kLog = "/tmp/fuzz-log.xml";
constexpr const char* kPlans = "/tmp/fuzz-plans.xml";
constexpr const char* kSheet = "/tmp/fuzz-measures-xls.xml";
constexpr const char* kSpectrumSheet = "/tmp/fuzz-spectrum-xls.xml";
constexpr int kMostChannels = 4;
constexpr int kMostPoints = 64;

template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// Parses the document as the writers promise it: well formed, no network, no entity expansion
// beyond the predefined ones. The document, or null (a failed check).
xmlDocPtr parse(const char* device_path) {
    const std::string path = plat_path(device_path);
    return xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

void check_well_formed(const char* device_path) {
    xmlDocPtr document = parse(device_path);
    FUZZ_CHECK(document != nullptr);
    xmlFreeDoc(document);
}

// The value of an XPath expression in the document, as a string.
std::string text_at(xmlDocPtr document, const char* expression) {
    std::string out;
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    xmlXPathObjectPtr found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context);
    if (found) {
        xmlChar* text = xmlXPathCastToString(found);
        if (text) out = reinterpret_cast<const char*>(text);
        xmlFree(text);
    }
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    const int count = 1 + in.next<uint8_t>() % kMostChannels;
    std::vector<channel_record> channels(static_cast<size_t>(count));
    for (channel_record& channel : channels) {
        in.take(&channel, sizeof channel);
        terminate(channel.name);
        terminate(channel.plan_name);
        terminate(channel.network_name);
    }
    plan_record plan{};
    in.take(plan.name, sizeof plan.name);
    terminate(plan.name);
    plan.flags = in.next<uint8_t>() & PLAN_FLAG_SATELLITE;
    plan.channels = channels.data();
    plan.channel_count = static_cast<uint16_t>(count);
    std::vector<int16_t> points(1 + in.next<uint8_t>() % kMostPoints);
    in.take(points.data(), points.size() * sizeof points[0]);
    char span[12];
    in.take(span, sizeof span);
    terminate(span);

    // The XML log: a scan of the plan, then a channel and a channel with its spectrum appended.
    plat_unlink(kLog);
    const xml_log_spectrum trace{points.data(), static_cast<int>(points.size()), span, 470.0, 862.0};
    FUZZ_CHECK(log_xml_append(1, kLog, {&plan, nullptr, nullptr}) == 1);
    FUZZ_CHECK(log_xml_append(0, kLog, {&plan, &channels[0], nullptr}) == 1);
    FUZZ_CHECK(log_xml_append(2, kLog, {&plan, &channels[0], &trace}) == 1);
    xmlDocPtr log = parse(kLog);
    FUZZ_CHECK(log != nullptr);
    FUZZ_CHECK(text_at(log, "string(/log/qv7/@name)") == xml_valid_text(plan.name));
    xmlFreeDoc(log);

    xml_writer writer;
    FUZZ_CHECK(xml_create(&writer, kPlans) == 0);
    xml_write_plans(&writer, &plan, 1);
    FUZZ_CHECK(xml_close(&writer) == 0);
    xmlDocPtr plans = parse(kPlans);
    FUZZ_CHECK(plans != nullptr);
    FUZZ_CHECK(text_at(plans, "string(/plans/plan/@name)") == xml_valid_text(plan.name));
    FUZZ_CHECK(text_at(plans, "string(/plans/plan/channel/name)") == xml_valid_text(channels[0].name));
    xmlFreeDoc(plans);

    // The XML Spreadsheet 2003 files.
    FUZZ_CHECK(xls_save_measures(kSheet, channels.data(), count) == 1);
    check_well_formed(kSheet);
    const xls_spectrum_record spectrum{&channels[0], span,  static_cast<int>(points.size()),
                                       470.0,        862.0, points.data()};
    FUZZ_CHECK(xls_save_measure_spectrum(kSpectrumSheet, spectrum) == 1);
    check_well_formed(kSpectrumSheet);
    return 0;
}
