/*
 * Computes one SHA-256 per object, with the engine chosen in the constructor. The engine is either
 * libcrypto's EVP functions, resolved at run time through QLibrary, or libsodium's streaming
 * state. The first failing step sets FFailed for good: later add() calls do nothing and finish()
 * returns empty. Call add() any number of times, then finish() once.
 */
#include "update/trust/StreamSha256.h"

#include <QLibrary>

#include <openssl/evp.h>
#include <sodium.h>

namespace {

// libcrypto's digest functions. Loaded once and kept: libcrypto cannot be unloaded anyway
// (it is linked to stay until the process ends).
struct Libcrypto {
    decltype(&::EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&::EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) init = nullptr;
    decltype(&::EVP_DigestUpdate) update = nullptr;
    decltype(&::EVP_DigestFinal_ex) final = nullptr;

    // Null when libcrypto (the soname built against) is missing or lacks a function.
    static const Libcrypto* get() {
        // A function-local static is initialised once and thread-safely; a failed load is cached
        // too, so it is never retried.
        static const Libcrypto* const loaded = []() -> const Libcrypto* {
            // Kept static so the library stays loaded while the resolved pointers are in use.
            static QLibrary library(QStringLiteral("crypto"), QStringLiteral("3"));
            static Libcrypto functions;
            // Casts the resolved symbol to the exact function-pointer type of the member it fills.
            const auto resolve = [](const char* name, auto& into) {
                into = reinterpret_cast<std::remove_reference_t<decltype(into)>>(
                    library.resolve(name));
                return into != nullptr;
            };
            if (!library.load() || !resolve("EVP_MD_CTX_new", functions.ctxNew) ||
                !resolve("EVP_MD_CTX_free", functions.ctxFree) ||
                !resolve("EVP_sha256", functions.sha256) ||
                !resolve("EVP_DigestInit_ex", functions.init) ||
                !resolve("EVP_DigestUpdate", functions.update) ||
                !resolve("EVP_DigestFinal_ex", functions.final))
                return nullptr;
            return &functions;
        }();
        return loaded;
    }
};

} // namespace

struct StreamSha256::State {
    const Libcrypto* crypto = nullptr;
    EVP_MD_CTX* context = nullptr;
    crypto_hash_sha256_state sodium{};
};

StreamSha256::StreamSha256(Engine engine) : FState(std::make_unique<State>()) {
    // Portable leaves crypto null, which selects the libsodium branch below.
    if (engine == Engine::Fastest)
        FState->crypto = Libcrypto::get();
    if (const Libcrypto* crypto = FState->crypto) {
        FState->context = crypto->ctxNew();
        // EVP_DigestInit_ex returns 1 on success; a null context also marks the hash failed.
        FFailed = FState->context == nullptr ||
                  crypto->init(FState->context, crypto->sha256(), nullptr) != 1;
    } else {
        // sodium_init() returns 1 when libsodium is already initialised, so only a negative result
        // is a failure.
        FFailed = sodium_init() < 0 || crypto_hash_sha256_init(&FState->sodium) != 0;
    }
}

StreamSha256::~StreamSha256() {
    // A context exists only on the libcrypto path, so the libsodium state needs no release.
    if (FState->context)
        FState->crypto->ctxFree(FState->context);
}

bool StreamSha256::usesLibcrypto() {
    return Libcrypto::get() != nullptr;
}

void StreamSha256::add(const char* data, std::size_t size) {
    if (FFailed || size == 0)
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (FState->context)
        FFailed = FState->crypto->update(FState->context, bytes, size) != 1;
    else
        FFailed = crypto_hash_sha256_update(&FState->sodium, bytes, size) != 0;
}

QByteArray StreamSha256::finish() {
    // EVP_MAX_MD_SIZE is at least the 32 bytes either engine writes.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (FFailed)
        return {};
    if (FState->context) {
        // Any length but 32 is no SHA-256 digest, so it gives the empty result.
        if (FState->crypto->final(FState->context, digest, &length) != 1 || length != 32)
            return {};
    } else {
        if (crypto_hash_sha256_final(&FState->sodium, digest) != 0)
            return {};
        length = crypto_hash_sha256_BYTES;
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}
