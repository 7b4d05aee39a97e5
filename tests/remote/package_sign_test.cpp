// The package signature check against containers signed by the openssl CLI, and the signing
// operations judged by it.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/utils.h"
#include "platform/platform.h"
#include "remote/package_sign.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/package_fixture.h"

namespace {

const std::string kPayload = std::string("payload of a tar archive\n") + std::string(70000, 'x');
constexpr const char* kPackage = "/tmp/updater.dat";

struct verify_case {
    const char* name;
    std::string container;
    int result;
    const char* message;
};

class PackageSignTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        install_test_update_key();
    }
    int verify(const std::string& container, std::string* output) {
        write_file(real(kPackage), container);
        int result = 0;
        *output = captured_stdout([&] { result = verify_package(kPackage); });
        return result;
    }
    // Each container verified in turn: its result and message; an accepted one leaves its payload
    // and no package, a refused one the package and no payload.
    void expect_verdicts(const std::vector<verify_case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            plat_unlink(kUpdatePayloadPath);
            std::string output;
            EXPECT_EQ(verify(c.container, &output), c.result);
            EXPECT_NE(output.find(c.message), std::string::npos) << output;
            if (c.result > 0) {
                EXPECT_EQ(read_text(kUpdatePayloadPath), kPayload);
                EXPECT_FALSE(file_exist(kPackage)) << "the package file is deleted";
                EXPECT_NE(output.find("Generado /tmp/updater.tar\n"), std::string::npos);
            } else {
                EXPECT_FALSE(file_exist(kUpdatePayloadPath));
                EXPECT_TRUE(file_exist(kPackage)) << "a refused package stays";
            }
        }
    }
};

TEST_F(PackageSignTest, AcceptsOrRefusesEachKindOfContainer) {
    expect_verdicts({
        {"signed firmware", make_container(0x10, kPayload, package_signing::good), 0x10, "Sign Updater OK!!"},
        {"unsigned clone", make_container(0x12, kPayload, package_signing::none), 0x12,
         "Sign Import Config OK!!"},
        {"signed clone", make_container(0x12, kPayload, package_signing::good), 0x12,
         "Sign Import Config OK!!"},
        {"unsigned firmware", make_container(0x10, kPayload, package_signing::none), -1,
         "Error comprobando firma"},
        {"firmware changed after signing", make_container(0x10, kPayload, package_signing::tampered), -1,
         "Error comprobando firma"},
        {"clone changed after signing", make_container(0x12, kPayload, package_signing::tampered), -1,
         "Error comprobando firma"},
        {"wrong mark", std::string("1\x10\0\0payload", 11), -1, "Error read cabecera 31\n"},
        {"no payload", std::string("0\x12\x02\0SS", 6), -1, "Error read content"},
        {"signature cut short", std::string("0\x10\x80\0abc", 7), -1, "Error read sign"},
    });
}

TEST_F(PackageSignTest, AnotherKeyRefusesTheFirmware) {
    std::string out;
    ASSERT_EQ(run_capture("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | "
                          "openssl pkey -pubout -out '" +
                              real(kUpdateKeyPath) + "'",
                          &out),
              0);
    std::string output;
    EXPECT_EQ(verify(make_container(0x10, kPayload, package_signing::good), &output), -1);
    EXPECT_NE(output.find("Error comprobando firma"), std::string::npos);
}

TEST_F(PackageSignTest, WithoutTheKeySettingOnlyAnUnsignedCloneIsTaken) {
    unlink(real(kUpdateKeyPath).c_str());
    expect_verdicts({
        {"unsigned clone", make_container(0x12, kPayload, package_signing::none), 0x12,
         "Sign Import Config OK!!"},
        {"signed clone", make_container(0x12, kPayload, package_signing::good), -1,
         "Error abriendo fichero de clave"},
        {"signed firmware", make_container(0x10, kPayload, package_signing::good), -1,
         "Error abriendo fichero de clave"},
    });
}

TEST_F(PackageSignTest, PlantedLinkAtThePayloadPathIsReplacedNotFollowed) {
    write_file(real("/etc/victim"), "keep me");
    ASSERT_EQ(symlink(real("/etc/victim").c_str(), real(kUpdatePayloadPath).c_str()), 0);
    std::string output;
    ASSERT_EQ(verify(make_container(0x12, kPayload, package_signing::none), &output), 0x12);
    EXPECT_EQ(read_text("/etc/victim"), "keep me");
    EXPECT_EQ(read_text(kUpdatePayloadPath), kPayload);
}

TEST_F(PackageSignTest, SignFileMakesSignaturesThatOpensslAccepts) {
    write_file(real("/tmp/file"), kPayload);
    write_file(real("/tmp/private.pem"), read_file(test_private_key_path()));
    EVP_PKEY* priv = private_key_from_file("/tmp/private.pem", nullptr);
    ASSERT_NE(priv, nullptr);
    EVP_PKEY* pub = public_key_from_file(kUpdateKeyPath);
    ASSERT_NE(pub, nullptr);
    unsigned char* signature = nullptr;
    size_t length = 0;
    ASSERT_EQ(sign_file(priv, pub, "/tmp/file", &signature, &length), 1);
    write_file(real("/tmp/file.sig"), std::string(reinterpret_cast<char*>(signature), length));
    std::string out;
    EXPECT_EQ(run_capture("openssl dgst -sha1 -verify " + test_public_key_path() + " -signature '" +
                              real("/tmp/file.sig") + "' '" + real("/tmp/file") + "'",
                          &out),
              0)
        << out;
    EXPECT_EQ(signature_verify(pub, reinterpret_cast<const unsigned char*>(kPayload.data()), kPayload.size(),
                               signature, length),
              1);
    EXPECT_EQ(signature_verify(pub, reinterpret_cast<const unsigned char*>(kPayload.data()),
                               kPayload.size() - 1, signature, length),
              -1);
    OPENSSL_free(signature);
    EVP_PKEY_free(priv);
    EVP_PKEY_free(pub);
}

TEST_F(PackageSignTest, KeyLoadersReportWhatIsWrong) {
    std::string output = captured_stdout([] {
        EXPECT_EQ(public_key_from_pem("not a key", 9), nullptr);
        EXPECT_EQ(public_key_from_file("/etc/QV7/none.pem"), nullptr);
    });
    EXPECT_NE(output.find("Error cargando clave"), std::string::npos);
    EXPECT_NE(output.find("Error abriendo fichero de clave"), std::string::npos);
}

}  // namespace
