// The console operations: colours, padding and cuts.
#include "core/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string captured(void (*print)()) {
    testing::internal::CaptureStdout();
    print();
    return testing::internal::GetCapturedStdout();
}

TEST(Console, LabelIsPaddedTo40Columns) {
    EXPECT_EQ(captured([] { console_label("%s", "0123456789"); }),
              "\033[34m0123456789\033[0m" + std::string(30, ' '));
    std::string long_text(45, 'x');
    testing::internal::CaptureStdout();
    console_label("%s", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[34m" + long_text + "\033[0m");
}

TEST(Console, LabelKeepsAt59Characters) {
    std::string text(80, 'y');
    testing::internal::CaptureStdout();
    console_label("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[34m" + std::string(59, 'y') + "\033[0m");
}

TEST(Console, StatusColourFollowsTheFormat) {
    EXPECT_EQ(captured([] { console_status("OK SILABS Si%d", 2183); }),
              "\033[32m[OK SILABS Si2183]\n\033[0m");
    EXPECT_EQ(captured([] { console_status("KO"); }), "\033[31m[KO]\n\033[0m");
    // The format decides, not the result.
    EXPECT_EQ(captured([] { console_status("%s", "OK"); }), "\033[31m[OK]\n\033[0m");
}

TEST(Console, ErrorAndInfoCutAt126Characters) {
    std::string text(200, 'e');
    testing::internal::CaptureStdout();
    console_error("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[31m" + std::string(126, 'e') + "\n\033[0m");
    EXPECT_EQ(captured([] { console_info("n=%d", 5); }), "\033[36mn=5\n\033[0m");
}

}  // namespace
