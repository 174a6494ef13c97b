/*
 * Keeps settings in one registry export file and offers reading and writing one key at a time.
 * OpenKey() or OpenKeyForWrite() loads the file into m_doc and remembers the key, and reads then
 * look only in m_doc. Every write goes through store(), which takes a lock file, reads the file
 * again, applies the change to that fresh copy and writes the whole document back, so changes made
 * by other running copies are kept. The state readFile() reports decides whether work goes on, the
 * file is moved aside, or a copy is kept before rewriting.
 */
#include "platform/RegistryStore.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarq {

namespace {

// Serialises read-modify-write cycles of several copies of the program on one file.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        const QString dir = QFileInfo(path).absolutePath();
        AtomicFile::makePrivateDirectory(dir);
        // The lock is a separate hidden file beside the settings file, such as .zarq.reg.lock, so
        // the settings file itself can be replaced while the lock is held.
        const QString lockPath =
            dir + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".lock");
        m_fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without a lock file (read-only directory) the write that follows fails anyway.
        if (m_fd >= 0) {
            // The wait is retried when a signal interrupts it.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the lock, so the lock lasts exactly as long as the
        // object.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

// '/' is accepted as a separator and separators are stripped at both ends: "/Sub/Key/" becomes
// "Sub\Key".
QString normaliseKey(QString key) {
    key.replace(u'/', u'\\');
    while (key.startsWith(u'\\'))
        key.remove(0, 1);
    while (key.endsWith(u'\\'))
        key.chop(1);
    return key;
}

} // namespace

RegistryStore::RegistryStore(QString filePath, QString root)
    : m_path(std::move(filePath)), m_root(std::move(root)) {}

QString RegistryStore::defaultFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, so the path does not depend on the current
    // folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tervan/zarq.reg");
}

// Reads the file directly, without opening a key or changing m_doc; a damaged file still answers
// from its readable lines, while a missing, unreadable or corrupt one gives nothing.
std::optional<RegistryValue> RegistryStore::PeekValue(const QString& key,
                                                      const QString& name) const {
    Read read;
    const FileState state = readFile(read);
    if (state != FileState::Ok && state != FileState::Damaged)
        return std::nullopt;
    const QString path = key.startsWith(u'\\') ? m_root + key : m_root + u'\\' + key;
    const RegistryKey* found = read.doc.findKey(path);
    const RegistryValue* value = found ? found->find(name) : nullptr;
    return value ? std::optional<RegistryValue>(*value) : std::nullopt;
}

QString RegistryStore::fullPath() const {
    return m_key.isEmpty() ? m_root : m_root + u'\\' + m_key;
}

// Null while no key is open, so each read below finds nothing then.
const RegistryKey* RegistryStore::currentKey() const {
    return m_open ? m_doc.findKey(fullPath()) : nullptr;
}

// Fills `read` and reports the file's state; `read.doc` holds usable content only for Missing, Ok
// and Damaged.
RegistryStore::FileState RegistryStore::readFile(Read& read) const {
    RegistryDocument& doc = read.doc;
    QString& reason = read.reason;
    QFile file(m_path);
    if (!file.exists()) {
        doc = RegistryDocument();
        return FileState::Missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return FileState::Unreadable;
    }
    // The settings hold the key that signs the user's name in. A file of another user (also
    // behind a symbolic link someone put in its place) is neither trusted nor written through;
    // a link to a file of the user's own, as dotfile managers make, is fine.
    struct stat st {};
    // fstat on the open handle checks the file that was actually opened, which through a link is
    // the link's target.
    if (::fstat(file.handle(), &st) == 0 && st.st_uid != ::geteuid()) {
        const QFileInfo info(m_path);
        reason = info.isSymLink()
                     ? QStringLiteral("it is a symbolic link to \"%1\", a file of another user "
                                      "(uid %2), which is neither read nor written")
                           .arg(info.symLinkTarget())
                           .arg(st.st_uid)
                     : QStringLiteral("it belongs to another user (uid %1) and is neither read "
                                      "nor written")
                           .arg(st.st_uid);
        return FileState::Unreadable;
    }
    read.content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return FileState::Unreadable;
    }
    std::optional<RegistryParseError> error;
    read.skipped.clear();
    // Parsing here always passes `skipped`, so only a text without the header comes back as
    // Corrupt, and any skipped line makes it Damaged.
    doc = RegistryDocument::parse(read.content, &error, &read.skipped);
    if (error) {
        read.parseError = *error;
        return FileState::Corrupt;
    }
    return read.skipped.isEmpty() ? FileState::Ok : FileState::Damaged;
}

