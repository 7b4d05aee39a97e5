// cloneconfig from its command line on a bench root; the package is judged by unzip, tar and md5sum.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/bench_root.h"

namespace {

constexpr const char* kPackage = "/tmp/QV7ARIA_config_v1.31.00006.zip";

class CloneconfigTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        write("/var/lib/QV7.ver", "QV7 1.31.00006 2024-03-15\nFPGA 2.0.1\n");
        write("/etc/QV7/config", "configuration bytes");
        std::fstream flash(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(17);
        flash.put(3);  // zone 3; the language byte at 20 stays erased (0xFF)
    }
    void write(const std::string& device_path, const std::string& text) {
        std::ofstream(real(device_path), std::ios::binary | std::ios::trunc) << text;
    }
    int run(const std::string& arguments, std::string* output) {
        return run_capture(program_command("cloneconfig") + arguments, output, true);
    }
    std::string shell(const std::string& command) {
        std::string output;
        run_capture("cd '" + real("/tmp") + "' && " + command, &output);
        return output;
    }
    // Everything in /tmp but the given names.
    std::vector<std::string> tmp_leftovers(std::initializer_list<std::string> expected) {
        std::vector<std::string> left;
        for (auto& entry : std::filesystem::directory_iterator(real("/tmp"))) {
            std::string name = entry.path().filename();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) left.push_back(name);
        }
        return left;
    }
};

TEST_F(CloneconfigTest, WritesTheClonePackage) {
    std::string output;
    ASSERT_EQ(run("", &output), 0) << output;
    EXPECT_EQ(output, std::string("Clonando configuración...OK!\n") + kPackage + "\n");
    const std::string zip = "QV7ARIA_config_v1.31.00006.zip";
    EXPECT_EQ(shell("unzip -Z1 " + zip), "version.txt\nupdater.dat\n");
    EXPECT_EQ(shell("unzip -p " + zip + " updater.dat | head -c 4 | od -An -tx1"), " 30 12 00 00\n");
    // The configuration, the SPI text and the whole plan, profile and SCR trees of the root.
    std::string trees;
    run_capture("cd '" + root_ +
                    "' && { echo etc/QV7/config; echo tmp/config_spi.txt; "
                    "find usr/share/plans usr/share/profiles usr/share/scr \\( -type d -printf '%p/\\n' \\) "
                    "-o -print; } "
                    "| LC_ALL=C sort",
                &trees);
    EXPECT_NE(trees.find("usr/share/profiles/user/\n"), std::string::npos);
    EXPECT_EQ(shell("unzip -p " + zip + " updater.dat | tail -c +5 | tar tf - | LC_ALL=C sort"), trees);
    EXPECT_EQ(shell("unzip -p " + zip + " updater.dat | tail -c +5 | tar xOf - tmp/config_spi.txt"),
              "3 -1\n");
    std::string md5 = shell("unzip -p " + zip + " updater.dat | md5sum | cut -c1-32");
    std::string size = shell("unzip -p " + zip + " updater.dat | wc -c");
    md5.pop_back();
    size.pop_back();
    EXPECT_EQ(shell("unzip -p " + zip + " version.txt"),
              "Config_1.31.00006 updater.dat " + md5 + " " + std::to_string(std::stol(size)) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(real(kPackage).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(tmp_leftovers({zip}).empty());
}

TEST_F(CloneconfigTest, APlantedLinkInTmpIsNeverWrittenThrough) {
    write("/var/lib/victim", "precious");
    for (const char* name : {"updater.dat", "updater.tar", "version.txt", "config_spi.txt"})
        std::filesystem::create_symlink(real("/var/lib/victim"), real(std::string("/tmp/") + name));
    std::filesystem::create_symlink(real("/var/lib/victim"), real(kPackage));
    std::string output;
    ASSERT_EQ(run("", &output), 0) << output;
    EXPECT_EQ(read_text("/var/lib/victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(real(kPackage)));
}

TEST_F(CloneconfigTest, FailuresEndWith255AndLeaveNothingBehind) {
    struct {
        const char* what;
        const char* remove;        // a device path to remove, or null
        const char* version_text;  // a version file to write, or null
    } cases[] = {
        {"missing configuration", "/etc/QV7/config", nullptr},
        {"version text with shell characters", nullptr, "QV7 1.31;reboot x\n"},
        {"version file missing", "/var/lib/QV7.ver", nullptr},
    };
    for (auto& c : cases) {
        TearDown();
        SetUp();
        if (c.remove) std::filesystem::remove(real(c.remove));
        if (c.version_text) write("/var/lib/QV7.ver", c.version_text);
        std::string output;
        EXPECT_EQ(run("", &output), 255) << c.what;
        EXPECT_EQ(output.find("OK!"), std::string::npos) << c.what << ": " << output;
        EXPECT_NE(output.find("Error"), std::string::npos) << c.what;
        EXPECT_TRUE(tmp_leftovers({}).empty()) << c.what;
    }
}

TEST_F(CloneconfigTest, TakesNoArguments) {
    std::string output;
    EXPECT_EQ(run(" extra", &output), 255);
    EXPECT_NE(output.find("Usage: "), std::string::npos);
    EXPECT_TRUE(tmp_leftovers({}).empty());
}

}  // namespace
