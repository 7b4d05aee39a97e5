// The configuration clone import of packages that cloneconfig makes on another meter (and of
// damaged or partial ones made by hand), through the update procedure's search and unpacking.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "core/file_swap.h"
#include "core/utils.h"
#include "remote/update.h"
#include "tests/support/board_test.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/crash_points.h"
#include "tests/support/package_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string config_image(const char* version, int volume) {
    config_record record{};
    config_defaults(&record);
    snprintf(record.version, sizeof record.version, "%s", version);
    record.volume = volume;
    std::vector<uint8_t> image(kConfigFileMax);
    image.resize(static_cast<size_t>(serialize_config(&record, image.data())));
    return std::string(image.begin(), image.end());
}

void set_flash_byte(const std::string& real_flash, long offset, int value) {
    std::fstream flash(real_flash, std::ios::in | std::ios::out | std::ios::binary);
    flash.seekp(offset);
    flash.put(static_cast<char>(value));
}

class CloneImportTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        install_test_update_key();
        write_file(real("/var/lib/QV7.ver"), "QV7ARIA 1.31.00006\n");
    }
    // Runs cloneconfig on this root as the source meter and moves its package into the updates
    // folder.
    void clone_with_cloneconfig(const std::string& config, int zone, int lang) {
        write_file(real("/etc/QV7/config"), config);
        set_flash_byte(real("/dev/mtdblock3"), 17, zone);
        set_flash_byte(real("/dev/mtdblock3"), 20, lang);
        std::string output;
        ASSERT_EQ(run_capture(program_command("cloneconfig"), &output, true), 0) << output;
        fs::create_directories(real("/media/data/updates"));
        fs::rename(real("/tmp/QV7ARIA_config_v1.31.00006.zip"), real("/media/data/updates/clone.zip"));
    }
    // A clone package made by hand from a folder (real path).
    void clone_by_hand(const std::string& folder) {
        const std::string out = real("/work/zip");
        write_file(out + "/updater.dat", make_container(0x12, tar_of_folder(folder), package_signing::none));
        make_zip(real("/media/data/updates/clone.zip"), out, "updater.dat");
    }
    // The meter as it is before the import.
    void meter_state() {
        write_file(real("/etc/QV7/config"), "this meter's own configuration");
        set_flash_byte(real("/dev/mtdblock3"), 17, 5);
        set_flash_byte(real("/dev/mtdblock3"), 20, 7);
        write_file(real("/usr/share/plans/local_only.pln"), "a plan of this meter");
    }
    int procedure(std::string* output) {
        int result = -1;
        *output = captured_stdout([&] {
            char path[256];
            if (find_update(path, sizeof path) != UPDATE_CLONE) return;
            result = apply_update(path, UPDATE_CLONE);
            update_cleanup();
        });
        return result;
    }
    void expect_meter_unchanged() {
        EXPECT_EQ(read_text("/etc/QV7/config"), "this meter's own configuration");
        EXPECT_EQ(factory_zone_read(), 5);
        EXPECT_EQ(factory_lang_read(), 7);
        EXPECT_TRUE(file_exist("/usr/share/plans/local_only.pln"));
        EXPECT_EQ(g_board_power_cuts, 0);
    }
};

TEST_F(CloneImportTest, ImportsWhatCloneconfigPackedAndSwitchesOff) {
    const std::string cloned = config_image("1.31.00006", 7);
    clone_with_cloneconfig(cloned, 3, 1);
    const std::string plans_before = read_text("/usr/share/plans/Zonas/zonas");
    meter_state();

    std::string output;
    ASSERT_EQ(procedure(&output), 1) << output;
    EXPECT_NE(output.find("Clonando Configuracion...OK\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Fin Clone Config  0 seconds , espero 4 segundos a mayores\n"), std::string::npos);
    EXPECT_EQ(read_text("/etc/QV7/config"), cloned);
    EXPECT_EQ(factory_zone_read(), 3);
    EXPECT_EQ(factory_lang_read(), 1);
    EXPECT_FALSE(file_exist("/usr/share/plans/local_only.pln")) << "the plan folder is the clone's";
    EXPECT_EQ(read_text("/usr/share/plans/Zonas/zonas"), plans_before);
    EXPECT_EQ(g_board_power_cuts, 1);
    EXPECT_TRUE(fs::is_empty(real("/media/data/updates")));
}

