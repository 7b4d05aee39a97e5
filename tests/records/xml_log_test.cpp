// The XML datalog and the XML Spreadsheet 2003 writers, judged by real readers: xmllint for the XML
// log, LibreOffice (headless, converting each sheet to CSV) for the spreadsheet.
#include "records/xml_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/channel.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "records/xml_spreadsheet.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace fs = std::filesystem;

namespace {

channel_record digital_channel(const char* name, int standard, bool locked) {
    channel_record c{};
    snprintf(c.name, sizeof c.name, "%s", name);
    snprintf(c.plan_name, sizeof c.plan_name, "CCIR");
    c.id = 21;
    c.frequency = 474000000;
    c.bandwidth = 8000000;
    c.kind = CHANNEL_KIND_DIGITAL;
    c.standard = code_from<channel_standard_code>(standard);
    c.lock = locked ? 1 : 0;
    c.level = 654;
    c.cn = 281;
    c.mer = 305;
    c.cber = 312;
    c.vber = 799;
    c.constellation = CONSTELLATION_64QAM;
    c.symbol_rate = 1;
    c.temperature = -15;
    return c;
}

channel_record analog_channel() {
    channel_record c{};
    snprintf(c.name, sizeof c.name, "E5");
    snprintf(c.plan_name, sizeof c.plan_name, "CCIR");
    c.id = 5;
    c.frequency = 175250000;
    c.bandwidth = 7000000;
    c.kind = CHANNEL_KIND_ANALOG;
    c.analog_level = 702;
    c.audio_level = 582;
    c.va = 120;
    c.analog_cn = 455;
    return c;
}

class XmlLogTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        std::fstream flash(real("/dev/mtdblock2"), std::ios::in | std::ios::out | std::ios::binary);
        flash.write("QV7-000123\0", 11);
        flash.close();
        std::fstream data(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        data.write("\x00\x1a\x2b\x3c\x4d\x5e", 6);
        data.close();
        channels_ = {digital_channel("C21", 1, true), analog_channel(), digital_channel("C<&>", 3, false)};
        plan_ = plan_record{};
        snprintf(plan_.name, sizeof plan_.name, "A \"quoted\" & <plan>");
        plan_.channels = channels_.data();
        plan_.channel_count = static_cast<uint16_t>(channels_.size());
        fs::create_directories(real("/tmp/logs"));
    }
    // xmllint's verdict on a file and the text of an XPath expression in it.
    std::string xpath(const std::string& device_path, const std::string& expression) {
        std::string output;
        run_capture("xmllint --xpath '" + expression + "' '" + real(device_path) + "'", &output);
        return output;
    }
    bool well_formed(const std::string& device_path, std::string* errors) {
        return run_capture("xmllint --noout '" + real(device_path) + "'", errors, true) == 0;
    }

    std::vector<channel_record> channels_;
    plan_record plan_{};
};

