#include "updater/UpdaterLog.h"

#include "platform/PrintableText.h"

#include <QFile>

namespace zarq {

UpdaterLog::UpdaterLog(QString path, bool on) : m_path(std::move(path)), m_on(on) {}

QString UpdaterLog::format(const QDateTime& when, const QString& text) {
    return when.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" : [000] ") +
           text;
}

void UpdaterLog::line(const QString& text) const {
    if (!m_on)
        return;
    // A line that cannot be written is dropped: the updater has no window and nobody reads its
    // exit status, and placing the files and restarting the program matter more than the log.
    if (!m_file) {
        m_file = std::make_unique<QFile>(m_path);
        // Unbuffered: each line is in the file as soon as it is written, as when the file was
        // opened for each line.
        if (!m_file->open(QIODevice::Append | QIODevice::Unbuffered))
            m_file.reset();
    }
    // Names from a list file may hold a NUL; written as is, it would make the log a binary file
    // to the tools that read it.
    // Other control characters would split the line or play with a terminal that shows it.
    QString shown = text;
    shown.replace(QChar(0), QStringLiteral("\\0"));
    shown = PrintableText::escaped(shown);
    if (m_file)
        m_file->write(
            (format(QDateTime::currentDateTime(), shown) + QStringLiteral("\r\n")).toUtf8());
}

QString UpdaterLog::pathFor(const QString& logName, const QString& documentsFolder) {
    if (logName.contains(QLatin1Char('\\')) || logName.contains(QLatin1Char('/')) ||
        logName.contains(QLatin1Char(':'))) {
        QString path = logName;
        return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    return documentsFolder + QLatin1Char('/') + logName;
}

} // namespace zarq
