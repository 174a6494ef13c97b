/*
 * Builds the patcher's command text from the patch file and the local version, adding -v and an
 * appended log redirection when logging.
 */
#include "update/install/PatchCommand.h"

namespace zarq {

QString PatchCommandLine(const QString& fileName, const QString& localVersion, bool logging) {
    if (logging)
        return QStringLiteral("patcher.exe -v ") + fileName + QLatin1Char(' ') + localVersion +
               QStringLiteral(">> UPDATER.LOG");
    return QStringLiteral("patcher.exe ") + fileName + QLatin1Char(' ') + localVersion;
}

} // namespace zarq
