/*
 * Finds the launcher's path and folder, and looks for the desktop companion relative to any
 * launcher path it is given; folder() is derived from launcher().
 */
#include "platform/ProgramPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zarq {

QString ProgramPath::launcher() {
    const QString fromLauncher = qEnvironmentVariable(kLauncherVariable);
    const QFileInfo info(fromLauncher);
    // An unset or relative variable, or one naming a file that is not executable, falls back to
    // this executable's own path.
    if (!fromLauncher.isEmpty() && info.isAbsolute() && info.isExecutable())
        return fromLauncher;
    return QCoreApplication::applicationFilePath();
}

QString ProgramPath::folder() {
    const QFileInfo info(launcher());
    const QString canonical = info.canonicalPath();
    // canonicalPath() is empty when the path cannot be resolved, so the plain absolute folder is
    // used then.
    return canonical.isEmpty() ? info.absolutePath() : canonical;
}

QString ProgramPath::desktopCompanion(const QString& launcherPath) {
    const QDir dir = QFileInfo(launcherPath).absoluteDir();
    for (const QString& candidate :
         {dir.filePath(QStringLiteral("zarq-desktop")),
          dir.filePath(QStringLiteral("../libexec/zarq/zarq-desktop"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

} // namespace zarq