// Each CSV file LibreOffice makes of the sheets of a workbook, by sheet name.
std::map<std::string, std::string> spreadsheet_as_csv(const std::string& file, const std::string& work) {
    std::string output;
    int rc =
        run_capture("cd '" + work + "' && timeout 120 soffice -env:UserInstallation=file://" + work +
                        "/lo-profile --headless --infilter='MS Excel 2003 XML' --convert-to "
                        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                        "--outdir '" +
                        work + "/csv' '" + file + "'",
                    &output, true);
    std::map<std::string, std::string> sheets;
    if (rc != 0) return sheets;
    std::string stem = fs::path(file).stem().string();
    for (const auto& entry : fs::directory_iterator(work + "/csv")) {
        std::string name = entry.path().stem().string();
        if (name.rfind(stem + "-", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        sheets[name.substr(stem.size() + 1)] = text.str();
    }
    return sheets;
}

}  // namespace

// A first append makes the document; later ones add channels before the closing tags; every state
// is well formed and reads back.
TEST_F(XmlLogTest, AppendsBuildOneWellFormedDocument) {
    const char* path = "/tmp/logs/log.xml";
    xml_log_source one{&plan_, &channels_[0], nullptr};
    ASSERT_EQ(log_xml_append(0, path, one), 1);
    std::string errors;
    ASSERT_TRUE(well_formed(path, &errors)) << errors << read_text(path);
    EXPECT_EQ(xpath(path, "string(//qv7/@name)"), "A \"quoted\" & <plan>\n");
    EXPECT_EQ(xpath(path, "string(//hardware/sn)"), "QV7-000123\n");
    EXPECT_EQ(xpath(path, "string(//hardware/mainboard)"), "No Serial\n") << "an erased slot";
    EXPECT_EQ(xpath(path, "string(//hardware/mac)"), "00:1a:2b:3c:4d:5e\n");
    EXPECT_EQ(xpath(path, "string(//versions/app)"), "1.31.00006\n");
    EXPECT_EQ(xpath(path, "string(//channel/digital/status)"), "LOCK\n");
    EXPECT_EQ(xpath(path, "string(//channel/freq)"), "474000000\n");
    EXPECT_EQ(xpath(path, "string(//channel/temp)"), "-1.5\n");
    EXPECT_EQ(xpath(path, "string(//channel/digital/power/@check)"), "none\n") << "no profile loaded";
    EXPECT_NE(xpath(path, "string(//channel/digital/power/@bars)"), "\n");
    EXPECT_EQ(xpath(path, "count(//channel/digital/preber)"), "1\n");
    EXPECT_EQ(xpath(path, "count(//channel/digital/postber)"), "1\n");

    xml_log_source constellation{&plan_, &channels_[2], nullptr};
    ASSERT_EQ(log_xml_append(3, path, constellation), 1);
    xml_log_source scan{&plan_, nullptr, nullptr};
    ASSERT_EQ(log_xml_append(1, path, scan), 1);
    ASSERT_TRUE(well_formed(path, &errors)) << errors << read_text(path);
    EXPECT_EQ(xpath(path, "count(//qv7/channel)"), "5\n");
    EXPECT_EQ(xpath(path, "count(//qv7)"), "1\n");
    EXPECT_EQ(xpath(path, "string(//qv7/channel[2]/name)"), "C<&>\n");
    EXPECT_EQ(xpath(path, "string(//qv7/channel[2]/digital/status)"), "UNLOCK\n");
    EXPECT_EQ(xpath(path, "count(//qv7/channel[2]/digital/mer)"), "0\n") << "only a locked channel has a MER";
    EXPECT_EQ(xpath(path, "string(//qv7/channel[4]/analog/level/@units)"), "dBµV\n");
    std::string text = read_text(path);
    EXPECT_EQ(text.substr(text.size() - 15), "\t</qv7>\n</log>\n");
}

// A spectrum datalog carries its trace in the unit shown; a document whose closing tags stand
// otherwise (CR LF, blanks) still takes the append; one without them is refused and left alone.
TEST_F(XmlLogTest, SpectrumAndForeignEndings) {
    const char* path = "/tmp/logs/spectrum.xml";
    std::vector<int16_t> points = {32 * 60, 32 * 61 + 16, -32 * 5};
    xml_log_spectrum trace{points.data(), static_cast<int>(points.size()), "10 MHz", 470, 480};
    xml_log_source source{&plan_, &channels_[0], &trace};
    ASSERT_EQ(log_xml_append(2, path, source), 1);
    std::string errors;
    ASSERT_TRUE(well_formed(path, &errors)) << errors;
    EXPECT_EQ(xpath(path, "string(//channel/spectrum)"), "60.0,61.5,-5.0\n");
    EXPECT_EQ(xpath(path, "string(//channel/spectrum/@size)"), "3\n");
    EXPECT_EQ(xpath(path, "string(//channel/spectrum/@span)"), "10 MHz\n");

    const char* foreign = "/tmp/logs/foreign.xml";
    std::ofstream(real(foreign))
        << "<log>\r\n  <qv7 type=\"0\">\r\n  </qv7>\r\n</log>\r\n<!-- a longer tail than ours -->\r\n";
    xml_log_source one{&plan_, &channels_[1], nullptr};
    ASSERT_EQ(log_xml_append(0, foreign, one), 1);
    ASSERT_TRUE(well_formed(foreign, &errors)) << errors << read_text(foreign);
    EXPECT_EQ(xpath(foreign, "count(//qv7/channel/analog)"), "1\n");

    const char* broken = "/tmp/logs/broken.xml";
    std::ofstream(real(broken)) << "<log>\n\t<qv7>\n";
    std::string before = read_text(broken);
    capture_stdout out;
    int result = log_xml_append(0, broken, one);
    EXPECT_EQ(out.text(), "Error: end tag not found\n");
    EXPECT_EQ(result, 255);
    EXPECT_EQ(read_text(broken), before);
}

// Channel and plan names with control bytes or bytes that are not UTF-8, as a plan file may bring
// them, still give documents that xmllint reads: the XML log with its appends and the XML
// Spreadsheet 2003 files.
TEST_F(XmlLogTest, NamesWithControlBytesOrBadUtf8GiveWellFormedDocuments) {
    const char* names[] = {"E3\x01", "E3\x0b", "E3\xff"};
    for (size_t i = 0; i < std::size(names); ++i) {
        snprintf(channels_[i].name, sizeof channels_[i].name, "%s", names[i]);
        snprintf(channels_[i].plan_name, sizeof channels_[i].plan_name, "P%s", names[i]);
    }
    snprintf(plan_.name, sizeof plan_.name, "%s", names[2]);
    const char* log = "/tmp/logs/names.xml";
    ASSERT_EQ(log_xml_append(1, log, {&plan_, nullptr, nullptr}), 1);
    ASSERT_EQ(log_xml_append(0, log, {&plan_, &channels_[1], nullptr}), 1);
    std::vector<int16_t> points = {32 * 60};
    xml_log_spectrum trace{points.data(), 1, "10\x02MHz", 470, 480};
    ASSERT_EQ(log_xml_append(2, log, {&plan_, &channels_[2], &trace}), 1);
    ASSERT_EQ(xls_save_measures("/tmp/logs/names-xls.xml", channels_.data(), 3), 1);
    xls_spectrum_record spectrum{&channels_[0], "10\x02MHz", 1, 470, 480, points.data()};
    ASSERT_EQ(xls_save_measure_spectrum("/tmp/logs/names-spectrum-xls.xml", spectrum), 1);
    ASSERT_EQ(xls_save_measure("/tmp/logs/names-one-xls.xml", channels_[1]), 1);
    for (const char* file : {log, "/tmp/logs/names-xls.xml", "/tmp/logs/names-spectrum-xls.xml",
                             "/tmp/logs/names-one-xls.xml"}) {
        std::string errors;
        EXPECT_TRUE(well_formed(file, &errors)) << file << ": " << errors;
    }
    EXPECT_EQ(xpath(log, "string(//qv7/channel[4]/name)"), "E3\xEF\xBF\xBD\n");
    EXPECT_EQ(xpath(log, "string(//qv7/@name)"), "E3\xEF\xBF\xBD\n");
}

TEST_F(XmlLogTest, FilesThatCannotBeWritten) {
    xml_log_source one{&plan_, &channels_[0], nullptr};
    // The root file system is read-only on the bench, as on the meter.
    std::ofstream(real("/etc/QV7/log.xml")) << "<log>\n\t</qv7>\n</log>\n";
    capture_stdout out;
    int existing = log_xml_append(0, "/etc/QV7/log.xml", one);
    int fresh = log_xml_append(0, "/etc/QV7/new.xml", one);
    std::string console = out.text();
    EXPECT_EQ(existing, 255);
    EXPECT_EQ(fresh, 255);
    EXPECT_NE(console.find("Error to create log file: /etc/QV7/log.xml\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Error to create xml file: /etc/QV7/new.xml\n"), std::string::npos) << console;
}

TEST(XmlLogBars, LinearOnThePathsRangeAndClamped) {
    struct {
        int value, index;
        bool satellite;
        int bars;
    } cases[] = {{350, 0, false, 1},     {850, 0, false, 20},   {600, 1, false, 10}, {100, 2, false, 1},
                 {2000, 0, false, 20},   {600, 0, true, 10},    {800, 0, true, 20},  {900, 3, false, 1},
                 {INT_MIN, 0, false, 1}, {INT_MAX, 1, true, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(xml_bars(c.value, c.index, c.satellite), c.bars) << c.value << " " << c.index;
    EXPECT_STREQ(xml_verdict_text(0), "pass");
    EXPECT_STREQ(xml_verdict_text(1), "warning");
    EXPECT_STREQ(xml_verdict_text(2), "fail");
    EXPECT_STREQ(xml_verdict_text(-1), "none");
}

// LibreOffice reads the spreadsheet with every cell in place, awkward names included.
TEST_F(XmlLogTest, SpreadsheetOpensInLibreOffice) {
    ASSERT_EQ(run_capture("command -v soffice", nullptr), 0)
        << "LibreOffice (libreoffice-calc-nogui) is needed";
    channels_[2].lock = 0;
    snprintf(channels_[2].name, sizeof channels_[2].name, "a]]>b<c");
    ASSERT_EQ(xls_save_measures("/tmp/logs/list-xls.xml", channels_.data(), 3), 1);
    std::vector<int16_t> points = {32 * 60, 32 * 61 + 16};
    xls_spectrum_record spectrum{&channels_[0], "10 MHz", 2, 470, 480, points.data()};
    ASSERT_EQ(xls_save_measure_spectrum("/tmp/logs/spectrum-xls.xml", spectrum), 1);
    ASSERT_EQ(xls_save_measure("/tmp/logs/one-xls.xml", channels_[1]), 1);

    std::string errors;
    for (const char* file : {"/tmp/logs/list-xls.xml", "/tmp/logs/spectrum-xls.xml", "/tmp/logs/one-xls.xml"})
        EXPECT_TRUE(well_formed(file, &errors)) << file << errors;

    std::string work = root_ + "/lo";
    fs::create_directories(work + "/csv");
    auto list = spreadsheet_as_csv(real("/tmp/logs/list-xls.xml"), work);
    ASSERT_EQ(list.count("Measure"), 1u) << "LibreOffice did not open the workbook";
    std::vector<std::string> rows;
    std::stringstream lines(list["Measure"]);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << list["Measure"];
    EXPECT_EQ(rows[0].rfind("Plan,Name,Freq (MHz),Type,BW (MHz),Symbol Rate,", 0), 0u) << rows[0];
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','), 14) << "15 titles";
    EXPECT_EQ(rows[1].rfind("CCIR,C21,474.000MHz,21,", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find("dBµV"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[2].rfind("CCIR,E5,175.250MHz,5,,,,,,,", 0), 0u)
        << "six empty cells, then the analog values: " << rows[2];
    EXPECT_EQ(rows[3].rfind("CCIR,a]]>b<c,474.000MHz,21,", 0), 0u) << rows[3];
    // Unlocked: power and C/N, then nothing (the reader pads every row to the sheet's width).
    EXPECT_EQ(rows[3], "CCIR,a]]>b<c,474.000MHz,21,65.4dBµV,28.1dB,,,,,,,,,");

    auto with_spectrum = spreadsheet_as_csv(real("/tmp/logs/spectrum-xls.xml"), work);
    ASSERT_EQ(with_spectrum.count("Spectrum"), 1u);
    EXPECT_EQ(with_spectrum["Spectrum"], "\"Spectrum (dBµV, 10 MHz)\",\n470,60\n480,61.5\n")
        << with_spectrum["Spectrum"];
}
