// The update procedure's search, marker check and firmware installer on a bench root, with signed
// packages made by tar, the openssl CLI and zip, and the package's own programs as scripts that
// log how they were run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/utils.h"
#include "platform/platform.h"
#include "remote/package_sign.h"
#include "remote/update.h"
#include "tests/support/board_test.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/package_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kInstalled =
    "QV7ARIA 1.31.00006\nPLANES 1.0.0\nSCR 1.0.0\nPROFILES 1.0.0\nFPGA 2.0.1\nKERNEL 4.1 1000\nUBOOT 2017 "
    "1000\n"
    "FREESCALE 1.0.0\nWEB 1.0.0\nICONS 1.0.0\nFILESYSTEM 1.0.0\n";
// A script of the package that logs its name and arguments under the root.
std::string logging_script(const std::string& name, int status = 0) {
    return "#!/bin/sh\necho \"" + name + " $*\" >> \"$QV7_ROOT/var/log/bench/package.log\"\nexit " +
           std::to_string(status) + "\n";
}

class UpdateTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        install_test_update_key();
        write_file(real("/var/lib/QV7.ver"), kInstalled);
        pkg_ = real("/work/pkg");
        fs::create_directories(pkg_);
    }
    // Adds a member to the package being built.
    void member(const std::string& path, const std::string& content, bool executable = false) {
        write_file(pkg_ + "/" + path, content, executable);
    }
    // Wraps the package being built into a zip in the updates folder, beside other files.
    void publish(uint8_t type = 0x10, package_signing signing = package_signing::good,
                 const std::string& zip_name = "update.zip", const std::string& extra = "") {
        const std::string out = real("/work/zip");
        fs::create_directories(out);
        write_file(out + "/updater.dat", make_container(type, tar_of_folder(pkg_), signing));
        make_zip(real("/media/data/updates/") + zip_name, out, "updater.dat " + extra);
    }
    // The procedure as the supervisor runs it: -1 when no update was found, else apply's result.
    int procedure(std::string* output) {
        int result = -1;
        *output = captured_stdout([&] {
            char path[256];
            int kind = find_update(path, sizeof path);
            if (kind == UPDATE_NONE || (kind == UPDATE_FIRMWARE && !check_firmware_marker(path))) return;
            result = apply_update(path, kind);
            update_cleanup();
        });
        return result;
    }
    std::vector<std::string> package_log() { return bench_log_lines("package.log"); }
    std::string pkg_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(UpdateTest, NothingToFindMeansNoUpdate) {
    std::string output;
    EXPECT_EQ(procedure(&output), -1);
    EXPECT_TRUE(contains(output, "Buscando actualización en /media/data/updates/*.zip...\n")) << output;
    EXPECT_TRUE(contains(output, "Buscando actualización en /media/data/updates/version.txt...\n"));
}

