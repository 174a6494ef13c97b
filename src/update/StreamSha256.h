#pragma once

#include <QByteArray>

#include <cstddef>

struct evp_md_ctx_st;

// The SHA-256 of a file while its bytes arrive. It uses libcrypto (already in the process through
// libcurl) rather than libsodium, whose SHA-256 is portable code: with the processor's SHA
// instructions the hash keeps up with a loopback transfer, without them it would halve it.
class StreamSha256 {
public:
    StreamSha256();
    ~StreamSha256();
    StreamSha256(const StreamSha256&) = delete;
    StreamSha256& operator=(const StreamSha256&) = delete;

    void add(const char* data, std::size_t size);
    // The 32-byte digest of everything added; empty when the hash could not be computed, which
    // never equals an expected digest and so fails the file.
    QByteArray finish();

private:
    evp_md_ctx_st* FContext;
    bool FFailed = false;
};
