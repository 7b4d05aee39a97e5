// The channel plans changed from the network while the screens show them: QV7 on a bench root,
// custom plans made and deleted through the remote-control protocol while the System Scan screen
// and the plan option list show the lists, the screens read back through the bench. A screen that
// kept a freed plan (or a freed plan's name) shows it here; in the sanitized build the read of the
// freed memory ends QV7 at once.
#include <gtest/gtest.h>

#include <string>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr const char* kScene = R"({"name": "plan lists",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5}]}})";

// The terrestrial lists of a bench root hold three factory plans; a custom copy goes after them.
constexpr uint8_t kCustomIndex = 3;
constexpr uint8_t kLastPlan = 255;

class PlanListsE2ETest : public RemoteMeterTest {
  protected:
    void SetUp() override {
        RemoteMeterTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    }
    // One request that the meter acknowledges with its reply code and no data. Each request comes
    // on a connection of its own, as the waits for a screen between them may outlast the meter's
    // patience with a silent client.
    bool acknowledged(monitor_code code, uint8_t value) {
        return reconnect() &&
               client_->exchange({code, value}) == frame({static_cast<uint8_t>(code + MONITOR_REPLY_OFFSET)});
    }
    // The meter still answers (a sanitized QV7 that read freed memory has ended).
    bool answers() {
        return reconnect() && client_->exchange(raw_client::kProbe) == frame(raw_client::kProbeReply);
    }
};

TEST_F(PlanListsE2ETest, APlanDeletedWhileSystemScanIsAwayIsNotDrawnWhenItComesBack) {
    // A custom copy of the first plan, made current and shown on System Scan.
    ASSERT_TRUE(acknowledged(CMD_CUSTOMPLAN, 0));
    ASSERT_TRUE(acknowledged(CMD_SETPLAN, kLastPlan));
    ASSERT_TRUE(acknowledged(CMD_SETREMOTE, REMOTE_SYSTEM_SCAN));
    const shown_screen scan = showing([](const shown_screen& s) {
        return s.name == "System Scan" && s.title == "CUSTOM00" && s.value("rows") > 0;
    });
    ASSERT_EQ(scan.title, "CUSTOM00") << scan.name;

    // Away from the screen (until the spectrum thread measures on Channel Info: it has let the scan
    // and its plan go), the copy is deleted; the screen comes back.
    ASSERT_TRUE(acknowledged(CMD_SETREMOTE, REMOTE_CHANNEL_INFO));
    const shown_screen info = showing([](const shown_screen& s) {
        return s.name == "Channel Info" && s.cells.count("Power") && s.cells.at("Power").number() > 0;
    });
    ASSERT_EQ(info.name, "Channel Info");
    ASSERT_TRUE(acknowledged(CMD_DELPLAN, kCustomIndex));
    ASSERT_TRUE(acknowledged(CMD_SETREMOTE, REMOTE_SYSTEM_SCAN));

    // It draws (what it held, then the plan that became current) and the meter goes on answering.
    const shown_screen back = showing([](const shown_screen& s) {
        return s.name == "System Scan" && s.title != "CUSTOM00" && s.value("rows") > 0;
    });
    EXPECT_EQ(back.name, "System Scan");
    EXPECT_NE(back.title, "CUSTOM00");
    EXPECT_TRUE(answers());
}

TEST_F(PlanListsE2ETest, TheOpenPlanListFollowsEveryChangeOfTheListsEvenTwoInOneSecond) {
    // Channel Info in the user's hands, its "Ter. Plan" list open.
    ASSERT_TRUE(acknowledged(CMD_SETREMOTE, REMOTE_CHANNEL_INFO));
    ASSERT_TRUE(showing("Channel Info"));
    keys("BACK");
    keys("END DOWN OK");  // the plan is the second row of the menu
    const shown_screen open = showing([](const shown_screen& s) { return s.name == "Ter. Plan"; });
    ASSERT_EQ(open.name, "Ter. Plan");
    const std::string factory_plans = open.marks.at("options");
    ASSERT_EQ(open.value("count"), 3) << factory_plans;

    // A copy made, shown in the open list, and deleted again at once (two changes within one second,
    // mostly), three times: each time the list shows the factory plans again, never the deleted
    // copy's name.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(acknowledged(CMD_CUSTOMPLAN, 0));
        const shown_screen grown = showing([](const shown_screen& s) { return s.value("count") == 4; });
        ASSERT_EQ(grown.value("count"), 4);
        EXPECT_NE(grown.marks.at("options").find("CUSTOM00"), std::string::npos);
        ASSERT_TRUE(acknowledged(CMD_DELPLAN, kCustomIndex));
        const shown_screen after = showing([&](const shown_screen& s) {
            return s.name == "Ter. Plan" && s.value("count") == 3 && s.marks.count("options") &&
                   s.marks.at("options") == factory_plans;
        });
        EXPECT_EQ(after.value("count"), 3);
        EXPECT_EQ(after.marks.count("options") ? after.marks.at("options") : "", factory_plans);
        // Moving in the list draws it again.
        keys("DOWN");
        EXPECT_TRUE(answers());
    }
}

}  // namespace