TEST_F(UpdateTest, InstallsNewerComponentsAndSkipsTheOthers) {
    member("QV7Update.ver", "QV7ARIA 1.32.00000\nPLANES 1.1.0\nSCR 1.0.0\nFPGA 2.1.0\nKERNEL 4.2 2000\n");
    const std::string program(
        "\x7f"
        "ELF\0\0\x01@QV7ARIA@\0build 1.32\n",
        26);
    member("QV7", program, true);
    member("plans/new.pln", "new plan");
    member("scr/other.scr", "not copied: same version");
    member("fpga/altera-stapl", logging_script("altera-stapl"), true);
    member("fpga/image.jbc", "jbc");
    member("kernel/zImage", "kernel");
    member("kernel/logo.bmp", "bmp");
    member("install_extras.sh", logging_script("install_extras.sh"), true);
    publish();
    write_file(real("/usr/share/plans/old.pln"), "old plan");
    write_file(real("/usr/share/plans/user/mine.pln"), "user plan");

    std::string output;
    ASSERT_EQ(procedure(&output), 1) << output;
    EXPECT_TRUE(contains(output, "FIRMWARE VALIDO @QV7ARIA@\n")) << output;
    EXPECT_TRUE(contains(output, "\nVersiones Local:\n  ALL\t\t\n  QV7ARIA\t1.31.00006\n  FPGA\t\t2.0.1\n"));
    EXPECT_TRUE(contains(output, "Actualizando      QV7 a 1.32.00000 ... OK\n"));
    EXPECT_TRUE(contains(output, "Actualizando   PLANES a 1.1.0      ... OK\n"));
    EXPECT_TRUE(contains(output, "Actualizando   KERNEL a 2000       ... OK\n"));
    EXPECT_FALSE(contains(output, "Actualizando      SCR"));
    EXPECT_TRUE(contains(output, "Fin Update 0 seconds , espero 8 segundos a mayores\n"));
    EXPECT_EQ(read_text("/usr/bin/QV7"), program);
    EXPECT_EQ(read_text("/usr/share/plans/new.pln"), "new plan");
    EXPECT_FALSE(file_exist("/usr/share/plans/old.pln")) << "factory plans are replaced";
    EXPECT_EQ(read_text("/usr/share/plans/user/mine.pln"), "user plan") << "user plans stay";
    EXPECT_FALSE(file_exist("/usr/share/scr/other.scr"));
    EXPECT_EQ(read_text("/media/boot/zImage"), "kernel");
    EXPECT_EQ(read_text("/media/boot/logo.bmp"), "bmp");
    const auto log = package_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(contains(log[0], "-g20:16:17:21 -aerase ") && contains(log[0], "/fpga/image.jbc")) << log[0];
    EXPECT_TRUE(contains(log[1], "-aprogram "));
    EXPECT_EQ(log[2], "install_extras.sh ");
    EXPECT_TRUE(fs::is_empty(real("/media/data/updates")));
    EXPECT_TRUE(fs::is_empty(real("/tmp"))) << "the temporary files are removed";
    EXPECT_EQ(g_board_power_cuts, 0);
}

TEST_F(UpdateTest, EqualVersionsInstallNothingButStillCleanUpAndTakeEightSeconds) {
    member("QV7Update.ver", kInstalled);
    member("QV7", "@QV7ARIA@", true);
    member("plans/new.pln", "new plan");
    publish();
    const uint64_t start = plat_monotonic_us();
    std::string output;
    ASSERT_EQ(procedure(&output), 1) << output;
    EXPECT_FALSE(contains(output, "Actualizando"));
    EXPECT_FALSE(file_exist("/usr/bin/QV7"));
    EXPECT_GE(plat_monotonic_us() - start, 8000000u);
    EXPECT_TRUE(fs::is_empty(real("/media/data/updates")));
}

