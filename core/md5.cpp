// MD5 digests of files and texts, computed in-process (no file name ever reaches a command line).
// Apart from the rest of the utility library so that a program without digests does not load the
// cryptographic library.
#include <fcntl.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

class md5_digest {
  public:
    md5_digest() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1; }
    ~md5_digest() { EVP_MD_CTX_free(ctx_); }
    md5_digest(const md5_digest&) = delete;
    md5_digest& operator=(const md5_digest&) = delete;
    bool update(const void* data, size_t length) { return ok_ && EVP_DigestUpdate(ctx_, data, length) == 1; }
    bool finish(char out[33]) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1 || length != 16) return false;
        for (unsigned int i = 0; i < length; ++i) snprintf(out + 2 * i, 3, "%02x", digest[i]);
        out[32] = '\0';
        return true;
    }

  private:
    EVP_MD_CTX* ctx_;
    bool ok_;
};

int md5_of_descriptor(int fd, char out[33]) {
    md5_digest md5;
    std::array<char, 65536> block{};
    for (;;) {
        ssize_t n = plat_read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        if (!md5.update(block.data(), static_cast<size_t>(n))) return -1;
    }
    return md5.finish(out) ? 0 : -1;
}

}  // namespace

int md5_of_file(const char* path, char out[33]) {
    const int fd = plat_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        puts("Error ejecutando md5");
        return -1;
    }
    const int result = md5_of_descriptor(fd, out);
    plat_close(fd);
    return result;
}

int md5_of_string(const char* text, char out[33]) {
    md5_digest md5;
    if (!text || !md5.update(text, strlen(text))) return -1;
    return md5.finish(out) ? 0 : -1;
}
