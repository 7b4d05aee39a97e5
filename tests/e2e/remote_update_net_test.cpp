// CMD_UPDATE against a running QV7: a configuration clone in the updates folder is imported whole,
// the unit switches off and starts again on what it imported; a fresh bench root takes firmware
// signed with the bench's own key (bench/sign-package) and refuses a package signed with another;
// a firmware package whose boot loader cannot be written still installs the rest and restarts at
// once; and the clone that cloneconfig makes of a running meter imports on a fresh root, once the
// meter has saved the configuration that cloneconfig says it lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "core/config.h"
#include "core/factory.h"
#include "tests/support/frame_client.h"
#include "tests/support/package_fixture.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kUpdate = 0x26;
constexpr int kPowerOffStatus = 80;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RemoteUpdateTest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    RemoteUpdateTest() { test_clock_ = true; }
    // A clone package made by hand from this meter's trees, with a configuration of volume 7, zone
    // 3 and language 1, in the updates folder.
    void publish_clone() {
        const std::string folder = real("/work/clone");
        for (const char* tree : {"/usr/share/plans", "/usr/share/profiles", "/usr/share/scr"}) {
            fs::create_directories(folder + tree);
            fs::copy(real(tree), folder + tree, fs::copy_options::recursive);
        }
        write_file(folder + "/usr/share/plans/cloned.dat", "a plan of the other meter");
        config_record record{};
        config_defaults(&record);
        snprintf(record.version, sizeof record.version, "%s", "1.31.00006");
        record.config_magic_code = kConfigMagic;
        record.volume = 7;
        std::vector<uint8_t> image(kConfigFileMax);
        image.resize(static_cast<size_t>(serialize_config(&record, image.data())));
        write_file(folder + "/etc/QV7/config", std::string(image.begin(), image.end()));
        write_file(folder + "/tmp/config_spi.txt", "3 1\n");
        const std::string out = real("/work/zip");
        write_file(out + "/updater.dat", make_container(0x12, tar_of_folder(folder), package_signing::none));
        make_zip(real("/media/data/updates/clone.zip"), out, "updater.dat");
    }
    // A firmware package of the folder's content, made as a user makes one for a bench meter:
    // bench/sign-package, with the bench's private key or the one given.
    void publish_firmware(const std::string& folder, const std::string& key = "") {
        std::string out;
        std::filesystem::create_directories(real("/media/data/updates"));
        const std::string command = std::string(QV7_SOURCE_DIR) + "/bench/sign-package " +
                                    (key.empty() ? "" : "-k '" + key + "' ") + "'" + folder + "' '" +
                                    real("/media/data/updates/firmware.zip") + "' 2>&1";
        ASSERT_EQ(run_capture(command, &out), 0) << out;
    }
    // The console of the running QV7: a firmware installation empties /tmp, its console file
    // included, so it is read through the program's own standard output.
    std::string console() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/fd/1", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Sends the update request to the running QV7 and waits until it has restarted and answers
    // again; what it printed from the request on.
    std::string update_and_restart() {
        const size_t before = console().size();
        {
            raw_client client(1111);
            EXPECT_EQ(client.exchange({kUpdate}), frame({kUpdate + 0x30}));
        }
        auto since = [&] {
            const std::string text = console();
            return text.size() > before ? text.substr(before) : std::string();
        };
        EXPECT_TRUE(wait_until([&] { return contains(since(), "Reiniciando aplicación"); })) << since();
        EXPECT_TRUE(wait_answering()) << "the restarted QV7";
        return since();
    }
    // Runs cloneconfig on this root; its exit status.
    int cloneconfig(std::string* out) { return run_capture(program_command("cloneconfig"), out, true); }
};

TEST_F(RemoteUpdateTest, UpdateRequestImportsACloneWholeAndQV7StartsOnIt) {
    install_test_update_key();
    publish_clone();
    start_qv7();
    ASSERT_TRUE(wait_answering());
    raw_client client(1111);
    EXPECT_EQ(client.exchange({kUpdate}), frame({kUpdate + 0x30}));
    EXPECT_EQ(wait_exit(kEventWaitMs / 1000), kPowerOffStatus) << read_text("/tmp/qv7.out");
    const std::string console = read_text("/tmp/qv7.out");
    EXPECT_NE(console.find("Clonando Configuracion...OK"), std::string::npos) << console;

    config_record imported{};
    const std::string image = read_text("/etc/QV7/config");
    ASSERT_GT(deserialize_config(reinterpret_cast<const uint8_t*>(image.data()), image.size(), &imported), 0);
    EXPECT_EQ(imported.volume, 7);
    EXPECT_EQ(static_cast<uint8_t>(read_text("/dev/mtdblock3").at(17)), 3);
    EXPECT_EQ(read_text("/usr/share/plans/cloned.dat"), "a plan of the other meter");
    EXPECT_FALSE(fs::exists(real("/usr/share/.qv7-staging")));
    EXPECT_TRUE(fs::is_empty(real("/media/data/updates")));

    start_qv7();
    EXPECT_TRUE(wait_answering()) << "QV7 does not start on the imported root";
    EXPECT_EQ(quit_qv7(), 0);
}

