/*
 * Calls write again until every byte is taken, retrying after EINTR; a zero-byte write counts as
 * failure, so the loop always ends.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace zarq {

bool FileDescriptor::writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace zarq
