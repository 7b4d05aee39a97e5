// Component versions, zone plan installation and GPIO lines on a bench root.
#include "core/versions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "core/config.h"
#include "core/factory.h"
#include "core/file_swap.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/crash_points.h"

namespace {

namespace fs = std::filesystem;

class VersionsTest : public BenchRootTest {
  protected:
    void TearDown() override {
        versions_set_hooks({});
        BenchRootTest::TearDown();
    }
    void write(const std::string& device_path, const std::string& text) const {
        fs::create_directories(fs::path(real(device_path)).parent_path());
        std::ofstream(real(device_path), std::ios::binary | std::ios::trunc) << text;
    }
    // A plan list line: the file name from column 49.
    static std::string list_line(const std::string& name) { return std::string(49, ' ') + name + "\tx\n"; }
};

TEST(VersionCompareTest, Table) {
    struct row {
        const char* x;
        const char* y;
        int result;
    };
    const row rows[] = {
        {"1.13.00002", "1.31.00006", 2},
        {"1.31.00006", "1.31.6", 0},
        {"", "", 0},
        {"1.31.00006", "", 1},
        {"", "1.00", 2},
        {"2.0", "1.99.99", 1},
        {"1.2", "1.2.0", 0},
        {"1.10.0", "1.9.0", 1},
    };
    for (const auto& r : rows) EXPECT_EQ(version_compare(r.x, r.y), r.result) << r.x << " vs " << r.y;
}

TEST_F(VersionsTest, VersionFileCarriesEveryComponent) {
    write("/usr/share/plans/version", "2.05 built\n");
    write("/var/www/version", "1.07.00003\n");
    write("/dev/mtd0",
          std::string("\x01\x02junk") + "U-Boot 2017.03 (Jan 15 2020 - 10:20:30 +0100)" + '\0' + "x");
    versions_hooks sources{[] { return 0x2A; }, [] { return "3.4"; }, nullptr};
    versions_set_hooks(sources);
    ASSERT_EQ(write_version_file(), 1);
    std::string text = read_text(kVersionFilePath);
    EXPECT_EQ(text.rfind("QV7ARIA 1.31.00006\n", 0), 0u);
    for (const char* line :
         {"FPGA 2.A\n", "FREESCALE 3.4\n", "WEB 1.07.00003\n", "PLANES 2.05\n", "SCR 1.00\n",
          "PROFILES 1.00\n", "ICONS 1.00\n", "FILESYSTEM 1.00\n", "UBOOT 2017.03 "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(plat_check_writable(kVersionFilePath), -1);

    versions_record r{};
    ASSERT_EQ(read_versions(kVersionFilePath, &r), 1);
    EXPECT_STREQ(r.program, "1.31.00006");
    EXPECT_STREQ(r.fpga, "2.A");
    EXPECT_STREQ(r.plans, "2.05");
    EXPECT_STREQ(r.uboot, "2017.03");
    EXPECT_GT(r.uboot_time, 1500000000);
}

TEST_F(VersionsTest, ReadVersionsWarnsAndBoundsItsFields) {
    write("/tmp/v.ver",
          "scr 4.56\nSCR\nMYSTERY 1.0\nKERNEL 4.9.88-rt 1583229600\n"
          "web " +
              std::string(300, '9') + "\n");
    versions_record r{};
    std::string out = captured_stdout([&] { ASSERT_EQ(read_versions("/tmp/v.ver", &r), 1); });
    EXPECT_STREQ(r.scr, "4.56");
    EXPECT_NE(out.find("Warning: línea de versiones errónea SCR (1)"), std::string::npos);
    EXPECT_NE(out.find("Warning: componente no identificado MYSTERY"), std::string::npos);
    EXPECT_STREQ(r.kernel, "4.9.88-rt");
    EXPECT_EQ(r.kernel_time, 1583229600);
    EXPECT_EQ(std::string(r.web), std::string(19, '9'));  // cut to its field
    EXPECT_EQ(read_versions("/tmp/none.ver", &r), -1);
}

TEST(KernelVersionTest, ParsesTheBuildTime) {
    kernel_version_record k{};
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(kernel_version_parse("4.9.88-rt", "#1 SMP PREEMPT RT Tue Mar 3 10:00:00 UTC 2020", &k), 1);
    EXPECT_STREQ(k.release, "4.9.88-rt");
    EXPECT_STREQ(k.time, "1583229600");
    std::string out =
        captured_stdout([&] { EXPECT_EQ(kernel_version_parse("6.1", "#1 SMP Debian", &k), 0); });
    EXPECT_NE(out.find("Error al convertir kernel time"), std::string::npos);
    EXPECT_STREQ(k.release, "");
}

TEST_F(VersionsTest, ZonePlansAreCopiedBeforeTheOldOnesGo) {
    write("/usr/share/plans/Zonas/zonas", "0,Europe,255,europe.lst\n3,Latin America,255,latam.lst\n");
    write("/usr/share/plans/europe.lst", list_line("Terrestrial/01-CCIR.dat") +
                                             list_line("E019-Astra19.dat") + "too short\n" +
                                             list_line("Missing.dat"));
    write("/usr/share/plans/repos/Terrestrial/01-CCIR.dat", "ccir");
    write("/usr/share/plans/repos/E019-Astra19.dat", "astra");
    write("/usr/share/plans/old.dat", "old");
    fs::create_directories(real("/usr/share/plans/user"));
    std::string out = captured_stdout([&] { EXPECT_EQ(install_zone_plans(0, 1), 1); });
    EXPECT_NE(out.find("Zona 0 \"Europe\" 255 -> europe.lst"), std::string::npos);
    EXPECT_NE(out.find("ERROR no existe el PLAN Missing.dat"), std::string::npos);
    EXPECT_EQ(read_text("/usr/share/plans/01-CCIR.dat"), "ccir");
    EXPECT_EQ(read_text("/usr/share/plans/E019-Astra19.dat"), "astra");
    EXPECT_FALSE(fs::exists(real("/usr/share/plans/old.dat")));
    EXPECT_TRUE(fs::exists(real("/usr/share/plans/user")));
    EXPECT_FALSE(fs::exists(real(kSwapStaging)));
    EXPECT_EQ(plat_check_writable("/usr/share/plans/x"), -1);
}

TEST_F(VersionsTest, ZoneWithoutALineTakesTheLastLine) {
    write("/usr/share/plans/Zonas/zonas", "0,Europe,255,europe.lst\n3,Latin America,255,latam.lst\n");
    write("/usr/share/plans/latam.lst", list_line("FCC.dat"));
    write("/usr/share/plans/repos/FCC.dat", "fcc");
    captured_stdout([&] { EXPECT_EQ(install_zone_plans(5, 0), 1); });
    EXPECT_EQ(read_text("/usr/share/plans/FCC.dat"), "fcc");
}

TEST_F(VersionsTest, FailedZoneInstallsKeepTheInstalledPlans) {
    write("/usr/share/plans/old.dat", "old");
    const struct {
        const char* what;
        const char* zones;
        const char* list;
    } cases[] = {
        {"no zone index", nullptr, nullptr},
        {"missing list file", "0,Europe,255,nowhere.lst\n", nullptr},
        {"every plan missing", "0,Europe,255,e.lst\n", "missing"},
        {"names leaving the repository", "0,Europe,255,e.lst\n", "traversal"},
        {"list outside the plan folder", "0,Europe,255,../../etc/e.lst\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(real("/usr/share/plans/Zonas/zonas"));
        if (c.zones) write("/usr/share/plans/Zonas/zonas", c.zones);
        if (c.list && std::string(c.list) == "missing")
            write("/usr/share/plans/e.lst", list_line("Nope.dat"));
        if (c.list && std::string(c.list) == "traversal")
            write("/usr/share/plans/e.lst", list_line("../../../etc/passwd") + list_line("/etc/shadow"));
        captured_stdout([&] { EXPECT_EQ(install_zone_plans(0, 0), -1); });
        EXPECT_EQ(read_text("/usr/share/plans/old.dat"), "old");
    }
}

// The regular files directly in the plan folder.
std::set<std::string> installed_plans(const std::string& real_folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(real_folder))
        if (!entry.is_directory()) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(VersionsTest, AZoneChangeKilledAtAnyPointIsFinishedOrUndoneByTheNextStart) {
    write("/usr/share/plans/Zonas/zonas", "0,Europe,255,europe.lst\n2,Africa,255,africa.lst\n");
    write("/usr/share/plans/africa.lst",
          list_line("Terrestrial/01-CCIR.dat") + list_line("W007-Nilesat7.dat"));
    write("/usr/share/plans/repos/Terrestrial/01-CCIR.dat", "ccir of the repository");
    write("/usr/share/plans/repos/W007-Nilesat7.dat", "nilesat");
    fs::create_directories(real("/usr/share/plans/user"));
    write("/usr/share/plans/user/mine.dat", "a user plan");
    const std::set<std::string> old_plans = {"01-CCIR.dat", "E019-Astra19.dat", "version", "africa.lst"};
    const std::set<std::string> new_plans = {"01-CCIR.dat", "W007-Nilesat7.dat"};
    config_record wanted{};
    config_defaults_for_zone(&wanted, 2);
    wanted.volume = 7;
    std::vector<uint8_t> new_config(kConfigFileMax);
    config_record image = wanted;
    new_config.resize(static_cast<size_t>(config_file_image(&image, new_config.data())));

    auto meter_before = [&] {
        for (const auto& name : installed_plans(real("/usr/share/plans")))
            fs::remove(real("/usr/share/plans/" + name));
        write("/usr/share/plans/01-CCIR.dat", "ccir of zone 0");
        write("/usr/share/plans/E019-Astra19.dat", "astra");
        write("/usr/share/plans/version", "1.00");
        write("/usr/share/plans/africa.lst",
              list_line("Terrestrial/01-CCIR.dat") + list_line("W007-Nilesat7.dat"));
        write("/etc/QV7/config", "the old configuration");
        ASSERT_EQ(factory_zone_write(0), 1);
    };
    // What the next start finds after it finished or discarded the change.
    auto after_next_start = [&](long) {
        ASSERT_EQ(mount_rootfs_rw(), 0);
        captured_stdout([] { EXPECT_GE(file_swap_recover(), 0); });
        mount_rootfs_ro();
        EXPECT_FALSE(fs::exists(real(kSwapStaging)));
        EXPECT_EQ(read_text("/usr/share/plans/user/mine.dat"), "a user plan");
        const std::set<std::string> plans = installed_plans(real("/usr/share/plans"));
        if (plans == old_plans) {
            EXPECT_EQ(factory_zone_read(), 0);
            EXPECT_EQ(read_text("/usr/share/plans/01-CCIR.dat"), "ccir of zone 0");
            EXPECT_EQ(read_text("/etc/QV7/config"), "the old configuration");
        } else {
            ASSERT_EQ(plans, new_plans) << "a half-swapped plan folder";
            EXPECT_EQ(factory_zone_read(), 2);
            EXPECT_EQ(read_text("/usr/share/plans/01-CCIR.dat"), "ccir of the repository");
            EXPECT_EQ(read_text("/etc/QV7/config"), std::string(new_config.begin(), new_config.end()));
        }
    };
    int kills = crash_at_every_change(child_run([&] { install_zone(2, 0, &wanted); }), meter_before,
                                      after_next_start);
    EXPECT_GE(kills, 10);
    after_next_start(0);
    EXPECT_EQ(installed_plans(real("/usr/share/plans")), new_plans);
}

TEST_F(VersionsTest, GpioLinesExportDriveAndUnexport) {
    std::string out = captured_stdout([&] { ASSERT_EQ(gpio_export(2, "out"), 0); });
    EXPECT_NE(out.find("Gpio 2 Exportado"), std::string::npos);
    EXPECT_EQ(read_text("/sys/class/gpio/gpio2/direction"), "out");
    EXPECT_EQ(gpio_get(2), 0);
    ASSERT_EQ(gpio_set(2), 0);
    EXPECT_EQ(gpio_get(2), 1);
    ASSERT_EQ(gpio_clear(2), 0);
    EXPECT_EQ(read_text("/sys/class/gpio/gpio2/value"), "0");
    // An exported line is left as it is.
    out = captured_stdout([&] { ASSERT_EQ(gpio_export(2, "in"), 0); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(gpio_unexport(2), 0);
    EXPECT_FALSE(fs::exists(real("/sys/class/gpio/gpio2")));
    EXPECT_EQ(gpio_unexport(2), -1);
    EXPECT_EQ(gpio_set(164), -1);  // never exported
    auto log = bench_log_lines("gpio.log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "export 2");
    EXPECT_EQ(log[1], "unexport 2");
}

}  // namespace
