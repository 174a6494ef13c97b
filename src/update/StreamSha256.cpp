/*
 * Hashes data fed in pieces with SHA-256 through OpenSSL's EVP interface; the first failing step
 * sets FFailed, after which add() does nothing.
 */
#include "update/StreamSha256.h"

#include <openssl/evp.h>

StreamSha256::StreamSha256() : FContext(EVP_MD_CTX_new()) {
    FFailed = FContext == nullptr || EVP_DigestInit_ex(FContext, EVP_sha256(), nullptr) != 1;
}

StreamSha256::~StreamSha256() {
    EVP_MD_CTX_free(FContext);
}

void StreamSha256::add(const char* data, std::size_t size) {
    if (!FFailed && size > 0)
        FFailed = EVP_DigestUpdate(FContext, data, size) != 1;
}

QByteArray StreamSha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Empty result on failure or a digest length other than 32.
    if (FFailed || EVP_DigestFinal_ex(FContext, digest, &length) != 1 || length != 32)
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}