TEST_F(UpdateTest, RefusesPackagesThatAreNotSignedOrNotForThisMeter) {
    struct refusal {
        const char* name;
        const char* program;
        package_signing signing;
        const char* message;
    };
    const refusal cases[] = {
        {"program without the marker", "plain program text", package_signing::good, "FIRMWARE NO VALIDO"},
        {"marker not at the start of its text", "xx@QV7ARIA@", package_signing::good,
         "FIRMWARE NO VALIDO xx@QV7ARIA@"},
        {"unsigned", "@QV7ARIA@", package_signing::none, "Error comprobando firma"},
        {"changed after signing", "@QV7ARIA@", package_signing::tampered, "Error comprobando firma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pkg_);
        member("QV7Update.ver", "QV7ARIA 9.0.0\n");
        member("QV7", c.program, true);
        publish(0x10, c.signing);
        std::string output;
        EXPECT_EQ(procedure(&output), -1) << output;
        EXPECT_TRUE(contains(output, c.message)) << output;
        EXPECT_FALSE(file_exist("/usr/bin/QV7"));
        update_cleanup();
    }
}

TEST_F(UpdateTest, UnsignedScriptsBesideASignedPackageAreNeverRun) {
    member("QV7Update.ver", "QV7ARIA 1.32.0\n");
    member("QV7", "@QV7ARIA@", true);
    const std::string out = real("/work/zip");
    write_file(out + "/install_extras.sh", logging_script("planted"), true);
    write_file(out + "/install.sh", logging_script("planted"), true);
    publish(0x10, package_signing::good, "update.zip", "install_extras.sh install.sh");
    std::string output;
    ASSERT_EQ(procedure(&output), 1) << output;
    EXPECT_TRUE(package_log().empty());
    EXPECT_EQ(read_text("/usr/bin/QV7"), "@QV7ARIA@");
}

TEST_F(UpdateTest, InstallScriptReplacesTheInstallationAndItsFailureIsReported) {
    for (int status : {0, 3}) {
        SCOPED_TRACE(status);
        fs::remove_all(pkg_);
        member("install.sh", logging_script("install.sh", status), true);
        publish();
        std::string output;
        EXPECT_EQ(procedure(&output), status == 0 ? 1 : 0) << output;
        EXPECT_FALSE(contains(output, "Versiones"));
    }
    EXPECT_EQ(package_log().size(), 2u);
}

TEST_F(UpdateTest, NamesFromTheDataPartitionNeverReachAShell) {
    member("QV7Update.ver", "QV7ARIA 1.32.0\n");
    member("QV7", "@QV7ARIA@", true);
    publish(0x10, package_signing::good, "a;touch pwned$(touch pwned2)`touch pwned3`.zip");
    std::string output;
    ASSERT_EQ(procedure(&output), 1) << output;
    EXPECT_EQ(read_text("/usr/bin/QV7"), "@QV7ARIA@");
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(real("/tmp/") + name));
        EXPECT_FALSE(fs::exists(fs::current_path() / name));
    }
}

// A descriptor names a package file beside it with its size and digest: in the package zip, or in
// the updates folder itself.
class DescriptorTest : public UpdateTest {
  protected:
    void describe(bool in_zip, const std::string& container, long size_delta, bool bad_digest) {
        const std::string folder = in_zip ? real("/work/desc") : real("/media/data/updates");
        write_file(folder + "/fw.dat", container);
        char md5[33];
        md5_of_file(((in_zip ? "/work/desc" : "/media/data/updates") + std::string("/fw.dat")).c_str(), md5);
        if (bad_digest) md5[0] = md5[0] == '0' ? '1' : '0';
        write_file(folder + "/version.txt",
                   std::string("1.32 fw.dat ") + md5 + " " +
                       std::to_string(static_cast<long>(container.size()) + size_delta) + "\n");
        if (in_zip) make_zip(real("/media/data/updates/update.zip"), folder, "version.txt fw.dat");
    }
    void clear() {
        for (const char* path : {"/media/data/updates", "/work/desc"}) fs::remove_all(real(path));
        fs::create_directories(real("/media/data/updates"));
    }
};

