/*
 * Joins a relative path onto the checkout or build folder, whose absolute paths are compiled-in
 * macros.
 */
#include "BuildPaths.h"

namespace buildpaths {

QString source(const char* relative) {
    return QStringLiteral(ZARQ_SOURCE_DIR "/") + QString::fromUtf8(relative);
}

QString binary(const char* relative) {
    return QStringLiteral(ZARQ_BINARY_DIR "/") + QString::fromUtf8(relative);
}

} // namespace buildpaths
