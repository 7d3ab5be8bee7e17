// libsodium, loaded when the first signature is checked or made instead of when the program
// starts: an installation without a public key never needs it, and the window's first paint
// no longer waits for it. The functions used are defined here and forward to the library;
// without it sodium_init() fails, which the signature code already takes as "cannot verify".
#include "platform/LazyLibrary.h"

#include <sodium.h>

using platform::callOr;

namespace {

const platform::LazyLibrary &sodium() {
    static const platform::LazyLibrary library(
#ifdef _WIN32
        "libsodium-23.dll"
#else
        "libsodium.so.23"
#endif
    );
    return library;
}

constexpr int Failed = -1;

} // namespace

extern "C" {

int sodium_init(void) {
    return callOr<sodium_init>(sodium(), "sodium_init", Failed);
}

void sodium_memzero(void *const pnt, const size_t len) {
    if (const auto zero = platform::definitionOf<sodium_memzero>(sodium(), "sodium_memzero")) {
        zero(pnt, len);
        return;
    }
    // Secrets are wiped even so; volatile keeps the compiler from leaving the stores out.
    volatile unsigned char *byte = static_cast<volatile unsigned char *>(pnt);
    for (size_t i = 0; i < len; ++i)
        byte[i] = 0;
}

int crypto_generichash(unsigned char *out, size_t outlen, const unsigned char *in, unsigned long long inlen,
                       const unsigned char *key, size_t keylen) {
    return callOr<crypto_generichash>(sodium(), "crypto_generichash", Failed, out, outlen, in, inlen, key,
                                      keylen);
}

int crypto_generichash_init(crypto_generichash_state *state, const unsigned char *key, const size_t keylen,
                            const size_t outlen) {
    return callOr<crypto_generichash_init>(sodium(), "crypto_generichash_init", Failed, state, key, keylen,
                                           outlen);
}

int crypto_generichash_update(crypto_generichash_state *state, const unsigned char *in,
                              unsigned long long inlen) {
    return callOr<crypto_generichash_update>(sodium(), "crypto_generichash_update", Failed, state, in, inlen);
}

int crypto_generichash_final(crypto_generichash_state *state, unsigned char *out, const size_t outlen) {
    return callOr<crypto_generichash_final>(sodium(), "crypto_generichash_final", Failed, state, out, outlen);
}

int crypto_sign_detached(unsigned char *sig, unsigned long long *siglen_p, const unsigned char *m,
                         unsigned long long mlen, const unsigned char *sk) {
    return callOr<crypto_sign_detached>(sodium(), "crypto_sign_detached", Failed, sig, siglen_p, m, mlen, sk);
}

int crypto_sign_verify_detached(const unsigned char *sig, const unsigned char *m, unsigned long long mlen,
                                const unsigned char *pk) {
    return callOr<crypto_sign_verify_detached>(sodium(), "crypto_sign_verify_detached", Failed, sig, m, mlen,
                                               pk);
}

int crypto_pwhash_scryptsalsa208sha256(unsigned char *const out, unsigned long long outlen,
                                       const char *const passwd, unsigned long long passwdlen,
                                       const unsigned char *const salt, unsigned long long opslimit,
                                       size_t memlimit) {
    return callOr<crypto_pwhash_scryptsalsa208sha256>(sodium(), "crypto_pwhash_scryptsalsa208sha256", Failed,
                                                      out, outlen, passwd, passwdlen, salt, opslimit,
                                                      memlimit);
}

} // extern "C"
