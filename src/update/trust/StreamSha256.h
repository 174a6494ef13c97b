#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

// The SHA-256 of a file while its bytes arrive. It uses libcrypto, loaded on first use (the
// program does not map it until an update checks a file), rather than libsodium, whose SHA-256
// is portable code: with the processor's SHA instructions the hash keeps up with a loopback
// transfer, without them it would halve it. Where libcrypto cannot be loaded, libsodium's
// SHA-256 gives the same digest, more slowly.
class StreamSha256 {
public:
    enum class Engine { Fastest, Portable }; // Portable: libsodium's, whatever is there
    explicit StreamSha256(Engine engine = Engine::Fastest);
    ~StreamSha256();
    StreamSha256(const StreamSha256&) = delete;
    StreamSha256& operator=(const StreamSha256&) = delete;

    void add(const char* data, std::size_t size);
    // The 32-byte digest of everything added; empty when the hash could not be computed, which
    // never equals an expected digest and so fails the file.
    QByteArray finish();

    // True when the hashes use libcrypto (for tests and benchmarks).
    static bool usesLibcrypto();

private:
    struct State;
    std::unique_ptr<State> FState;
    bool FFailed = false;
};
