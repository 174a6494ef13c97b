/*
 * Builds the program's cache folder path and tests that a folder is a real folder of this user's,
 * closed to group and others. ensure creates the folder only when lstat reports it missing, then
 * always runs check, so a folder that already existed is judged the same way as a new one. check
 * uses lstat, so a link at dir is refused rather than followed.
 */
#include "platform/PrivateFolder.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zarq {

QString PrivateFolder::underCache(const QString& leaf) {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // An empty or relative XDG_CACHE_HOME is ignored, so the path never depends on the current
    // folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/tervan/") + leaf;
}

QString PrivateFolder::ensure(const QString& dir) {
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 && errno == ENOENT &&
        !AtomicFile::makePrivateDirectory(dir)) {
        // errno is read right after makePrivateDirectory fails, before QString calls can change
        // it.
        const int error = errno;
        return QStringLiteral("%1 cannot be created: %2")
            .arg(dir, QString::fromLocal8Bit(std::strerror(error)));
    }
    return check(dir);
}

QString PrivateFolder::check(const QString& dir) {
    const QByteArray path = QFile::encodeName(dir);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(dir);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(dir);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(dir).arg(st.st_uid);
    // Any group or other bit fails, even read or enter alone: 0750 is refused and only 0700
    // passes.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2, not 700)")
            .arg(dir)
            .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return QString();
}

} // namespace zarq