TEST_F(DescriptorTest, ChecksSizeDigestAndSignature) {
    member("QV7", "@QV7ARIA@", true);
    const std::string payload = tar_of_folder(pkg_);
    struct descriptor_case {
        const char* name;
        bool in_zip;
        std::string container;
        long size_delta;
        bool bad_digest;
        int kind;
        const char* message;
    };
    const descriptor_case cases[] = {
        {"good in the zip", true, make_container(0x10, payload, package_signing::good), 0, false,
         UPDATE_FIRMWARE, "Ver 1.32 File fw.dat md5sum"},
        {"good in the updates folder", false, make_container(0x12, payload, package_signing::none), 0, false,
         UPDATE_CLONE, "Sign Import Config OK!!"},
        {"size", true, make_container(0x10, payload, package_signing::good), 1, false, UPDATE_NONE,
         "Bad size of update /tmp/qv7zip."},
        {"size in the updates folder", false, make_container(0x10, payload, package_signing::good), 1, false,
         UPDATE_NONE, "Bad size of update\n"},
        {"digest", true, make_container(0x10, payload, package_signing::good), 0, true, UPDATE_NONE,
         "Bad md5sum of update"},
        {"a plain tar is no firmware", true, payload, 0, false, UPDATE_NONE, "Error read cabecera"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        describe(c.in_zip, c.container, c.size_delta, c.bad_digest);
        char path[256];
        int kind = -1;
        std::string output = captured_stdout([&] { kind = find_update(path, sizeof path); });
        EXPECT_EQ(kind, c.kind) << output;
        EXPECT_TRUE(contains(output, c.message)) << output;
        if (kind != UPDATE_NONE) {
            EXPECT_STREQ(path, "/tmp/updater.tar");
        }
    }
}

TEST_F(DescriptorTest, OverlongDescriptorFieldsAreCutNotOverrun) {
    write_file(real("/work/desc/version.txt"),
               std::string(300, 'v') + " " + std::string(300, 'f') + " x 1\n");
    make_zip(real("/media/data/updates/update.zip"), real("/work/desc"), "version.txt");
    char path[256];
    std::string output = captured_stdout([&] { EXPECT_EQ(find_update(path, sizeof path), UPDATE_NONE); });
    EXPECT_FALSE(contains(output, "Ver ")) << "the fields no longer line up";
}

// Package zips with links, special files or names that leave their folder.
class HostileZipTest : public UpdateTest {
  protected:
    // The files under /tmp that are not this test's own.
    std::vector<std::string> left_in_tmp() {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(real("/tmp")))
            left.push_back(entry.path().string().substr(root_.size()));
        return left;
    }
};

TEST_F(HostileZipTest, ALinkInAZipIsRefusedBeforeUnpackingAndNothingIsLeftBehind) {
    // The first zip holds a link out of /tmp; a later one writes through the link's name.
    const std::string escape = real("/escape");
    fs::create_directories(escape);
    const std::string first = real("/work/first");
    fs::create_directories(first);
    fs::create_symlink(escape, first + "/x");
    make_zip(real("/media/data/updates/a.zip"), first, "x", true);
    const std::string second = real("/work/second");
    write_file(second + "/x/owned", "written through the link");
    make_zip(real("/media/data/updates/b.zip"), second, "x", true);
    for (const char* zip : {"a.zip", "b.zip"}) {
        SCOPED_TRACE(zip);
        char path[256];
        std::string output = captured_stdout([&] {
            EXPECT_EQ(find_update(path, sizeof path), UPDATE_NONE);
            update_cleanup();
        });
        if (std::string(zip) == "a.zip") {
            EXPECT_TRUE(contains(output, "Paquete rechazado: x")) << output;
        }
        EXPECT_TRUE(left_in_tmp().empty()) << left_in_tmp().front();
        fs::remove(real(std::string("/media/data/updates/") + zip));
    }
    EXPECT_TRUE(fs::is_empty(escape));
}

TEST_F(HostileZipTest, NamesThatLeaveTheFolderAreRefusedBeforeUnpacking) {
    const std::string zip = real("/media/data/updates/update.zip");
    fs::create_directories(fs::path(zip).parent_path());
    for (const char* name : {"../escaped", "/tmp/absolute", "a/../../escaped", "back\\slash"}) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(run_capture("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                              "z.writestr(sys.argv[2],'x'); z.close()\" '" +
                                  zip + "' '" + name + "'",
                              &out, true),
                  0)
            << out;
        char path[256];
        std::string output = captured_stdout([&] { EXPECT_EQ(find_update(path, sizeof path), UPDATE_NONE); });
        EXPECT_TRUE(contains(output, "Paquete rechazado")) << output;
        EXPECT_FALSE(fs::exists(real("/escaped")));
        EXPECT_FALSE(fs::exists(real("/media/data/escaped")));
        EXPECT_TRUE(left_in_tmp().empty());
        fs::remove(zip);
    }
}

