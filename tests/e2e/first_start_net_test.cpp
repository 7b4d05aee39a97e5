// QV7 on a fresh bench root (zone and language unset in the factory data) opens the first-start
// window; driven with qv7-bench keys it takes a language, shown at once, and a zone, which it
// writes into the factory data before the home screen takes over.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "core/config.h"
#include "core/factory.h"
#include "gui/gui_text.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"

namespace {

class FirstStartTest : public QV7ProcessTest {
  protected:
    // Waits (up to a generous bound) for a condition that the running program brings about.
    bool eventually(const std::function<bool()>& condition, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return condition();
    }
    void tool(const std::string& arguments) {
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " " + arguments, &out, true), 0) << out;
    }
    // The screen as shown matches a kept reference.
    bool screen_is(const std::string& reference) {
        const std::string shot = root_ + "/shot.png";
        std::string out;
        if (run_capture(program_command("qv7-bench") + " shot " + root_ + " " + shot, &out, true) != 0)
            return false;
        return png_reference_mismatches(shot, reference) == 0;
    }
    int factory_byte(long offset) {
        std::ifstream flash(real("/dev/mtdblock3"), std::ios::binary);
        flash.seekg(offset);
        return flash.get();
    }
};

TEST_F(FirstStartTest, KeysPickTheLanguageAndTheZone) {
    start_qv7();
    std::string reply;
    ASSERT_TRUE(eventually([&] { return bench_control_request(root_, "ping", &reply) == 0; }));
    EXPECT_TRUE(eventually([&] { return screen_is("welcome-english"); }))
        << "the first-start window in English";

    tool("key " + root_ + " DOWN DOWN");
    EXPECT_TRUE(eventually([&] { return screen_is("welcome-german"); }))
        << "the heading follows the language";

    tool("key " + root_ + " OK DOWN OK");
    EXPECT_TRUE(eventually([&] { return factory_byte(kFactoryZoneOffset) == 1; }));
    EXPECT_EQ(factory_byte(kFactoryLangOffset), code_value(LANG_GERMAN));
    EXPECT_TRUE(eventually([&] {
        const std::string out = read_text("/tmp/qv7.out");
        return out.find("Config Zone 1  language 2") != std::string::npos &&
               out.find("Añadidos 0 planes de usuario", out.find("Config Zone")) != std::string::npos;
    })) << read_text("/tmp/qv7.out");
    // The home screen has the focus: neither window is shown any more.
    EXPECT_TRUE(eventually([&] { return !screen_is("welcome-german"); }));

    // Held power button: the unit saves its configuration, in German, and switches off.
    tool("power " + root_ + " press");
    const std::regex held_long_enough("Shutdown timer = (2[1-9]|[3-9][0-9])\n");  // more than 2.0 s
    EXPECT_TRUE(eventually([&] { return std::regex_search(read_text("/tmp/qv7.out"), held_long_enough); }));
    tool("power " + root_ + " release");
    EXPECT_EQ(wait_exit(30), 80);
    config_record saved{};
    EXPECT_EQ(config_load(&saved), 1);
    EXPECT_EQ(saved.lang, LANG_GERMAN);
}

// "ping" answers once the key pad is served: keys sent at once are taken, and each is reported.
TEST_F(FirstStartTest, KeysSentAsSoonAsPingAnswersAreTaken) {
    start_qv7();
    std::string reply;
    ASSERT_TRUE(eventually([&] { return bench_control_request(root_, "ping", &reply) == 0; }, 60)) << reply;
    std::string out;
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " key " + root_ + " DOWN DOWN", &out, true), 0)
        << out;
    EXPECT_EQ(out, "ok 2 keys\n");
    EXPECT_TRUE(eventually([&] { return screen_is("welcome-german"); })) << "both keys moved the window";
}

}  // namespace
