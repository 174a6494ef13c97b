#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace zarq {

// The newest signature timestamp accepted for each control-file URL, so that an older signed
// control file (a replayed one, which may still list a release with a known hole) is refused.
//
// They live in a state file of their own beside the settings file ("zarq-update-timestamps",
// mode 0600, replaced atomically), one line per URL: "<seconds>\t<url>". The settings file is
// one a user edits by hand; a slip there must not reset the record. A state file that cannot be
// read or parsed is never guessed at: load() says so, and the caller refuses signed runs until
// it is mended or removed (removing it starts the record afresh). While there is no state file
// yet, the values an older version kept in the settings file
// ("software\tervan\zarq\UpdateTimestamps") still count.
class AcceptedTimestamps {
public:
    explicit AcceptedTimestamps(QString settingsFile = QString());

    QString filePath() const { return m_file; }
    // Reads the state file. Empty when it was read or is not there yet; else why it cannot be
    // used, naming the file and how to reset it.
    QString load();
    // None when nothing was accepted for `url` yet.
    std::optional<qint64> last(const QString& url) const;
    // Empty, or why the timestamp could not be stored.
    QString remember(const QString& url, qint64 timestamp);

private:
    QString m_settings;
    QString m_file;
    bool m_exists = false;
    QMap<QString, qint64> m_entries;
};

} // namespace zarq
