// package_sign: the signature check of update and clone packages (updater.dat: header, RSA/SHA-1
// signature, tar payload) and the signing operations beside it.
//
// The public key that firmware packages must verify against is a setting of the device: the PEM
// text in kUpdateKeyPath. Only the main thread (the update procedure) calls these functions.
#pragma once

#include <openssl/types.h>

#include <cstddef>

constexpr const char* kUpdateKeyPath = "/etc/QV7/update_key.pem";
constexpr const char* kUpdatePayloadPath = "/tmp/updater.tar";
constexpr unsigned char kPackageMark = '0';
constexpr unsigned char kPackageFirmware = 0x10;
constexpr unsigned char kPackageClone = 0x12;
constexpr long kSignFileMax = 67108864;  // largest file sign_file signs (64 MiB)

// Checks a package file: header, signature over the payload (required for a firmware package,
// checked when present for any other type). The key setting is read only when a signature is to
// be checked, so an unsigned clone package needs none. On success the payload is in
// /tmp/updater.tar (mode 0700), the package file is deleted and the type byte is returned; -1 on
// any failure, leaving both files as they were.
int verify_package(const char* path);

// Load / release the library's algorithms and error texts; they bracket every use.
void crypto_init();
void crypto_cleanup();

// Key loaders: the key, or nullptr with the error printed. Free it with EVP_PKEY_free.
EVP_PKEY* public_key_from_pem(const char* text, size_t length);
EVP_PKEY* private_key_from_pem(const char* text, size_t length, const char* pass_phrase);
EVP_PKEY* public_key_from_file(const char* path);
EVP_PKEY* private_key_from_file(const char* path, const char* pass_phrase);

// SHA-1 and RSA verification: 1 when the signature verifies, else -1 (errors printed).
int signature_verify(EVP_PKEY* key, const unsigned char* data, size_t length, const unsigned char* signature,
                     size_t signature_length);
// SHA-1 and RSA signature of the data into a new buffer (free with OPENSSL_free): 1 or -1.
int signature_create(EVP_PKEY* key, const unsigned char* data, size_t length, unsigned char** signature,
                     size_t* signature_length);
// Signs a whole file (at most kSignFileMax bytes); with a public key the new signature is verified
// at once. 1 or -1.
int sign_file(EVP_PKEY* private_key, EVP_PKEY* public_key, const char* path, unsigned char** signature,
              size_t* signature_length);
