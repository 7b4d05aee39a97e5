// Remote mode 255 shows the home screen wherever the user was: on the stored start screen, on a
// screen opened from the home screen with the keys, on a menu, or on a screen the remote side
// showed before; remote mode 0 then leaves the home screen in the user's hands, its keys moving the
// selection. QV7 on a bench root with a stored configuration, driven from outside.
#include <gtest/gtest.h>

#include <string>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/stored_start.h"

namespace {

constexpr const char* kScene = R"({"name": "remote home",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": 30.0, "mer_db": 29.5}]}})";

constexpr int kHome = -1, kChannelInfo = 0, kSetup = 9;

// Where the user is when the remote side asks for the home screen.
struct way_case {
    const char* name;
    int start_screen;           // stored start screen (kHome: the home screen)
    const char* opened_by_key;  // launcher item opened with the keys from the home screen first
    bool shown_by_remote;       // Channel Info shown by remote mode first
    const char* before;         // the screen shown before remote mode 255
};

void PrintTo(const way_case& c, std::ostream* out) {
    *out << c.name;
}

class RemoteHomeTest : public RemoteMeterTest, public ::testing::WithParamInterface<way_case> {
  protected:
};

TEST_P(RemoteHomeTest, RemoteHomeModeShowsTheHomeScreenAndLeavesItToTheKeys) {
    const way_case& c = GetParam();
    ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), c.start_screen, 474000000));
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    if (c.opened_by_key) {
        ASSERT_TRUE(showing("HOME")) << screen().name;
        ASSERT_NO_FATAL_FAILURE(open_home_item(kChannelInfo, c.opened_by_key));
    }
    if (c.shown_by_remote) remote(REMOTE_CHANNEL_INFO);
    ASSERT_TRUE(showing(c.before)) << screen().name;

    remote(REMOTE_HOME);
    EXPECT_TRUE(showing("HOME")) << "remote mode 255 left the meter on " << screen().name;

    // Back in the user's hands: the keys move the home screen's selection.
    remote(REMOTE_OFF);
    const int from = screen().item;
    ASSERT_GE(from, 0);
    ASSERT_TRUE(wait_until([&] {
        if (screen().item != from) return true;
        keys(from < kSetup ? "DOWN" : "UP");
        return wait_until([&] { return screen().item != from; }, 1000);
    })) << "the keys never moved the selection; shown: "
        << screen().name;
    EXPECT_EQ(screen().name, "HOME");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RemoteHomeTest,
    ::testing::Values(way_case{"OnTheNewMetersSetupMenu", kSetup, nullptr, false, "Setup"},
                      way_case{"OnTheStoredStartScreen", kChannelInfo, nullptr, false, "Channel Info"},
                      way_case{"OnAScreenOpenedWithTheKeys", kHome, "Channel Info", false, "Channel Info"},
                      way_case{"OnAScreenTheRemoteSideShowed", kHome, nullptr, true, "Channel Info"}),
    [](const ::testing::TestParamInfo<way_case>& info) { return std::string(info.param.name); });

}  // namespace
