// package_sign: updater.dat is checked as a stream. The payload is digested and copied block by
// block into a private temporary file next to /tmp/updater.tar, which is renamed into place only
// after the signature verified: a large package never sits in memory, and a refused one never
// reaches the installer's path.
#include "remote/package_sign.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr size_t kBlock = 65536;

struct key_deleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, key_deleter>;

struct md_ctx_deleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, md_ctx_deleter>;

class scoped_fd {
  public:
    explicit scoped_fd(int fd) : fd_(fd) {}
    ~scoped_fd() {
        if (fd_ >= 0) plat_close(fd_);
    }
    scoped_fd(const scoped_fd&) = delete;
    scoped_fd& operator=(const scoped_fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly count bytes; false on a short read or an error.
bool read_exact(int fd, void* buffer, size_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        ssize_t n = plat_read(fd, out, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// A new private file beside the payload's final name; removed unless committed.
class payload_file {
  public:
    bool create() {
        std::string pattern = plat_path(kUpdatePayloadPath) + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) return false;
        path_ = name.data();
        return fchmod(fd_, 0700) == 0;
    }
    ~payload_file() {
        if (fd_ >= 0) close(fd_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    // Flushes it and renames it over the final name (which replaces a link instead of following it).
    bool commit() {
        bool ok = fsync(fd_) == 0;
        ok = close(fd_) == 0 && ok;
        fd_ = -1;
        if (!ok || rename(path_.c_str(), plat_path(kUpdatePayloadPath).c_str()) != 0) return false;
        path_.clear();
        return true;
    }

  private:
    int fd_ = -1;
    std::string path_;
};

void print_library_errors() {
    ERR_print_errors_fp(stderr);
}

EVP_PKEY* key_from_bio(BIO* bio, bool is_private, const char* pass_phrase) {
    EVP_PKEY* key = is_private
                        ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(pass_phrase))
                        : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    if (!key) {
        puts("Error cargando clave");
        print_library_errors();
    }
    return key;
}

EVP_PKEY* key_from_pem(const char* text, size_t length, bool is_private, const char* pass_phrase) {
    if (!text || length > static_cast<size_t>(INT32_MAX)) return nullptr;
    BIO* bio = BIO_new_mem_buf(text, static_cast<int>(length));
    if (!bio) {
        puts("Error accediendo datos de clave");
        return nullptr;
    }
    EVP_PKEY* key = key_from_bio(bio, is_private, pass_phrase);
    BIO_free(bio);
    return key;
}

EVP_PKEY* key_from_file(const char* path, bool is_private, const char* pass_phrase) {
    FILE* file = path ? plat_fopen(path, "rb") : nullptr;
    if (!file) {
        puts("Error abriendo fichero de clave");
        return nullptr;
    }
    BIO* bio = BIO_new_fp(file, BIO_CLOSE);
    if (!bio) {
        fclose(file);
        puts("Error accediendo datos de clave");
        return nullptr;
    }
    EVP_PKEY* key = key_from_bio(bio, is_private, pass_phrase);
    BIO_free(bio);
    return key;
}

// The key that firmware packages are signed with, from its setting file.
key_ptr load_update_key() {
    return key_ptr(key_from_file(kUpdateKeyPath, false, nullptr));
}

// The header and signature of an open package: false (message printed) when damaged.
bool read_header(int fd, unsigned char* type, std::vector<unsigned char>& signature) {
    unsigned char head[2];
    if (!read_exact(fd, head, 2)) {
        fprintf(stderr, "read error!\n");
        return false;
    }
    if (head[0] != kPackageMark) {
        printf("Error read cabecera %X\n", head[0]);
        return false;
    }
    *type = head[1];
    unsigned char length_bytes[2] = {0, 0};
    if (!read_exact(fd, length_bytes, 2)) {
        printf("Error read len sign %X\n", length_bytes[0] | (length_bytes[1] << 8));
        return false;
    }
    signature.resize(static_cast<size_t>(length_bytes[0] | (length_bytes[1] << 8)));
    if (!signature.empty() && !read_exact(fd, signature.data(), signature.size())) {
        puts("Error read sign");
        return false;
    }
    return true;
}

// Copies the payload into out while digesting it (when verify is given). False on a short read.
bool stream_payload(int fd, long long size, int out, EVP_MD_CTX* verify) {
    std::vector<unsigned char> block(kBlock);
    while (size > 0) {
        size_t take = size < static_cast<long long>(kBlock) ? static_cast<size_t>(size) : kBlock;
        if (!read_exact(fd, block.data(), take)) return false;
        if (verify && EVP_DigestVerifyUpdate(verify, block.data(), take) != 1) return false;
        if (!write_all(out, block.data(), take)) return false;
        size -= static_cast<long long>(take);
    }
    return true;
}

int verify_stream(int fd, const char* path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    unsigned char type = 0;
    std::vector<unsigned char> signature;
    if (!read_header(fd, &type, signature)) return -1;
    const long long payload_size =
        static_cast<long long>(st.st_size) - 4 - static_cast<long long>(signature.size());

    // The key is needed only for what must be verified: a firmware package, or any package that
    // carries a signature. An unsigned clone package is taken without it.
    const bool must_sign = type == kPackageFirmware;
    key_ptr key;
    if (must_sign || !signature.empty()) {
        key = load_update_key();
        if (!key) return -1;
    }
    md_ctx_ptr verify;
    if (!signature.empty()) {
        verify.reset(EVP_MD_CTX_new());
        if (!verify || EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) {
            print_library_errors();
            return -1;
        }
    }
    payload_file payload;
    if (payload_size <= 0 || !payload.create() ||
        !stream_payload(fd, payload_size, payload.fd(), verify.get())) {
        puts("Error read content");
        return -1;
    }
    bool verified = false;
    if (verify) {
        verified = EVP_DigestVerifyFinal(verify.get(), signature.data(), signature.size()) == 1;
        if (!verified) print_library_errors();
    }
    if ((must_sign && !verified) || (!signature.empty() && !verified)) {
        puts("Error comprobando firma");
        return -1;
    }
    if (type == kPackageFirmware) puts("Sign Updater OK!!");
    if (type == kPackageClone) puts("Sign Import Config OK!!");
    crypto_cleanup();
    if (!payload.commit()) {
        perror(kUpdatePayloadPath);
        return -1;
    }
    plat_unlink(path);
    printf("Generado %s\n", kUpdatePayloadPath);
    return type;
}

}  // namespace

void crypto_init() {
    OPENSSL_init_crypto(
        OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
        nullptr);
}

// The library's global state lives until the process ends (it cannot be started again once
// released), so the clean-up empties what a use leaves behind: the error queue.
void crypto_cleanup() {
    ERR_clear_error();
}

EVP_PKEY* public_key_from_pem(const char* text, size_t length) {
    return key_from_pem(text, length, false, nullptr);
}
EVP_PKEY* private_key_from_pem(const char* text, size_t length, const char* pass_phrase) {
    return key_from_pem(text, length, true, pass_phrase);
}
EVP_PKEY* public_key_from_file(const char* path) {
    return key_from_file(path, false, nullptr);
}
EVP_PKEY* private_key_from_file(const char* path, const char* pass_phrase) {
    return key_from_file(path, true, pass_phrase);
}

int signature_verify(EVP_PKEY* key, const unsigned char* data, size_t length, const unsigned char* signature,
                     size_t signature_length) {
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (ctx && key && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) == 1 &&
        EVP_DigestVerifyUpdate(ctx.get(), data, length) == 1 &&
        EVP_DigestVerifyFinal(ctx.get(), signature, signature_length) == 1)
        return 1;
    print_library_errors();
    return -1;
}

int signature_create(EVP_PKEY* key, const unsigned char* data, size_t length, unsigned char** signature,
                     size_t* signature_length) {
    *signature = nullptr;
    *signature_length = 0;
    md_ctx_ptr ctx(EVP_MD_CTX_new());
    size_t size = 0;
    if (!ctx || !key || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSignUpdate(ctx.get(), data, length) != 1 ||
        EVP_DigestSignFinal(ctx.get(), nullptr, &size) != 1) {
        puts("Error generando clave");
        print_library_errors();
        return -1;
    }
    auto* out = static_cast<unsigned char*>(OPENSSL_malloc(size));
    if (!out || EVP_DigestSignFinal(ctx.get(), out, &size) != 1) {
        OPENSSL_free(out);
        puts("Error generando clave");
        print_library_errors();
        return -1;
    }
    *signature = out;
    *signature_length = size;
    return 1;
}

int sign_file(EVP_PKEY* private_key, EVP_PKEY* public_key, const char* path, unsigned char** signature,
              size_t* signature_length) {
    *signature = nullptr;
    *signature_length = 0;
    scoped_fd fd(path ? plat_open(path, O_RDONLY | O_CLOEXEC) : -1);
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        printf("No puedo abrir el fichero %s\n", path ? path : "");
        return -1;
    }
    if (st.st_size > kSignFileMax) {
        printf("Fichero demasiado grande: %lu (max: %i)\n", static_cast<unsigned long>(st.st_size),
               static_cast<int>(kSignFileMax));
        return -1;
    }
    std::vector<unsigned char> data(static_cast<size_t>(st.st_size));
    if (!data.empty() && !read_exact(fd.get(), data.data(), data.size())) {
        printf("Error de lectura\n");
        return -1;
    }
    if (signature_create(private_key, data.data(), data.size(), signature, signature_length) != 1) return -1;
    if (public_key &&
        signature_verify(public_key, data.data(), data.size(), *signature, *signature_length) != 1) {
        puts("Error comprobando firma");
        OPENSSL_free(*signature);
        *signature = nullptr;
        *signature_length = 0;
        return -1;
    }
    return 1;
}

int verify_package(const char* path) {
    crypto_init();
    scoped_fd fd(path ? plat_open(path, O_RDONLY | O_CLOEXEC) : -1);
    int result = fd.get() < 0 ? -1 : verify_stream(fd.get(), path);
    crypto_cleanup();
    return result;
}
