/*
 * Keeps the program's start-at-log-in switch as XDG autostart desktop entries behind a
 * registry-like interface. A Run key path and a value name map to <dir>/<name>.desktop in either
 * the user's or the machine's autostart directory. Writing builds an entry through entryText,
 * which escapes the program path twice: first for the Exec command line (quoteExec), then for the
 * string value (escapeValue). Reading undoes both through readEntry, unescapeValue and
 * unquoteExec. A user entry of the same name takes precedence over the machine's; readValue and
 * isSwitchedOff both follow this, and writeMask uses it to switch a machine entry off for one
 * user.
 */
#include "shell/AutostartStore.h"

#include "session/ApplicationTitle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace zarq {

namespace {

// Keeps the name a single file name inside the autostart directory, since a slash, "." or ".."
// would lead the path out of it.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A desktop-entry string value with its escapes (\s \n \t \r \\) resolved.
QString unescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A lone backslash at the very end is kept. An unknown escape keeps both characters, so
        // backslash-x stays backslash-x, while backslash-s becomes a blank.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += n;
            break;
        }
    }
    return out;
}

// Reverses unescapeValue for the characters it handles, so a value round-trips: a tab is written
// as backslash-t and read back as a tab. A blank is written as it is and also reads back
// unchanged.
QString escapeValue(const QString& value) {
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Sets *exists before opening. An entry that exists but cannot be read therefore counts as present
// with empty text, and a missing file also gives empty text.
QString readFileText(const QString& path, bool* exists) {
    QFile file(path);
    *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The fields of an entry's main group that decide what it starts and whether it is on.
struct EntryFields {
    QString exec;
    bool disabled = false;
};

// Reads keys only inside the [Desktop Entry] group; any other group header suspends reading until
// that header appears again. A later Exec replaces an earlier one, but the switches only
// accumulate: one Hidden=true or one X-GNOME-Autostart-enabled=false disables the entry. Blank
// lines, comments and lines with no key before "=" are skipped.
EntryFields readEntry(const QByteArray& entryText) {
    bool inMainGroup = false;
    QString exec;
    bool disabled = false;
    const QStringList lines = QString::fromUtf8(entryText).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Hidden"))
            disabled |= value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled"))
            disabled |= value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    }
    return {exec, disabled};
}

} // namespace

// XDG_CONFIG_HOME counts only when it holds an absolute path; otherwise ~/.config is used.
AutostartDirs AutostartDirs::standard() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {config + QStringLiteral("/autostart"), QStringLiteral("/etc/xdg/autostart")};
}

AutostartStore::AutostartStore(AutostartDirs dirs) : m_dirs(std::move(dirs)) {}

