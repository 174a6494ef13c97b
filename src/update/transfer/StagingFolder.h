#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace zarq {

// The update's private staging folder, held open from the moment its whole way down was checked
// (see UpdateTempFolder and FolderChain): the files a run creates, renames and removes there
// are reached through that descriptor, never by its path again, so whatever happens to the
// path after the check, they stay in the folder that was checked.
class StagingFolder {
public:
    StagingFolder() = default;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    // Checks the folder (made where missing) and holds it in place of whatever was held.
    // Returns its path with a trailing "/", or an empty string with the reason in `error` (and
    // nothing held).
    QString open(QString* error);
    bool isOpen() const { return m_fd >= 0; }
    // The held folder's path with a trailing "/" (empty when none is held).
    QString path() const { return m_path; }
    // Whether `file` names an entry directly in the held folder.
    bool holds(const QString& file) const;

    // A path that reaches the entry `file` of the held folder through the descriptor
    // (/proc/self/fd/N/name), for code that can only take a path; `file` itself when it is not
    // in the held folder.
    QString viaDescriptor(const QString& file) const;

    // A new empty "UPDT" file with a unique suffix (mode 0600, opened for reading and writing,
    // never an existing name, never through a link); its descriptor, with its path in `file`,
    // or -1 with the reason in `error`.
    int createTempFile(QString* file, QString* error) const;
    // Renames the entry `from` of the held folder to `to`: an entry of the held folder too, or
    // any other path; an existing `to` is replaced unless `replace` is false. Returns false with
    // errno set.
    bool rename(const QString& from, const QString& to, bool replace = true) const;
    // Removes the entry `file` of the held folder (never a folder).
    bool remove(const QString& file) const;
    // Sets the mode of the entry `file` of the held folder.
    bool setMode(const QString& file, mode_t mode) const;
    // Writes `bytes` as the entry `file` of the held folder (a new temporary file renamed over
    // it once complete, with `mode`). False with the reason in `error`.
    bool writeFile(const QString& file, const QByteArray& bytes, mode_t mode, QString* error) const;
    // Removes the regular files last modified before `before`, except those named in `keep`.
    void removeOlderThan(const QDateTime& before, const QStringList& keep) const;

private:
    void close();

    int m_fd = -1;
    QString m_path;
};

} // namespace zarq