TEST_F(RemoteUpdateTest, AFreshRootInstallsFirmwareOfTheBenchKeyAndRefusesAnotherKey) {
    std::string out;
    std::filesystem::create_directories(real("/work"));
    const std::string other_key = real("/work/other.pem");
    ASSERT_EQ(run_capture("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + other_key +
                              "' 2>/dev/null",
                          &out),
              0);
    const std::string folder = real("/work/firmware");
    write_file(folder + "/QV7Update.ver", "PLANES 9.00\n");
    write_file(folder + "/plans/from-the-bench.dat", "a plan the bench signed");
    struct signing_case {
        const char* name;
        std::string key;
        bool installed;
    };
    const signing_case cases[] = {{"another key", other_key, false}, {"the bench's key", "", true}};
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    for (const signing_case& c : cases) {
        SCOPED_TRACE(c.name);
        publish_firmware(folder, c.key);
        const std::string printed = update_and_restart();
        EXPECT_EQ(contains(printed, "Sign Updater OK!!"), c.installed) << printed;
        EXPECT_EQ(contains(printed, "Error comprobando firma"), !c.installed) << printed;
        EXPECT_EQ(contains(printed, "No update available"), !c.installed) << printed;
        EXPECT_FALSE(contains(printed, "Error abriendo fichero de clave")) << printed;
        EXPECT_EQ(read_text("/usr/share/plans/from-the-bench.dat"),
                  c.installed ? "a plan the bench signed" : "");
        EXPECT_TRUE(std::filesystem::is_empty(real("/media/data/updates")));
    }
    EXPECT_EQ(quit_qv7(), 0);
}

TEST_F(RemoteUpdateTest, AFailedBootLoaderWriteStillInstallsTheRestAndRestartsWithoutTheErrorWait) {
    const std::string folder = real("/work/firmware");
    write_file(folder + "/QV7Update.ver", "PLANES 9.00\nUBOOT 2018 2000\n");
    write_file(folder + "/u-boot/u-boot-qv7.imx", "boot loader image");
    write_file(folder + "/plans/after-the-boot-loader.dat", "installed");
    publish_firmware(folder);
    // The flash cannot be erased: every one of the five attempts fails.
    write_file(real("/var/lib/bench/exit/flash_erase"), "1\n");
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    const std::string printed = update_and_restart();
    EXPECT_TRUE(contains(printed, "Intento 1...\nIntento 2...\nIntento 3...\nIntento 4...\n")) << printed;
    EXPECT_FALSE(contains(printed, "Intento 5"));
    EXPECT_EQ(read_text("/usr/share/plans/after-the-boot-loader.dat"), "installed");
    // The installation went through: no error screen, and no 8 s of it before the restart.
    EXPECT_FALSE(contains(printed, "Error!!!")) << printed;
    EXPECT_EQ(quit_qv7(), 0);
}

TEST_F(RemoteUpdateTest, CloneconfigNamesTheMissingConfigurationThenItsCloneImportsOnAFreshRoot) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset}, 3);
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryLangOffset}, 1);
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    // The versions file, which the meter writes while it starts, names the program version that
    // the package carries.
    ASSERT_TRUE(
        wait_until([&] { return read_text("/var/lib/QV7.ver").rfind("QV7ARIA 1.31.00006\n", 0) == 0; }));
    // A meter that has not saved its configuration yet: cloneconfig says what is missing and how it
    // comes to be, and makes nothing.
    std::string out;
    EXPECT_EQ(cloneconfig(&out), 255);
    EXPECT_TRUE(contains(out,
                         "Error: /etc/QV7/config does not exist: the meter writes its configuration when "
                         "it is switched off or ends (meterlink -q)"))
        << out;
    for (const auto& entry : std::filesystem::directory_iterator(real("/tmp")))
        EXPECT_EQ(entry.path().filename().string().rfind("cloneconfig", 0), std::string::npos)
            << entry.path();
    EXPECT_FALSE(std::filesystem::exists(real("/tmp/QV7ARIA_config_v1.31.00006.zip")));
    // The meter saves it when it ends; then the clone is made.
    EXPECT_EQ(quit_qv7(), 0);
    const std::string configuration = read_text("/etc/QV7/config");
    ASSERT_FALSE(configuration.empty());
    ASSERT_EQ(cloneconfig(&out), 0) << out;
    const std::string package = "/tmp/QV7ARIA_config_v1.31.00006.zip";
    ASSERT_TRUE(contains(out, "OK!\n" + package + "\n")) << out;
    const std::string clone = read_text(package);

    // Another meter, as it comes from qv7-bench init: it imports the clone and switches off.
    std::filesystem::remove_all(root_);
    std::string error;
    ASSERT_EQ(bench_root_init(root_, &error), 0) << error;
    ASSERT_EQ(bench_set_root(root_), 0);
    // An unsigned clone needs no update key: this meter has none.
    ASSERT_TRUE(std::filesystem::remove(real("/etc/QV7/update_key.pem")));
    write_file(real("/media/data/updates/clone.zip"), clone);
    start_qv7();
    ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
    {
        raw_client client(1111);
        EXPECT_EQ(client.exchange({kUpdate}), frame({kUpdate + 0x30}));
    }
    EXPECT_EQ(wait_exit(kEventWaitMs / 1000), kPowerOffStatus) << read_text("/tmp/qv7.out");
    const std::string printed = read_text("/tmp/qv7.out");
    EXPECT_TRUE(contains(printed, "Sign Import Config OK!!")) << printed;
    EXPECT_TRUE(contains(printed, "Clonando Configuracion...OK")) << printed;
    EXPECT_EQ(read_text("/etc/QV7/config"), configuration);
    EXPECT_EQ(read_text("/dev/mtdblock3").at(kFactoryZoneOffset), 3);
    EXPECT_EQ(read_text("/dev/mtdblock3").at(kFactoryLangOffset), 1);
}

}  // namespace
