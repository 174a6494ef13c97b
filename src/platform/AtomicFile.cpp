/*
 * Writes files so that a crash or a reader sees either the old or the new content, and sets a file
 * aside under a dated ".bad" name without ever replacing one. write creates a temporary file
 * beside the target, writes all of it, fixes the mode, runs fsync, closes it, renames it over the
 * target and then flushes the folder. moveAside and keepCopy try the candidate names from badName
 * in order, up to kBadNames of them, and take the first that the kernel does not report as
 * existing. Each failure removes what the call created and returns the strerror text; success
 * returns an empty string.
 */
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarq {

namespace {

// The caller passes the code rather than reading errno here, so a value saved before close or
// unlink overwrote errno can still be reported.
QString errnoText(const char* what, int err) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(err)));
}

// Recurses up to the parents first, so each folder is made below one that exists; EEXIST counts as
// success, so a folder another process made in between does not fail the call.
bool makeDirs(const QString& dir) {
    // Parents that are created get mode 0700: the settings are private.
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).path();
    // QFileInfo("/").path() is "/" itself, which ends the recursion at the root.
    if (parent != dir && !makeDirs(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

// A rename, link or new entry in a folder is only durable once the folder is flushed; a folder
// that cannot be opened is skipped and the caller still reports success.
void syncDirectory(const QString& dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The n-th candidate name of a dated ".bad" copy of `path`.
QString badName(const QString& path, const QString& stamp, int n) {
    // n 0 gives "<path>.<stamp>.bad" and n 3 gives "<path>.<stamp>-3.bad", so the first copy made
    // in a given second has no number.
    return n == 0 ? QStringLiteral("%1.%2.bad").arg(path, stamp)
                  : QStringLiteral("%1.%2-%3.bad").arg(path, stamp).arg(n);
}

// Bounds the name search: after n 0 to 999 are all taken, moveAside and keepCopy return "no free
// name for the copy".
constexpr int kBadNames = 1000;

} // namespace

bool AtomicFile::makePrivateDirectory(const QString& dir) {
    return makeDirs(dir);
}

QString AtomicFile::write(const QString& path, const QByteArray& content) {
    // The temporary file must share the target's file system, because rename is atomic only within
    // one.
    const QString dir = QFileInfo(path).absolutePath();
    if (!makeDirs(dir))
        return errnoText("cannot create the directory", errno);
    // mkostemp overwrites the six X's inside tmpl, so tmpl is a mutable copy that afterwards holds
    // the real name used for unlink and rename.
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + QFileInfo(path).fileName() +
                                        QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return errnoText("cannot create a temporary file", errno);
    qsizetype done = 0;
    // write may take fewer bytes than asked, so it is called again on the rest; a zero return is
    // treated as EIO so the loop cannot spin.
    while (done < content.size()) {
        const ssize_t n =
            ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(tmpl.constData());
            return errnoText("cannot write", err);
        }
        done += n;
    }
    // fsync has to finish before the rename, or a crash could leave the new name pointing at data
    // never written.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmpl.constData());
        return errnoText("cannot flush", err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return errnoText("cannot close", err);
    }
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return errnoText("cannot replace the file", err);
    }
    // Without flushing the folder, the rename could be lost in a crash even though the data
    // reached the disk.
    syncDirectory(dir);
    return {};
}

QString AtomicFile::moveAside(const QString& path, const QDateTime& when, QString* movedTo) {
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0; n < kBadNames; ++n) {
        const QString target = badName(path, stamp, n);
        // RENAME_NOREPLACE: an older .bad copy of the same second is never replaced.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0) {
            syncDirectory(QFileInfo(path).absolutePath());
            if (movedTo)
                *movedTo = target;
            return {};
        }
        // EINVAL means this file system lacks the flag; link followed by unlink gives the same
        // no-replace move, with both names present for a moment.
        if (errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: a hard link refuses an existing name too.
            if (::link(from.constData(), QFile::encodeName(target).constData()) == 0) {
                ::unlink(from.constData());
                syncDirectory(QFileInfo(path).absolutePath());
                if (movedTo)
                    *movedTo = target;
                return {};
            }
        }
        // EEXIST from either attempt means the name is taken and the next n is tried; any other
        // error ends the search.
        if (errno != EEXIST)
            return errnoText("cannot rename", errno);
    }
    return QStringLiteral("no free name for the copy");
}

QString AtomicFile::keepCopy(const QString& path, const QByteArray& content, const QDateTime& when,
                             QString* copiedTo) {
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 0; n < kBadNames; ++n) {
        const QString target = badName(path, stamp, n);
        // O_EXCL: an older copy of the same second is never replaced, nor a link followed.
        const int fd = ::open(QFile::encodeName(target).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes the existence test and the creation one step, so no other process can place
        // a file between them.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errnoText("cannot create the copy", errno);
        qsizetype done = 0;
        int err = 0;
        while (done < content.size() && err == 0) {
            const ssize_t w =
                ::write(fd, content.constData() + done, static_cast<size_t>(content.size() - done));
            if (w > 0)
                done += w;
            else if (!(w < 0 && errno == EINTR))
                err = w < 0 ? errno : EIO;
        }
        if (err == 0 && ::fsync(fd) != 0)
            err = errno;
        ::close(fd);
        // A copy that failed part-way is removed, so no short .bad file is left behind.
        if (err != 0) {
            ::unlink(QFile::encodeName(target).constData());
            return errnoText("cannot write the copy", err);
        }
        syncDirectory(QFileInfo(path).absolutePath());
        if (copiedTo)
            *copiedTo = target;
        return {};
    }
    return QStringLiteral("no free name for the copy");
}

} // namespace zarq
