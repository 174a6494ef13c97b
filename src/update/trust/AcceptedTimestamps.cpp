/*
 * Keeps the newest accepted signature timestamp for each control-file URL in a tab-separated state
 * file in the settings file's directory. load() must run first: it fills m_entries and sets
 * m_exists, and m_exists decides whether last() may fall back to the values kept under the legacy
 * key in the settings store. remember() adds one entry and then rewrites the whole map through
 * AtomicFile, so the file holds one line per URL in QMap key order. Any problem with the state
 * file comes back from load() as a message; the caller then refuses signed runs.
 */
#include "update/trust/AcceptedTimestamps.h"

#include "platform/AtomicFile.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QFileInfo>

namespace zarq {

namespace {

const QString kLegacyKey = QStringLiteral("software\\tervan\\zarq\\UpdateTimestamps");
// One line per control-file URL; far more than any setup has, small enough to read at once.
constexpr qint64 kFileLimit = 1024 * 1024;

// At most 18 digits, so toLongLong() cannot overflow a qint64, whose largest value has 19 digits.
bool isSeconds(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Rejects every control byte, tab and newline among them, so a URL written by remember() cannot
// split its line or its two fields.
bool isUrl(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

AcceptedTimestamps::AcceptedTimestamps(QString settingsFile)
    : m_settings(settingsFile.isEmpty() ? RegistryStore::defaultFilePath()
                                        : std::move(settingsFile)),
      m_file(QFileInfo(m_settings).path() + QStringLiteral("/zarq-update-timestamps")) {}

QString AcceptedTimestamps::load() {
    m_entries.clear();
    // exists() is false for a dangling symlink; isSymLink() makes such a link count as present, so
    // it is refused below rather than read as no record.
    m_exists = QFileInfo(m_file).exists() || QFileInfo(m_file).isSymLink();
    if (!m_exists)
        return QString();
    const auto refused = [this](const QString& why) {
        return QStringLiteral("the record of accepted updates %1 %2; signed updates stay refused "
                              "until it is mended or removed (removing it starts the record "
                              "afresh)")
            .arg(m_file, why);
    };
    QFile file(m_file);
    if (QFileInfo(m_file).isSymLink() || !QFileInfo(m_file).isFile())
        return refused(QStringLiteral("is not a plain file"));
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    if (file.size() > kFileLimit)
        return refused(QStringLiteral("is larger than %1 bytes").arg(kFileLimit));
    const QByteArray content = file.readAll();
    // Every line written ends in '\n', so a non-empty file with no final newline is taken as cut
    // short.
    if (!content.isEmpty() && !content.endsWith('\n'))
        return refused(QStringLiteral("is cut short"));
    const QList<QByteArray> lines = content.split('\n');
    // The newline at the end leaves one empty element after split(), which is skipped. For
    // example, "5\ta\n" splits into ["5\ta", ""] and gives one entry, and an empty file splits
    // into [""] and gives none.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype tab = line.indexOf('\t');
        const QByteArray seconds = line.left(tab);
        const QByteArray url = line.mid(tab + 1);
        // With no tab, left(-1) returns the whole line, so tab < 0 must be tested here. A URL that
        // appears twice is refused rather than resolved either way.
        if (tab < 0 || !isSeconds(seconds) || !isUrl(url) ||
            m_entries.contains(QString::fromUtf8(url)))
            return refused(QStringLiteral("cannot be parsed (line %1)").arg(i + 1));
        m_entries.insert(QString::fromUtf8(url), seconds.toLongLong());
    }
    return QString();
}

// Checks the entries loaded or remembered first. When the state file exists, a URL missing from it
// has no timestamp, and the legacy settings are not read.
std::optional<qint64> AcceptedTimestamps::last(const QString& url) const {
    if (const auto it = m_entries.constFind(url); it != m_entries.constEnd())
        return *it;
    if (m_exists)
        return std::nullopt;
    const std::optional<RegistryValue> value = RegistryStore(m_settings).PeekValue(kLegacyKey, url);
    bool ok = false;
    // The legacy value counts only as a string value that parses as a number; anything else leaves
    // ok false and gives none.
    const qint64 seconds = value && value->type == RegSz ? value->text.toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(seconds) : std::nullopt;
}

// Inserting overwrites any earlier timestamp for the URL. The entry stays in memory even when the
// write below fails.
QString AcceptedTimestamps::remember(const QString& url, qint64 timestamp) {
    if (!isUrl(url.toUtf8()))
        return QStringLiteral("the URL cannot be recorded: %1").arg(url);
    m_entries.insert(url, timestamp);
    QByteArray content;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it)
        content += QByteArray::number(it.value()) + '\t' + it.key().toUtf8() + '\n';
    if (const QString error = AtomicFile::write(m_file, content); !error.isEmpty())
        return QStringLiteral("%1: %2").arg(m_file, error);
    // After the first successful write, last() no longer reads the legacy settings.
    m_exists = true;
    return QString();
}

} // namespace zarq
