// The libcrypto entry points the digests and the package signatures use, loaded the first time one
// is called. The start computes no digest and checks no signature, and libcrypto would otherwise be
// loaded and relocated at every start of the program, for about 1.4 MB of resident memory. Each
// function forwards to the library's own; when libcrypto cannot be loaded they fail as the library
// reports a failed call (0 or null), so that no digest or signature is taken as good.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/macros.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>

#include "platform/library_on_demand.h"

namespace {

#define CRYPTO_ENTRY_POINTS(X) \
    X(BIO_new_fp)              \
    X(BIO_new_mem_buf)         \
    X(BIO_free)                \
    X(CRYPTO_malloc)           \
    X(CRYPTO_free)             \
    X(ERR_clear_error)         \
    X(ERR_print_errors_fp)     \
    X(EVP_MD_CTX_new)          \
    X(EVP_MD_CTX_free)         \
    X(EVP_md5)                 \
    X(EVP_sha1)                \
    X(EVP_DigestInit_ex)       \
    X(EVP_DigestUpdate)        \
    X(EVP_DigestFinal_ex)      \
    X(EVP_DigestSignInit)      \
    X(EVP_DigestSignUpdate)    \
    X(EVP_DigestSignFinal)     \
    X(EVP_DigestVerifyInit)    \
    X(EVP_DigestVerifyUpdate)  \
    X(EVP_DigestVerifyFinal)   \
    X(EVP_PKEY_free)           \
    X(OPENSSL_init_crypto)     \
    X(PEM_read_bio_PUBKEY)     \
    X(PEM_read_bio_PrivateKey)

LIBRARY_ON_DEMAND(crypto_calls, "libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION), "libcrypto",
                  CRYPTO_ENTRY_POINTS)

}  // namespace

LIBRARY_FORWARDERS_BEGIN

// ---- memory, errors, I/O ------------------------------------------------------------------------

BIO* BIO_new_fp(FILE* stream, int close_flag) {
    return calls().loaded ? calls().BIO_new_fp(stream, close_flag) : nullptr;
}

BIO* BIO_new_mem_buf(const void* buffer, int length) {
    return calls().loaded ? calls().BIO_new_mem_buf(buffer, length) : nullptr;
}

int BIO_free(BIO* bio) {
    return calls().loaded ? calls().BIO_free(bio) : 0;
}

void* CRYPTO_malloc(size_t size, const char* file, int line) {
    return calls().loaded ? calls().CRYPTO_malloc(size, file, line) : nullptr;
}

void CRYPTO_free(void* memory, const char* file, int line) {
    if (calls().loaded) calls().CRYPTO_free(memory, file, line);
}

void ERR_clear_error() {
    if (calls().loaded) calls().ERR_clear_error();
}

void ERR_print_errors_fp(FILE* stream) {
    if (calls().loaded) calls().ERR_print_errors_fp(stream);
}

int OPENSSL_init_crypto(uint64_t options, const OPENSSL_INIT_SETTINGS* settings) {
    return calls().loaded ? calls().OPENSSL_init_crypto(options, settings) : 0;
}

// ---- digests and signatures ---------------------------------------------------------------------

EVP_MD_CTX* EVP_MD_CTX_new() {
    return calls().loaded ? calls().EVP_MD_CTX_new() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* context) {
    if (calls().loaded) calls().EVP_MD_CTX_free(context);
}

const EVP_MD* EVP_md5() {
    return calls().loaded ? calls().EVP_md5() : nullptr;
}

const EVP_MD* EVP_sha1() {
    return calls().loaded ? calls().EVP_sha1() : nullptr;
}

int EVP_DigestInit_ex(EVP_MD_CTX* context, const EVP_MD* digest, ENGINE* engine) {
    return calls().loaded ? calls().EVP_DigestInit_ex(context, digest, engine) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* context, const void* data, size_t length) {
    return calls().loaded ? calls().EVP_DigestUpdate(context, data, length) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* context, unsigned char* out, unsigned int* length) {
    return calls().loaded ? calls().EVP_DigestFinal_ex(context, out, length) : 0;
}

int EVP_DigestSignInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* digest, ENGINE* engine,
                       EVP_PKEY* key) {
    return calls().loaded ? calls().EVP_DigestSignInit(context, key_context, digest, engine, key) : 0;
}

int EVP_DigestSignUpdate(EVP_MD_CTX* context, const void* data, size_t length) {
    return calls().loaded ? calls().EVP_DigestSignUpdate(context, data, length) : 0;
}

int EVP_DigestSignFinal(EVP_MD_CTX* context, unsigned char* signature, size_t* length) {
    return calls().loaded ? calls().EVP_DigestSignFinal(context, signature, length) : 0;
}

int EVP_DigestVerifyInit(EVP_MD_CTX* context, EVP_PKEY_CTX** key_context, const EVP_MD* digest,
                         ENGINE* engine, EVP_PKEY* key) {
    return calls().loaded ? calls().EVP_DigestVerifyInit(context, key_context, digest, engine, key) : 0;
}

int EVP_DigestVerifyUpdate(EVP_MD_CTX* context, const void* data, size_t length) {
    return calls().loaded ? calls().EVP_DigestVerifyUpdate(context, data, length) : 0;
}

int EVP_DigestVerifyFinal(EVP_MD_CTX* context, const unsigned char* signature, size_t length) {
    return calls().loaded ? calls().EVP_DigestVerifyFinal(context, signature, length) : 0;
}

void EVP_PKEY_free(EVP_PKEY* key) {
    if (calls().loaded) calls().EVP_PKEY_free(key);
}

// ---- keys -----------------------------------------------------------------------------------------

EVP_PKEY* PEM_read_bio_PUBKEY(BIO* bio, EVP_PKEY** key, pem_password_cb* pass_phrase, void* user) {
    return calls().loaded ? calls().PEM_read_bio_PUBKEY(bio, key, pass_phrase, user) : nullptr;
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* bio, EVP_PKEY** key, pem_password_cb* pass_phrase, void* user) {
    return calls().loaded ? calls().PEM_read_bio_PrivateKey(bio, key, pass_phrase, user) : nullptr;
}

LIBRARY_FORWARDERS_END
