// A stand-in for the transfer helper: reads the request to its end, then writes the bytes given
// (hex) in ZARQ_TEST_HELPER_REPLY to its standard output and ends. The tests make it answer
// what a real helper never would.
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    char block[4096];
    while (::read(STDIN_FILENO, block, sizeof block) > 0) {
    }
    const QByteArray reply = QByteArray::fromHex(qgetenv("ZARQ_TEST_HELPER_REPLY"));
    return std::fwrite(reply.constData(), 1, size_t(reply.size()), stdout) == size_t(reply.size())
               ? 0
               : 1;
}
