/*
 * Opens a folder path from "/" downward one component at a time with openat and O_NOFOLLOW, so
 * each check applies to the descriptor actually opened and no link or swapped folder can slip in
 * between check and use. Folders above the last must pass ancestorProblem, the last gets the test
 * its Mode asks for, and Create makes missing folders 0700 on the way. check drops the descriptor;
 * checkProgram walks the program's folder and then looks the file up relative to it.
 */
#include "platform/FolderChain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarq {

namespace {

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

QString modeText(mode_t mode) {
    // Octal, four digits, with the setuid, setgid and sticky bits kept: 01777 shows as "1777",
    // 0755 as "0755".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why the folder `path` (open as `st`) may not lie on the way to the staging folder; empty
// when it may.
QString ancestorProblem(const QString& path, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(path).arg(st.st_uid);
    // The sticky bit only counts when root owns the folder: /tmp (root, 1777) passes, but a 1777
    // folder of this user fails.
    const bool othersWrite = (st.st_mode & 022) != 0;
    const bool sticky = (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
    if (othersWrite && !sticky)
        return QStringLiteral("%1 can be written by other users (mode %2)")
            .arg(path, modeText(st.st_mode));
    return QString();
}

} // namespace

int FolderChain::open(const QString& dir, Mode mode, QString* error) {
    const QString clean = QDir::cleanPath(dir);
    if (!clean.startsWith(QLatin1Char('/'))) {
        *error = QStringLiteral("%1 is not an absolute path").arg(dir);
        return -1;
    }
    // If "/" cannot be opened, fd stays -1 and the fstat test in the first pass reports it.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString sofar;
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // i starts at -1 so "/" is checked before any component; for "/a/b" the passes check "/", "/a"
    // and then "/a/b" as the last, and for "/" alone parts is empty and "/" is itself the last.
    for (qsizetype i = -1; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        if (i >= 0) {
            const QByteArray name = QFile::encodeName(parts[i]);
            sofar += QLatin1Char('/') + parts[i];
            int next =
                ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // Only a missing component is made, and only in Create mode; on EEXIST the folder
            // someone made meanwhile is opened with O_NOFOLLOW and checked like any other.
            if (next < 0 && errno == ENOENT && mode == Mode::Create &&
                (::mkdirat(fd, name.constData(), 0700) == 0 || errno == EEXIST))
                next =
                    ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // errno is saved because close may change it; the parent is closed on every path,
            // since only the child descriptor carries on.
            const int openError = errno;
            ::close(fd);
            fd = next;
            // With O_NOFOLLOW a link fails with ELOOP and a file fails with ENOTDIR, so both get
            // the "not a folder" message.
            if (fd < 0) {
                *error =
                    openError == ELOOP || openError == ENOTDIR
                        ? QStringLiteral("%1 is a symbolic link or not a folder").arg(sofar)
                        : QStringLiteral("cannot open %1: %2").arg(sofar, errnoText(openError));
                return -1;
            }
        }
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            *error = QStringLiteral("cannot read %1: %2")
                         .arg(sofar.isEmpty() ? QStringLiteral("/") : sofar, errnoText(errno));
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        QString why;
        const QString shown = sofar.isEmpty() ? QStringLiteral("/") : sofar;
        if (!last) {
            why = ancestorProblem(shown, st);
        } else if (mode == Mode::Program) {
            // A sticky folder keeps others from replacing our files, not from adding theirs.
            why = ancestorProblem(shown, st);
            // Here 022 is refused whatever the sticky bit, so /tmp passes as an ancestor but not
            // as the program's own folder.
            if (why.isEmpty() && (st.st_mode & 022) != 0)
                why = QStringLiteral("%1 can be written by other users (mode %2)")
                          .arg(shown, modeText(st.st_mode));
        } else if (st.st_uid != ::geteuid()) {
            // The final folder must be this user's own; root ownership, enough for ancestors, is
            // not accepted here.
            why = QStringLiteral("%1 belongs to another user (uid %2)").arg(sofar).arg(st.st_uid);
        } else if ((st.st_mode & 077) != 0) {
            // Ours but open to others (made by hand, say): closed before anything goes in, or,
            // where nothing may be changed, refused.
            if (mode == Mode::Existing)
                why = QStringLiteral("%1 is open to other users (mode %2, not 0700)")
                          .arg(sofar, modeText(st.st_mode));
            else if (::fchmod(fd, 0700) != 0)
                why = QStringLiteral("cannot make %1 private: %2").arg(sofar, errnoText(errno));
        }
        if (!why.isEmpty()) {
            ::close(fd);
            *error = why;
            return -1;
        }
    }
    error->clear();
    return fd;
}

QString FolderChain::check(const QString& dir, Mode mode) {
    QString error;
    const int fd = open(dir, mode, &error);
    if (fd >= 0)
        ::close(fd);
    return error;
}

QString FolderChain::checkProgram(const QString& program) {
    const QFileInfo info(program);
    QString error;
    const int fd = open(info.absolutePath(), Mode::Program, &error);
    if (fd < 0)
        return error;
    struct stat st {};
    // Flags 0 follow a link in the last name, so the file the link points to is what gets checked.
    const int found = ::fstatat(fd, QFile::encodeName(info.fileName()).constData(), &st, 0);
    const int statError = errno;
    ::close(fd);
    if (found != 0)
        return QStringLiteral("cannot read %1: %2").arg(program, errnoText(statError));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a file").arg(program);
    // The file may still be group-writable; only S_IWOTH is refused.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("%1 belongs to another user (uid %2)").arg(program).arg(st.st_uid);
    if ((st.st_mode & S_IWOTH) != 0)
        return QStringLiteral("%1 can be written by other users (mode %2)")
            .arg(program, modeText(st.st_mode));
    return QString();
}

} // namespace zarq
