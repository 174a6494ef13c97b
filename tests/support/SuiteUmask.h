#pragma once

#include <sys/stat.h>

namespace zarq::test {

// The fixtures make folders and files with QDir::mkpath and QFile, whose modes follow the
// umask, and what the tests expect of those modes holds for 0022. Users' umasks differ (0002,
// group-writable, on many distributions), so the suite sets its own; a test about the umask
// sets the one it checks around what it checks.
inline void useSuiteUmask() {
    ::umask(022);
}

} // namespace zarq::test
