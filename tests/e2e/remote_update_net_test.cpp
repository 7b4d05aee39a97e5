// CMD_UPDATE against a running QV7 with a configuration clone in the updates folder: QV7 stops,
// imports the clone whole, switches the unit off, and starts again on what it imported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "tests/support/frame_client.h"
#include "tests/support/package_fixture.h"
#include "tests/support/qv7_process.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kUpdate = 0x26;
constexpr int kPowerOffStatus = 80;

class RemoteUpdateTest : public QV7ProcessTest {
  protected:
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

}  // namespace