TEST_F(CloneImportTest, RefusesConfigurationsItCannotTrust) {
    struct refusal {
        const char* name;
        std::string config;
    };
    const refusal cases[] = {
        {"written by a newer program", config_image("1.32.00000", 7)},
        {"damaged", config_image("1.31.00006", 7).substr(0, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clone_with_cloneconfig(c.config, 3, 1);
        meter_state();
        std::string output;
        EXPECT_EQ(procedure(&output), 0) << output;
        expect_meter_unchanged();
    }
}

TEST_F(CloneImportTest, OlderProgramVersionsAreAccepted) {
    clone_with_cloneconfig(config_image("1.30.00001", 7), 3, 1);
    meter_state();
    std::string output;
    EXPECT_EQ(procedure(&output), 1) << output;
}

TEST_F(CloneImportTest, ZoneLineDecidesTheRegionBytes) {
    struct zone_case {
        const char* name;
        const char* line;  // nullptr: no config_spi.txt in the package
        int zone, lang;
    };
    const zone_case cases[] = {
        {"numbers 3 and 1", "3 1\n", 3, 1},        {"unset bytes travel as -1", "-1 -1\n", -1, -1},
        {"no zone file", nullptr, 5, 7},           {"one number", "3\n", 5, 7},
        {"language out of range", "3 50\n", 5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = real("/work/clone");
        fs::remove_all(folder);
        write_file(folder + "/etc/QV7/config", config_image("1.31.00006", 7));
        for (const char* tree : {"usr/share/plans/", "usr/share/profiles/", "usr/share/scr/"})
            fs::create_directories(folder + "/" + tree);
        if (c.line) write_file(folder + "/tmp/config_spi.txt", c.line);
        clone_by_hand(folder);
        meter_state();
        std::string output;
        EXPECT_EQ(procedure(&output), 1) << output;
        EXPECT_EQ(factory_zone_read(), c.zone);
        EXPECT_EQ(factory_lang_read(), c.lang);
    }
}

void all_trees(const std::string& folder) {
    for (const char* tree : {"/usr/share/plans", "/usr/share/profiles", "/usr/share/scr"})
        fs::create_directories(folder + tree);
}

TEST_F(CloneImportTest, PartialOrLinkedPackagesLeaveTheMeterAsItWas) {
    struct partial {
        const char* name;
        void (*make)(const std::string& folder);
    };
    const partial cases[] = {
        {"no plan folder",
         [](const std::string& f) {
             fs::create_directories(f + "/usr/share/profiles");
             fs::create_directories(f + "/usr/share/scr");
         }},
        {"a link out of the package",
         [](const std::string& f) {
             all_trees(f);
             fs::create_symlink("/etc/shadow", f + "/usr/share/plans/evil");
         }},
        {"a link named like ..x",
         [](const std::string& f) {
             all_trees(f);
             fs::create_symlink("/etc", f + "/usr/share/plans/..x");
         }},
        {"a link inside a folder named with glob characters",
         [](const std::string& f) {
             all_trees(f);
             fs::create_directories(f + "/usr/share/profiles/[u]");
             fs::create_symlink("/etc/shadow", f + "/usr/share/profiles/[u]/p.qpr");
         }},
        {"a hidden folder holding a link",
         [](const std::string& f) {
             all_trees(f);
             fs::create_directories(f + "/usr/share/scr/.h");
             fs::create_symlink("/", f + "/usr/share/scr/.h/root");
         }},
        {"a FIFO named like a plan",
         [](const std::string& f) {
             all_trees(f);
             ASSERT_EQ(mkfifo((f + "/usr/share/plans/01-CCIR.dat").c_str(), 0644), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = real("/work/clone");
        fs::remove_all(folder);
        write_file(folder + "/etc/QV7/config", config_image("1.31.00006", 7));
        c.make(folder);
        clone_by_hand(folder);
        meter_state();
        std::string output;
        EXPECT_EQ(procedure(&output), 0) << output;
        expect_meter_unchanged();
        for (const char* tree : {"/usr/share/plans", "/usr/share/profiles", "/usr/share/scr"})
            for (const auto& entry : fs::recursive_directory_iterator(real(tree)))
                EXPECT_TRUE(entry.is_regular_file() || entry.is_directory()) << entry.path();
    }
}

TEST_F(CloneImportTest, AKillAtAnyPointLeavesTheMeterAsItWasOrImportedWhole) {
    const std::string cloned = config_image("1.31.00006", 7);
    clone_with_cloneconfig(cloned, 3, 1);
    const std::string package = real("/saved-clone.zip");
    fs::copy_file(real("/media/data/updates/clone.zip"), package);
    const std::string cloned_zones = read_text("/usr/share/plans/Zonas/zonas");
    auto prepare = [&] {
        fs::create_directories(real("/media/data/updates"));
        fs::copy_file(package, real("/media/data/updates/clone.zip"), fs::copy_options::overwrite_existing);
        meter_state();
        fs::remove(real("/usr/share/plans/Zonas/zonas"));
        write_file(real("/usr/share/profiles/local_only.qpr"), "a profile of this meter");
    };
    auto after_next_start = [&](long) {
        ASSERT_EQ(mount_rootfs_rw(), 0);
        std::string out = captured_stdout([] { EXPECT_GE(file_swap_recover(), 0); });
        mount_rootfs_ro();
        EXPECT_FALSE(fs::exists(real(kSwapStaging))) << out;
        const bool old_config = read_text("/etc/QV7/config") == "this meter's own configuration";
        if (old_config) {
            expect_meter_unchanged();
            EXPECT_TRUE(file_exist("/usr/share/profiles/local_only.qpr"));
            EXPECT_FALSE(file_exist("/usr/share/plans/Zonas/zonas"));
        } else {
            EXPECT_EQ(read_text("/etc/QV7/config"), cloned) << "a torn configuration";
            EXPECT_EQ(factory_zone_read(), 3);
            EXPECT_EQ(factory_lang_read(), 1);
            EXPECT_FALSE(file_exist("/usr/share/plans/local_only.pln"));
            EXPECT_FALSE(file_exist("/usr/share/profiles/local_only.qpr"));
            EXPECT_EQ(read_text("/usr/share/plans/Zonas/zonas"), cloned_zones) << "a half-copied plan tree";
        }
    };
    int kills = crash_at_every_change(child_run([&] {
                                          std::string output;
                                          procedure(&output);
                                      }),
                                      prepare, after_next_start, 2000, 2);
    EXPECT_GE(kills, 20);
    after_next_start(0);
    EXPECT_EQ(read_text("/etc/QV7/config"), cloned);
}

}  // namespace