QString RegistryStore::damageText(const QList<RegistryParseError>& skipped) const {
    // A few lines say enough; a file damaged throughout is in the copy for a closer look.
    constexpr qsizetype kShown = 3;
    QStringList lines;
    // At most three lines are listed: five skipped lines give three entries and "2 more".
    for (qsizetype i = 0; i < skipped.size() && i < kShown; ++i)
        lines << QStringLiteral("line %1: %2").arg(skipped[i].line).arg(skipped[i].reason);
    if (skipped.size() > kShown)
        lines << QStringLiteral("%1 more").arg(skipped.size() - kShown);
    const bool one = skipped.size() == 1;
    return QStringLiteral("The settings file \"%1\" has %2 that cannot be read (%3); %4 left out "
                          "and every other value is used. Before settings are next saved, the "
                          "file as it is is kept as a \".bad\" copy beside it.")
        .arg(m_path, one ? QStringLiteral("a line") : QStringLiteral("lines"),
             lines.join(QStringLiteral("; ")),
             one ? QStringLiteral("it is") : QStringLiteral("they are"));
}

QString RegistryStore::problems() const {
    Read read;
    switch (readFile(read)) {
    case FileState::Ok:
    case FileState::Missing:
        return QString();
    case FileState::Damaged:
        return damageText(read.skipped);
    case FileState::Unreadable:
        return QStringLiteral("The settings file \"%1\" cannot be read (%2).")
            .arg(m_path, read.reason);
    case FileState::Corrupt:
        break;
    }
    return QStringLiteral("The settings file \"%1\" cannot be read (line %2: %3); it is moved "
                          "aside when the program next uses it, and the settings start empty.")
        .arg(m_path)
        .arg(read.parseError.line)
        .arg(read.parseError.reason);
}

// Always throws, after closing the key; an empty result from moveAside counts as success, with
// `movedTo` naming where the file went.
void RegistryStore::quarantine(const RegistryParseError& parseError) {
    m_open = false;
    QString movedTo;
    const QString why = AtomicFile::moveAside(m_path, m_clock(), &movedTo);
    if (why.isEmpty()) {
        throw ERegistryException(
            QStringLiteral("The settings file \"%1\" cannot be read (line %2: %3). It was moved "
                           "aside to \"%4\"; the settings start empty.")
                .arg(m_path)
                .arg(parseError.line)
                .arg(parseError.reason, movedTo));
    }
    throw ERegistryException(
        QStringLiteral("The settings file \"%1\" cannot be read (line %2: %3) and could not be "
                       "moved aside (%4). It is left as it is and no setting is saved until it "
                       "is repaired or removed.")
            .arg(m_path)
            .arg(parseError.line)
            .arg(parseError.reason, why));
}

bool RegistryStore::OpenKey(const QString& key, bool canCreate) {
    return openKey(key, canCreate, true);
}

bool RegistryStore::OpenKeyForWrite(const QString& key) {
    return openKey(key, true, false);
}

// With createNow false, making the key waits for the first write; with canCreate false, an absent
// key is a failure.
bool RegistryStore::openKey(const QString& key, bool canCreate, bool createNow) {
    CloseKey();
    m_openFailure.clear();
    m_unreadable.clear();
    m_key = normaliseKey(key);
    m_damage.clear();
    Read read;
    FileState state = readFile(read);
    if (state == FileState::Corrupt) {
        // The corrupt file is read again under the lock before it is moved aside, so two running
        // copies do not both move it, and a file another copy has repaired stays.
        FileLock lock(m_path);
        state = readFile(read); // another copy may have repaired it
        if (state == FileState::Corrupt)
            quarantine(read.parseError);
    }
    m_doc = read.doc;
    if (state == FileState::Unreadable) {
        // An unreadable file is left alone: reads find nothing and writes fail.
        m_doc = RegistryDocument();
        m_openFailure = read.reason;
        m_unreadable = read.reason;
        return false;
    }
    if (state == FileState::Damaged)
        m_damage = damageText(read.skipped);
    // An existing key opens without anything being written.
    if (m_doc.findKey(fullPath())) {
        m_open = true;
        return true;
    }
    if (!canCreate) {
        m_openFailure = QStringLiteral("the key does not exist");
        return false;
    }
    m_open = true;
    if (!createNow)
        return true; // store() makes the key along with the first value
    try {
        // An empty change through store() writes the file with the new, empty key; the name is
        // empty because there is no value.
        store(QString(), [](RegistryKey&) {});
    } catch (const ERegistryException& e) {
        m_open = false;
        // The reason later writes report is the exception's detail, or its message when it has
        // none.
        m_openFailure = e.detail().isEmpty() ? e.message() : e.detail();
        m_doc = RegistryDocument();
        return false;
    }
    return true;
}

void RegistryStore::CloseKey() {
    // Only the flag is cleared; m_doc and m_key stay until the next open.
    m_open = false;
}

bool RegistryStore::ValueExists(const QString& name) const {
    const RegistryKey* k = currentKey();
    return k && k->find(name);
}

