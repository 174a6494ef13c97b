/*
 * Keeps one log file name for the whole process, resolves it to a full path, formats numbered
 * message lines and appends lines to the file. SetFileName and FilePath share the name through
 * nameLock. AppendLogLine resolves the path again on each call, so a new name takes effect from
 * the next line. Each append opens the file in append mode and closes it when the QFile goes out
 * of scope.
 */
#include "update/run/UpdateLog.h"

#include "platform/PrintableText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

namespace zarq {

namespace {

// A function-local static is built on its first call, and C++ builds it only once even when the
// first calls come from several threads.
QMutex& nameLock() {
    static QMutex lock;
    return lock;
}

// The name in use until SetFileName is called; it is read and written only while nameLock is held.
QString& processLogName() {
    static QString name = QStringLiteral("UPDATER.LOG");
    return name;
}

} // namespace

void UpdateLog::SetFileName(const QString& name) {
    QMutexLocker locker(&nameLock());
    processLogName() = name;
}

QString UpdateLog::DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString UpdateLog::FilePath() {
    QString name;
    {
        // The name is copied under the lock, and the lock is released before the file-system calls
        // below.
        QMutexLocker locker(&nameLock());
        name = processLogName();
    }
    // A name with a separator or a drive colon is returned unchanged; a bare name such as
    // "UPDATER.LOG" becomes the documents folder + "/UPDATER.LOG".
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char(':')))
        return name;
    const QString documents = DocumentsFolder();
    // With no folder found, the bare name is returned and is resolved against the working
    // directory.
    if (documents.isEmpty())
        return name;
    return documents + QLatin1Char('/') + name;
}

QString UpdateLog::MessageLine(const QDateTime& when, int number, const QString& text,
                               int statusCode, int errCode) {
    // For example, number 915 with text "Download : a.zip", status 3 and error 0 gives the date
    // and time, then " : [915] Download : a.zip (Status:3) (Error:0)".
    return when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" : [") +
           QString::number(number) + QStringLiteral("] ") + text + QStringLiteral(" (Status:") +
           QString::number(statusCode) + QStringLiteral(") (Error:") + QString::number(errCode) +
           QLatin1Char(')');
}

bool AppendLogLine(const QString& line) {
    const QString path = UpdateLog::FilePath();
    QFile file(path);
    // This is checked before open() because open() creates the file. Only a log created here is
    // set to owner-only permissions; an existing log keeps its mode.
    const bool created = !file.exists();
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (written) {
        // The log names the user's files and hosts: readable by the user only.
        if (created)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A line break from a peer's text would add a line of the log's own.
        const QByteArray bytes = PrintableText::escaped(line).toUtf8() + "\r\n";
        // A short write or a failed flush counts as not written.
        written = file.write(bytes) == bytes.size() && file.flush();
    }
    if (!written) {
        std::fprintf(stderr, "zarq: update log %s not written: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
    }
    return written;
}

} // namespace zarq