TEST_F(HostileZipTest, ADamagedZipIsRefused) {
    member("QV7", "@QV7ARIA@", true);
    publish();
    const std::string zip = real("/media/data/updates/update.zip");
    const std::string whole = read_file(zip);
    for (size_t cut : {whole.size() - 1, whole.size() / 2, size_t{10}}) {
        SCOPED_TRACE(cut);
        write_file(zip, whole.substr(0, cut));
        char path[256];
        std::string output = captured_stdout([&] { EXPECT_EQ(find_update(path, sizeof path), UPDATE_NONE); });
        EXPECT_TRUE(contains(output, "Paquete rechazado")) << output;
        EXPECT_TRUE(left_in_tmp().empty());
    }
}

TEST_F(HostileZipTest, ASignedPayloadWithALinkOrAFifoInstallsNothing) {
    for (const char* what : {"link", "fifo"}) {
        SCOPED_TRACE(what);
        fs::remove_all(pkg_);
        member("QV7Update.ver", "QV7ARIA 1.32.0\nPLANES 2.0.0\n");
        member("plans/01-CCIR.dat", "new plan");
        if (std::string(what) == "link")
            fs::create_symlink(real("/escape"), pkg_ + "/plans/evil");
        else
            ASSERT_EQ(mkfifo((pkg_ + "/plans/02-CCIR+LTE.dat").c_str(), 0644), 0);
        publish();
        std::string output;
        EXPECT_EQ(procedure(&output), 0) << output;
        EXPECT_TRUE(contains(output, "Paquete rechazado")) << output;
        EXPECT_NE(read_text("/usr/share/plans/01-CCIR.dat"), "new plan");
    }
}

// The boot loader flash: flash_erase fails a scripted number of times before it succeeds.
class BootLoaderTest : public UpdateTest {
  protected:
    void failing_flash_erase(int failures) {
        write_file(real("/var/lib/bench/erase_failures"), std::to_string(failures));
        write_file(real("/usr/sbin/flash_erase"),
                   "#!/bin/sh\nf=\"$QV7_ROOT/var/lib/bench/erase_failures\"\nn=$(cat \"$f\")\n"
                   "echo \"flash_erase $*\" >> \"$QV7_ROOT/var/log/bench/stubs.log\"\n"
                   "if [ \"$n\" -gt 0 ]; then echo $((n-1)) > \"$f\"; exit 1; fi\nexit 0\n",
                   true);
    }
};

TEST_F(BootLoaderTest, RetriesTheWriteUpToFiveTimes) {
    for (int failures : {4, 5}) {
        SCOPED_TRACE(failures);
        fs::remove_all(pkg_);
        member("QV7Update.ver", "UBOOT 2018 2000\nFPGA 9.0.0\n");
        member("u-boot/u-boot-qv7.imx", "boot loader image");
        member("fpga/altera-stapl", logging_script("altera-stapl"), true);
        member("fpga/a.jbc", "jbc");
        publish();
        failing_flash_erase(failures);
        fs::remove(real("/dev/mtd0"));
        fs::remove(real("/var/log/bench/package.log"));
        std::string output;
        // The installation went through either way: the procedure restarts without its error wait.
        EXPECT_EQ(procedure(&output), 1) << output;
        EXPECT_TRUE(contains(output, "Intento 1...\nIntento 2...\nIntento 3...\nIntento 4...\n")) << output;
        EXPECT_FALSE(contains(output, "Intento 5"));
        EXPECT_EQ(read_text("/dev/mtd0").substr(0, 1024) == std::string(1024, '\0'), failures == 4);
        EXPECT_EQ(package_log().size(), 2u) << "the FPGA step follows either way";
    }
}

}  // namespace
