/*
 * Returns the epoch seconds the build defines; a build that leaves ZARQ_BUILD_EPOCH undefined does
 * not compile.
 */
#include "update/trust/BuildStamp.h"

#ifndef ZARQ_BUILD_EPOCH
#error "ZARQ_BUILD_EPOCH is set by the build"
#endif

namespace zarq {

qint64 BuildStamp::seconds() {
    return ZARQ_BUILD_EPOCH;
}

} // namespace zarq