quint32 RegistryStore::GetDataType(const QString& name) const {
    const RegistryKey* k = currentKey();
    const RegistryValue* v = k ? k->find(name) : nullptr;
    // 0 for a missing value or when no key is open.
    return v ? v->type : 0;
}

QString RegistryStore::ReadString(const QString& name) const {
    const RegistryKey* k = currentKey();
    const RegistryValue* v = k ? k->find(name) : nullptr;
    if (!v)
        throw ERegistryException::failedToGet(name);
    // Both string types read the same way; any other type, a dword included, throws instead of
    // being converted.
    if (v->type != RegSz && v->type != RegExpandSz)
        throw ERegistryException::invalidDataType(name);
    return v->text;
}

qint32 RegistryStore::ReadInteger(const QString& name) const {
    const RegistryKey* k = currentKey();
    const RegistryValue* v = k ? k->find(name) : nullptr;
    if (!v)
        throw ERegistryException::failedToGet(name);
    if (v->type != RegDword)
        throw ERegistryException::invalidDataType(name);
    // The stored unsigned number is reinterpreted: ffffffff reads as -1.
    return static_cast<qint32>(v->number);
}

// Throws ERegistryException on every failure; on success m_doc becomes the document just written,
// which also picks up other copies' changes.
void RegistryStore::store(const QString& name, const std::function<void(RegistryKey&)>& change) {
    if (!m_open)
        throw ERegistryException::failedToSet(
            name, m_openFailure.isEmpty() ? QStringLiteral("the key is not open") : m_openFailure);
    FileLock lock(m_path);
    m_keptCopy.clear();
    Read read;
    RegistryDocument& latest = read.doc;
    // The file is read again under the lock, so the change applies to what is on disk now and not
    // to m_doc.
    switch (readFile(read)) {
    case FileState::Corrupt:
        quarantine(read.parseError);
    // quarantine() always throws, so Corrupt never runs on into this case.
    case FileState::Unreadable:
        throw ERegistryException::failedToSet(name, read.reason);
    case FileState::Damaged: {
        // The rewrite leaves out what could not be read: the bytes are kept first, or nothing
        // is written.
        QString copy;
        if (const QString why = AtomicFile::keepCopy(m_path, read.content, m_clock(), &copy);
            !why.isEmpty())
            throw ERegistryException::failedToSet(
                name, QStringLiteral("the damaged settings file could not be copied aside "
                                     "(%1), so it is not rewritten")
                          .arg(why));
        m_damage = damageText(read.skipped);
        m_keptCopy = copy;
        break;
    }
    case FileState::Missing:
    case FileState::Ok:
        break;
    }
    // ensureKey() makes an absent key, which is how the key of OpenKeyForWrite() appears together
    // with its first value.
    change(latest.ensureKey(fullPath()));
    // Through a link to the user's own file (the read above refused any other) the file it
    // leads to is replaced, so the link stays; a dangling link is replaced itself, never
    // followed to create a file wherever it points.
    const QFileInfo info(m_path);
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : m_path;
    // An empty result counts as success; on failure m_doc is left as it was.
    const QString why = AtomicFile::write(target, latest.serialize());
    if (!why.isEmpty())
        throw ERegistryException::failedToSet(name, why);
    m_doc = latest;
}

void RegistryStore::putInto(RegistryKey& key, RegistryValue value) {
    if (RegistryValue* existing = key.find(value.name)) {
        value.name = existing->name; // an existing value keeps its spelling
        *existing = value;
    } else {
        key.values.append(value);
    }
}

void RegistryStore::WriteString(const QString& name, const QString& value) {
    WriteValues({RegistryValue{name, RegSz, value, 0, {}}});
}

void RegistryStore::WriteInteger(const QString& name, qint32 value) {
    // A negative number is stored as its two's-complement dword: -1 becomes ffffffff.
    WriteValues({RegistryValue{name, RegDword, {}, static_cast<quint32>(value), {}}});
}

void RegistryStore::WriteValues(const QList<RegistryValue>& values) {
    if (values.isEmpty())
        return;
    // All values go into one locked read and rewrite, so they reach the file together; the first
    // name is used only in error messages.
    store(values.first().name, [&](RegistryKey& key) {
        for (const RegistryValue& value : values)
            putInto(key, value);
    });
}

bool RegistryStore::DeleteValue(const QString& name) {
    // Whether the value exists is judged by m_doc as last read or written, not by the file on
    // disk; when it is absent, nothing is written.
    if (!ValueExists(name))
        return false;
    store(name, [&](RegistryKey& key) {
        key.values.removeIf(
            [&](const RegistryValue& v) { return v.name.compare(name, Qt::CaseInsensitive) == 0; });
    });
    return true;
}

} // namespace zarq
