// logs2xlsx on the datalogs of a running QV7: the datalog that the meter saved at the remote side's
// request makes the workbook (judged by openpyxl); a run that reads no datalog (a full path where a
// name is expected, the help option, a name that is not there) keeps that workbook as it was, and
// says which names it did not find and where names are looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/factory.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"
#include "tests/support/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kSetRemote = 0x0f, kSaveLog = 0x20;

class Logs2xlsxE2ETest : public QV7ProcessTest {
  protected:
    int logs2xlsx(const std::string& arguments, std::string* out) {
        return run_capture(program_command("logs2xlsx") + " " + arguments, out, true);
    }
    // The name of the first datalog in the logs folder ("" while there is none).
    std::string saved_datalog() {
        if (!fs::exists(real("/media/data/logs"))) return "";
        for (const auto& entry : fs::directory_iterator(real("/media/data/logs")))
            if (entry.path().extension() == ".log") return entry.path().filename().string();
        return "";
    }
};

TEST_F(Logs2xlsxE2ETest, TheWorkbookOfTheMetersDatalogIsKeptUntilANewOneHoldsADatalog) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    {
        raw_client client(1111);
        ASSERT_EQ(client.exchange({kSetRemote, 1}), frame({kSetRemote + 0x30}));  // Channel Info
        ASSERT_TRUE(wait_until([&] {
            client.exchange({kSaveLog});
            return !saved_datalog().empty();
        })) << read_text("/tmp/qv7.out");
    }
    const std::string name = saved_datalog();
    std::string out;
    EXPECT_EQ(logs2xlsx(name, &out), 255);
    xlsx_book book = xlsx_read(real("/media/data/logs/logs.xlsx"));
    ASSERT_TRUE(book.opened) << out;
    EXPECT_EQ(book.value("Measures", "A1"), name.substr(0, name.size() - 4));
    EXPECT_EQ(book.value("Info", "B2"), "1");
    const std::string workbook = read_text("/media/data/logs/logs.xlsx");

    struct keep_case {
        std::string arguments;
        std::vector<std::string> said;
    };
    const keep_case cases[] = {
        {"/media/data/logs/" + name,
         {"Error, el fichero /media/data/logs/" + name + " no existe",
          "Los nombres de los datalogs son relativos a /media/data/logs\n",
          "Error, no se ha leído ningún datalog: /media/data/logs/logs.xlsx no cambia\n"}},
        {"-h", {"Error, Usage: "}},
        {"other.log missing.log",
         {"Error, el fichero other.log no existe", "Error, el fichero missing.log no existe",
          "Los nombres de los datalogs son relativos a /media/data/logs\n"}},
    };
    for (const keep_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(logs2xlsx(c.arguments, &out), 255);
        for (const std::string& line : c.said) EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(read_text("/media/data/logs/logs.xlsx"), workbook) << "the workbook was replaced";
    }
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
