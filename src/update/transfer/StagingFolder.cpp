/*
 * Implements the staging folder's file operations through one held folder descriptor. open() gets
 * that descriptor from FolderChain on UpdateTempFolder's path. Every later call first checks
 * holds() against the stored path, then uses an *at system call on m_fd with only the leaf name.
 * writeFile() chains createTempFile() and rename(). open() and the destructor both go through
 * close(), so a descriptor held before is released first.
 */
#include "update/transfer/StagingFolder.h"

#include "platform/FolderChain.h"
#include "update/transfer/UpdateTempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarq {

namespace {

QByteArray leafOf(const QString& file) {
    return QFile::encodeName(QFileInfo(file).fileName());
}

} // namespace

StagingFolder::~StagingFolder() {
    close();
}

void StagingFolder::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

QString StagingFolder::open(QString* error) {
    close();
    const QString folder = UpdateTempFolder::path();
    QString why;
    // path() ends with "/", which chopped(1) drops before the chain is opened.
    const int fd = FolderChain::open(folder.chopped(1), FolderChain::Mode::Create, &why);
    if (fd < 0) {
        *error = why + QStringLiteral("; refused");
        return QString();
    }
    m_fd = fd;
    m_path = folder;
    error->clear();
    return m_path;
}

bool StagingFolder::holds(const QString& file) const {
    // Only direct entries match: with m_path "/c/tmp/", "/c/tmp/a" is held but "/c/tmp/sub/a" is
    // not.
    return isOpen() && QFileInfo(file).absolutePath() + QLatin1Char('/') == m_path;
}

QString StagingFolder::viaDescriptor(const QString& file) const {
    if (!holds(file))
        return file;
    return QStringLiteral("/proc/self/fd/%1/%2").arg(m_fd).arg(QFileInfo(file).fileName());
}

int StagingFolder::createTempFile(QString* file, QString* error) const {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int code = EBADF;
    // Up to 100 names are tried, and only EEXIST (name taken) leads to another try. With no folder
    // held the loop never runs, so the error is EBADF.
    for (int attempt = 0; isOpen() && attempt < 100; ++attempt) {
        QByteArray name("UPDT");
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::openat(m_fd, name.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *file = m_path + QFile::decodeName(name);
            error->clear();
            return fd;
        }
        code = errno;
        if (code != EEXIST)
            break;
    }
    *error = QStringLiteral("cannot create a temporary file in %1: %2")
                 .arg(m_path, QString::fromLocal8Bit(std::strerror(code)));
    // errno is set again because building the message may have changed it.
    errno = code;
    return -1;
}

bool StagingFolder::rename(const QString& from, const QString& to, bool replace) const {
    if (!holds(from)) {
        errno = EXDEV;
        return false;
    }
    const bool inside = holds(to);
    // A target outside the folder is passed whole with AT_FDCWD, so it resolves like an ordinary
    // path.
    const QByteArray target = inside ? leafOf(to) : QFile::encodeName(to);
    return ::renameat2(m_fd, leafOf(from).constData(), inside ? m_fd : AT_FDCWD, target.constData(),
                       replace ? 0 : RENAME_NOREPLACE) == 0;
}

bool StagingFolder::remove(const QString& file) const {
    if (!holds(file)) {
        errno = ENOENT;
        return false;
    }
    return ::unlinkat(m_fd, leafOf(file).constData(), 0) == 0;
}

bool StagingFolder::setMode(const QString& file, mode_t mode) const {
    if (!holds(file)) {
        errno = ENOENT;
        return false;
    }
    // Opened without following a link, so only a file of the folder itself changes.
    const int fd =
        ::openat(m_fd, leafOf(file).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

bool StagingFolder::writeFile(const QString& file, const QByteArray& bytes, mode_t mode,
                              QString* error) const {
    if (!holds(file)) {
        *error = QStringLiteral("%1 is not in the staging folder").arg(file);
        return false;
    }
    QString temporary;
    const int fd = createTempFile(&temporary, error);
    if (fd < 0)
        return false;
    bool ok = true;
    // Short writes continue from `done`, and EINTR retries. A return of 0 ends the loop as a
    // failure.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fchmod(fd, mode) == 0;
    // errno is saved before close() can change it, for the message when writing or fchmod failed.
    const int writeError = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && rename(temporary, file))
        return true;
    *error = QStringLiteral("cannot write %1: %2")
                 .arg(file, QString::fromLocal8Bit(std::strerror(ok ? errno : writeError)));
    // On any failure the temporary file is removed, so no partial copy stays in the folder.
    remove(temporary);
    return false;
}

void StagingFolder::removeOlderThan(const QDateTime& before, const QStringList& keep) const {
    if (!isOpen())
        return;
    // fdopendir takes ownership of its descriptor and closedir closes it, so a second descriptor
    // on "." is opened rather than handing over m_fd.
    const int listFd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    const qint64 limit = before.toMSecsSinceEpoch();
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        // Entries are examined without following links, and only regular files count.
        if (name == "." || name == ".." || keep.contains(QFile::decodeName(name)) ||
            ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // The modification time in milliseconds: tv_sec 1000 and tv_nsec 500000000 give 1000500.
        if (qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 < limit)
            stale.append(name);
    }
    ::closedir(dir);
    // Unlinking waits until the listing is closed, so the folder is not changed while it is read.
    for (const QByteArray& name : stale)
        ::unlinkat(m_fd, name.constData(), 0);
}

} // namespace zarq
