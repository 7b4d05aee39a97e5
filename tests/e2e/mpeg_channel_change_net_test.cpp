// The Mpeg screen of a running QV7 over the bench's default scene while the remote side selects
// channels (CMD_SETCHANNEL, which takes only the channel's identity and leaves the lock flag of the
// channel before): after every change the list shown is the multiplex now tuned, never the one
// left. The first multiplex (CH21, 474 MHz) carries three services, the second (CH40, 626 MHz) two.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/stored_start.h"

namespace {

constexpr int kItemMpeg = 2;
// Indices in the CCIR plan: E2-E4, S2-S10, E5-E12, S11-S20 and S21-S41 come before CH21.
constexpr uint8_t kIndexCh21 = 51, kIndexCh40 = 70;
constexpr int kChanges = 40;

struct multiplex {
    uint8_t index;
    const char* channel;
    std::vector<std::string> services;
};
const multiplex kMux1 = {kIndexCh21, "CH21", {"Canal Uno", "Canal Dos", "Música FM"}};
const multiplex kMux2 = {kIndexCh40, "CH40", {"Canal Tres", "Canal Cuatro"}};

std::vector<std::string> names(const shown_screen& s) {
    std::vector<std::string> out;
    for (const auto& service : s.services) out.push_back(service.name);
    return out;
}

class MpegChannelChangeE2ETest : public RemoteMeterTest {
  protected:
    void SetUp() override {
        RemoteMeterTest::SetUp();
        // The meter was last on the Mpeg screen, tuned by channel to CH21.
        ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), kItemMpeg, 474000000));
        start_on_file(std::string(QV7_SOURCE_DIR) + "/bench/scenes/default.json");
    }
    // Waits until the Mpeg screen lists the multiplex's services under its channel.
    shown_screen lists(const multiplex& mux) {
        return showing([&](const shown_screen& s) {
            return s.title.rfind(mux.channel, 0) == 0 && names(s) == mux.services;
        });
    }
};

TEST_F(MpegChannelChangeE2ETest, AfterEveryRemoteChannelChangeTheListIsTheMultiplexNowTuned) {
    ASSERT_EQ(names(lists(kMux1)), kMux1.services);
    for (int change = 0; change < kChanges; ++change) {
        const multiplex& next = change % 2 == 0 ? kMux2 : kMux1;
        ASSERT_EQ(request(CMD_SETCHANNEL, {next.index}).size(), 0u) << "change " << change;
        const shown_screen s = lists(next);
        std::string shown;
        for (const std::string& name : names(s)) shown += " " + name;
        ASSERT_EQ(names(s), next.services)
            << "change " << change << " to " << next.channel << ": " << s.title << " lists" << shown;
    }
}

}  // namespace
