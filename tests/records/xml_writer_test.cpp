// The XML writer: documents with awkward names stay well formed for xmllint.
#include "records/xml_writer.h"

#include <string>

#include "core/utils.h"
#include "tests/support/bench_root.h"

namespace {

class XmlWriterTest : public BenchRootTest {};

TEST_F(XmlWriterTest, AwkwardTextsAndAttributesGiveAWellFormedDocument) {
    xml_writer writer;
    ASSERT_EQ(xml_create(&writer, "/tmp/log.xml"), 0);
    const xml_attribute qv7[] = {
        {"type", "0"}, {"name", "A \"quoted\" & <odd> 'name'"}, {"date", "03/15/24"}, {nullptr, nullptr}};
    xml_open_element(&writer, "log", nullptr);
    xml_open_element(&writer, "qv7", qv7);
    xml_text_element(&writer, "model", nullptr, "QV7");
    xml_text_element(&writer, "sn", nullptr, "a]]>b<c");
    xml_tenths(&writer, "lm", nullptr, -5);
    xml_int(&writer, "id", nullptr, 42);
    const int ints[] = {1, -2, 3};
    const float floats[] = {1.25f, -0.5f};
    const unsigned char bytes[] = {0x00, 0xAB};
    xml_ints(&writer, "ints", nullptr, ints, 3);
    xml_floats(&writer, "floats", nullptr, floats, 2);
    xml_hex_bytes(&writer, "mac", nullptr, bytes, 2);
    xml_close_element(&writer, "qv7");
    xml_close_element(&writer, "log");
    ASSERT_EQ(xml_close(&writer), 0);

    std::string output;
    EXPECT_EQ(run_capture("xmllint --noout '" + real("/tmp/log.xml") + "'", &output, true), 0) << output;
    std::string text = read_text("/tmp/log.xml");
    EXPECT_NE(text.find("\t\t<lm>-0.5</lm>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<ints>1,-2,3</ints>"), std::string::npos);
    EXPECT_NE(text.find("<floats>1.2,-0.5</floats>"), std::string::npos);
    EXPECT_NE(text.find("<mac>0x00,0xAB</mac>"), std::string::npos);
    EXPECT_NE(text.find("\t<qv7 type=\"0\" name=\"A &quot;quoted&quot; &amp; &lt;odd&gt; &apos;name&apos;\""),
              std::string::npos);
    // xmllint reads the texts back as they were given.
    EXPECT_EQ(run_capture("xmllint --xpath 'string(//sn)' '" + real("/tmp/log.xml") + "'", &output), 0);
    EXPECT_EQ(output, "a]]>b<c\n");
    EXPECT_EQ(run_capture("xmllint --xpath 'string(//qv7/@name)' '" + real("/tmp/log.xml") + "'", &output),
              0);
    EXPECT_EQ(output, "A \"quoted\" & <odd> 'name'\n");
    EXPECT_EQ(xml_tenths_text(-123), "-12.3");
    EXPECT_EQ(xml_tenths_text(7), "0.7");
}

// Names as a plan file may bring them: control bytes and bytes that are not UTF-8 become U+FFFD,
// in element texts and attributes alike, and xmllint reads the document; good UTF-8 stays.
TEST_F(XmlWriterTest, ControlBytesAndBadUtf8StillGiveAWellFormedDocument) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct name_case {
        const char* what;
        const char* name;
        std::string reads_back;
    };
    const name_case cases[] = {
        {"start of heading", "E3\x01", "E3" + kReplacement},
        {"vertical tab", "E3\x0b", "E3" + kReplacement},
        {"a byte that is never UTF-8", "E3\xff", "E3" + kReplacement},
        {"a stray continuation byte",
         "E\x80"
         "3",
         "E" + kReplacement + "3"},
        {"a sequence cut short", "E3\xE2\x82", "E3" + kReplacement},
        {"an overlong slash",
         "E\xC0\xAF"
         "3",
         "E" + kReplacement + kReplacement + "3"},
        {"a surrogate",
         "E\xED\xA0\x80"
         "3",
         "E" + kReplacement + "3"},
        {"U+FFFE",
         "E\xEF\xBF\xBE"
         "3",
         "E" + kReplacement + "3"},
        {"past U+10FFFF",
         "E\xF4\x90\x80\x80"
         "3",
         "E" + kReplacement + "3"},
        {"good UTF-8 with markup", "M\xC3\xA1laga <\xE2\x82\xAC>", "M\xC3\xA1laga <\xE2\x82\xAC>"},
        {"tab and line ends", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"a carriage return among markup", "<a\r&>", "<a\r&>"},
    };
    for (const name_case& c : cases) {
        xml_writer writer;
        ASSERT_EQ(xml_create(&writer, "/tmp/names.xml"), 0);
        const xml_attribute attributes[] = {{"name", c.name}, {nullptr, nullptr}};
        xml_open_element(&writer, "plan", attributes);
        xml_text_element(&writer, "name", nullptr, c.name);
        xml_close_element(&writer, "plan");
        ASSERT_EQ(xml_close(&writer), 0);
        const std::string path = real("/tmp/names.xml");
        std::string output;
        ASSERT_EQ(run_capture("xmllint --noout '" + path + "'", &output, true), 0)
            << c.what << ": " << output;
        EXPECT_EQ(run_capture("xmllint --xpath 'string(//name)' '" + path + "'", &output), 0) << c.what;
        EXPECT_EQ(output, c.reads_back + "\n") << c.what;
        EXPECT_EQ(run_capture("xmllint --xpath 'string(//plan/@name)' '" + path + "'", &output), 0) << c.what;
        EXPECT_EQ(output, c.reads_back + "\n") << c.what;
    }
}

TEST_F(XmlWriterTest, AFileThatCannotBeCreatedIsReported) {
    xml_writer writer;
    EXPECT_EQ(xml_create(&writer, "/etc/QV7/readonly.xml"), -1);  // the root file system is read-only
    EXPECT_EQ(xml_close(&writer), -1);
}

}  // namespace
