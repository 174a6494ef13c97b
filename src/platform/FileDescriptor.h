#pragma once

#include <QtGlobal>

namespace zarq {

// Writing to a file descriptor (a file, a pipe, a socket) without Qt's buffering.
class FileDescriptor {
public:
    // Writes all `size` bytes at `data` to `fd`, writing on after an interrupted or short
    // write. False (errno set) when the system takes no more: a full disk, a closed reader.
    static bool writeAll(int fd, const char* data, qint64 size);
};

} // namespace zarq
