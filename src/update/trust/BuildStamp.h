#pragma once

#include <QtGlobal>

namespace zarq {

// When this program's sources were made, as the build recorded it: SOURCE_DATE_EPOCH when the
// build sets it (reproducible builds), else the time of the commit it was built from. No build
// of the program precedes it.
class BuildStamp {
public:
    // Seconds since the epoch.
    static qint64 seconds();
};

} // namespace zarq