QString AutostartStore::runKeyPath() {
    return QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString AutostartStore::entryPath(TRegLocation root, const QString& keyPath,
                                  const QString& name) const {
    // Only the Run key is mapped. Any other key, or a name that is not plain, gives an empty path,
    // which every caller treats as failure. Example: CurrentUser with "zarq" gives
    // <config>/autostart/zarq.desktop.
    if (keyPath.compare(runKeyPath(), Qt::CaseInsensitive) != 0 || !isPlainName(name))
        return {};
    const QString& dir =
        root == TRegLocation::CurrentUser ? m_dirs.currentUser : m_dirs.localMachine;
    // An empty directory in AutostartDirs turns that location off.
    if (dir.isEmpty())
        return {};
    return dir + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

QString AutostartStore::readValue(TRegLocation root, const QString& keyPath,
                                  const QString& name) const {
    const QString path = entryPath(root, keyPath, name);
    if (path.isEmpty())
        return {};
    if (root == TRegLocation::LocalMachine) {
        // A user entry of the same name takes the machine entry's place for this user.
        bool userExists = false;
        const QString userText =
            readFileText(entryPath(TRegLocation::CurrentUser, keyPath, name), &userExists);
        // A user entry with no program (hidden, switched off or without Exec, as writeMask writes
        // it) masks the machine entry. A user entry that has its own program does not; the
        // machine's program is still returned.
        if (userExists && programOf(userText.toUtf8()).isEmpty())
            return {};
    }
    bool exists = false;
    return programOf(readFileText(path, &exists).toUtf8());
}

bool AutostartStore::deleteValue(TRegLocation root, const QString& keyPath,
                                 const QString& name) const {
    const QString path = entryPath(root, keyPath, name);
    if (path.isEmpty())
        return false;
    // An entry that is already gone counts as deleted.
    return !QFile::exists(path) || QFile::remove(path);
}

bool AutostartStore::writeValue(TRegLocation root, const QString& keyPath, const QString& name,
                                const QString& programPath) const {
    return writeEntry(root, keyPath, name, entryText(programPath));
}

bool AutostartStore::writeMask(const QString& keyPath, const QString& name) const {
    // Writes a user entry with Hidden=true and no Exec. readValue and isSwitchedOff then see the
    // machine entry of the same name as off for this user.
    return writeEntry(TRegLocation::CurrentUser, keyPath, name, entryText(QString(), true));
}

bool AutostartStore::writeEntry(TRegLocation root, const QString& keyPath, const QString& name,
                                const QByteArray& text) const {
    const QString path = entryPath(root, keyPath, name);
    if (path.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile replaces the entry only on commit, so a failed permission change or a short write
    // leaves any earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The user's entry is private to its owner (0600); a machine entry must be readable by every
    // user (0644).
    const auto mode = root == TRegLocation::CurrentUser ? QFile::ReadOwner | QFile::WriteOwner
                                                        : QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ReadGroup | QFile::ReadOther;
    if (!file.setPermissions(mode))
        return false;
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

QByteArray AutostartStore::entryText(const QString& programPath, bool hidden) {
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    // Named as the launcher (zarq.desktop) names it, so a session's list of start-up programs
    // shows the name of the menu entry, in the same languages.
    text += QStringLiteral("Name=TERVAN Dynamic DNS Client\n");
    text += QStringLiteral("Name[zh_CN]=") + escapeValue(applicationTitle()) + QLatin1Char('\n');
    text += QStringLiteral("Name[zh_TW]=TERVAN 藍杉果動態域名客戶端\n");
    text += QStringLiteral("Comment=Dynamic DNS client: signs this computer's name in at log-in\n");
    // An empty path writes no Exec line, which writeMask relies on.
    if (!programPath.isEmpty())
        text += QStringLiteral("Exec=") + escapeValue(quoteExec(programPath)) + QLatin1Char('\n');
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    text += QStringLiteral("Icon=zarq\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    text += QStringLiteral("X-GNOME-Autostart-Delay=%1\n").arg(kStartDelaySeconds);
    return text.toUtf8();
}

QString AutostartStore::programOf(const QByteArray& entryText) {
    const EntryFields fields = readEntry(entryText);
    // A disabled entry has no program, whatever its Exec says.
    return fields.disabled ? QString() : unquoteExec(fields.exec);
}

bool AutostartStore::isDisabled(const QByteArray& entryText) {
    return readEntry(entryText).disabled;
}

// The first location whose entry exists decides, checking the user's before the machine's; when
// neither exists, the switch is not off. A user entry that is not disabled therefore hides a
// disabled machine entry.
bool AutostartStore::isSwitchedOff(const QString& keyPath, const QString& name) const {
    for (const TRegLocation root : {TRegLocation::CurrentUser, TRegLocation::LocalMachine}) {
        const QString path = entryPath(root, keyPath, name);
        bool exists = false;
        const QString text = path.isEmpty() ? QString() : readFileText(path, &exists);
        if (exists)
            return isDisabled(text.toUtf8());
    }
    return false;
}

// Quotes the path only when it is empty or holds a reserved character. Inside the quotes, a double
// quote, backquote, dollar or backslash is preceded by a backslash. "%" is doubled in every case
// because Exec reads it as a field code. Example: /opt/my app/zarq comes out wrapped in double
// quotes, and /a%b comes out unquoted as /a%%b.
QString AutostartStore::quoteExec(const QString& programPath) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=");
    bool needsQuotes = programPath.isEmpty();
    for (QChar c : programPath)
        needsQuotes |= reserved.contains(c);
    QString arg;
    if (needsQuotes) {
        arg += QLatin1Char('"');
        for (QChar c : programPath) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                arg += QLatin1Char('\\');
            arg += c;
        }
        arg += QLatin1Char('"');
    } else {
        arg = programPath;
    }
    return arg.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// Returns the first argument only. A quoted argument runs up to the closing quote, with each
// backslash taking the next character literally; an unquoted one runs up to the first blank or
// tab. Doubled percent signs then become single, undoing quoteExec.
QString AutostartStore::unquoteExec(const QString& execValue) {
    const QString value = execValue.trimmed();
    QString arg;
    if (value.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\') && i + 1 < value.size())
                arg += value.at(++i);
            else
                arg += c;
        }
    } else {
        // Up to the first blank or tab. Scanned by hand: a regular expression here would load
        // and compile PCRE into the window program (about 400 KiB) for one look at one line.
        const auto blank = std::find_if(value.cbegin(), value.cend(), [](QChar c) {
            return c == QLatin1Char(' ') || c == QLatin1Char('\t');
        });
        arg = value.left(blank - value.cbegin());
    }
    return arg.replace(QLatin1String("%%"), QLatin1String("%"));
}

} // namespace zarq
