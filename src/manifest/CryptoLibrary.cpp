// OpenSSL's libcrypto, loaded when the first file is hashed instead of when the program starts,
// so the window's first paint does not wait for it. The digest functions used are defined here
// and forward to the library; without it no digest can start, which the hashing code reports
// as an error.
#include "platform/LazyLibrary.h"

#include <openssl/evp.h>

using platform::callIfPresent;
using platform::callOr;

namespace {

const platform::LazyLibrary &crypto() {
    static const platform::LazyLibrary library("libcrypto.so.3");
    return library;
}

constexpr int Failed = 0;

} // namespace

extern "C" {

EVP_MD *EVP_MD_fetch(OSSL_LIB_CTX *ctx, const char *algorithm, const char *properties) {
    return callOr<EVP_MD_fetch>(crypto(), "EVP_MD_fetch", nullptr, ctx, algorithm, properties);
}

const EVP_MD *EVP_md5(void) {
    return callOr<EVP_md5>(crypto(), "EVP_md5", nullptr);
}

const EVP_MD *EVP_sha256(void) {
    return callOr<EVP_sha256>(crypto(), "EVP_sha256", nullptr);
}

EVP_MD_CTX *EVP_MD_CTX_new(void) {
    return callOr<EVP_MD_CTX_new>(crypto(), "EVP_MD_CTX_new", nullptr);
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx) {
    callIfPresent<EVP_MD_CTX_free>(crypto(), "EVP_MD_CTX_free", ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl) {
    return callOr<EVP_DigestInit_ex>(crypto(), "EVP_DigestInit_ex", Failed, ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt) {
    return callOr<EVP_DigestUpdate>(crypto(), "EVP_DigestUpdate", Failed, ctx, d, cnt);
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s) {
    return callOr<EVP_DigestFinal_ex>(crypto(), "EVP_DigestFinal_ex", Failed, ctx, md, s);
}

} // extern "C"
