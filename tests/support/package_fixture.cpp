#include "tests/support/package_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"
#include "remote/package_sign.h"
#include "tests/support/bench_root.h"

namespace fs = std::filesystem;

namespace {

struct key_pair {
    std::string folder, private_pem, public_pem;
    key_pair() {
        char pattern[] = "/tmp/qv7keys.XXXXXX";
        folder = mkdtemp(pattern);
        private_pem = folder + "/private.pem";
        public_pem = folder + "/public.pem";
        std::string out;
        if (run_capture("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + private_pem +
                            " 2>/dev/null && openssl pkey -in " + private_pem + " -pubout -out " + public_pem,
                        &out) != 0)
            throw std::runtime_error("openssl could not make the test keys");
    }
    ~key_pair() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const key_pair& keys() {
    static key_pair pair;
    return pair;
}

}  // namespace

const std::string& test_private_key_path() {
    return keys().private_pem;
}
const std::string& test_public_key_path() {
    return keys().public_pem;
}

void install_test_update_key() {
    write_file(plat_path(kUpdateKeyPath), read_file(test_public_key_path()));
}

void write_file(const std::string& real_path, const std::string& content, bool executable) {
    fs::create_directories(fs::path(real_path).parent_path());
    std::ofstream(real_path, std::ios::binary | std::ios::trunc) << content;
    if (executable) fs::permissions(real_path, fs::perms(0755));
}

std::string read_file(const std::string& real_path) {
    std::ifstream in(real_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string tar_of_folder(const std::string& real_folder) {
    const std::string tar = real_folder + ".tar";
    std::string out;
    run_capture("tar cf '" + tar + "' -C '" + real_folder + "' .", &out);
    std::string bytes = read_file(tar);
    unlink(tar.c_str());
    return bytes;
}

std::string make_container(uint8_t type, const std::string& payload, package_signing signing) {
    std::string signature;
    if (signing != package_signing::none) {
        char pattern[] = "/tmp/qv7sign.XXXXXX";
        std::string folder = mkdtemp(pattern);
        write_file(folder + "/payload", payload);
        std::string out;
        run_capture("openssl dgst -sha1 -sign " + test_private_key_path() + " -out " + folder + "/sig " +
                        folder + "/payload",
                    &out);
        signature = read_file(folder + "/sig");
        fs::remove_all(folder);
    }
    std::string body = payload;
    if (signing == package_signing::tampered) body.back() ^= 0x01;
    std::string out{'0', static_cast<char>(type), static_cast<char>(signature.size() & 0xFF),
                    static_cast<char>(signature.size() >> 8)};
    return out + signature + body;
}

void make_zip(const std::string& real_zip, const std::string& real_folder, const std::string& members,
              bool store_links) {
    fs::create_directories(fs::path(real_zip).parent_path());
    std::string out;
    run_capture("cd '" + real_folder + "' && zip -q " + (store_links ? "-y -r " : "") + "'" + real_zip +
                    "' " + members,
                &out);
}
