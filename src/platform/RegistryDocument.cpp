/*
 * Reads and writes the text of registry export files as a RegistryDocument, an ordered list of
 * keys that each hold named values. parse() decodes the bytes into lines, checks the header, then
 * walks the lines while remembering the current key: key lines create or delete keys, and value
 * lines are split into a name and data that parseData() turns into a RegistryValue. serialize()
 * writes the keys back in their stored order and picks the quoted, dword or hex form by type, so
 * types nothing here interprets keep their bytes. Every key and value lookup goes through
 * sameName().
 */
#include "platform/RegistryDocument.h"

#include <QStringDecoder>
#include <QStringList>

namespace zarq {

namespace {

// Case-insensitive, so "Foo" and "FOO" name the same key or value.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Reads a quoted export string starting at `pos` (on the opening quote). Only \\ and \" are
// escapes in this format; any other backslash stands for itself.
bool readQuoted(const QString& line, qsizetype& pos, QString& out) {
    // Fails when `pos` is not on a quote; on success `pos` ends just past the closing quote, so
    // the caller can read what follows.
    if (pos >= line.size() || line[pos] != u'"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return true;
        }
        // A backslash before any other character, or at the end of the line, is copied as it is:
        // the file text "a\b" and "a\\b" both read as a\b.
        if (c == u'\\' && pos + 1 < line.size() &&
            (line[pos + 1] == u'\\' || line[pos + 1] == u'"')) {
            out.append(line[pos + 1]);
            pos += 2;
            continue;
        }
        out.append(c);
        ++pos;
    }
    // The line ended without a closing quote; `out` then holds only part of the text.
    return false;
}

// The inverse of readQuoted(): only a backslash or a double quote gets a backslash in front, so
// text without line breaks reads back unchanged.
QString quote(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out.append(u'\\');
        out.append(c);
    }
    out.append(u'"');
    return out;
}

// A control character such as a line break cannot stand inside a quoted line, so serialize()
// writes these strings as hex(1) bytes instead.
bool needsHexForm(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Two bytes for each UTF-16 unit, low byte first, then a two-byte zero terminator; "A" becomes
// 41,00,00,00.
QByteArray utf16le(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xff));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

// Two lowercase hex digits per byte, joined by commas: {0x0a, 0xff} gives "0a,ff", and an empty
// array gives "".
QString hexBytes(const QByteArray& bytes) {
    QStringList parts;
    parts.reserve(bytes.size());
    for (const char b : bytes)
        parts.append(QStringLiteral("%1").arg(static_cast<uchar>(b), 2, 16, QLatin1Char('0')));
    return parts.join(u',');
}

bool parseHexBytes(const QString& text, QByteArray& out) {
    out.clear();
    const QString body = text.trimmed();
    if (body.isEmpty())
        return true;
    for (const QString& part : body.split(u',')) {
        const QString token = part.trimmed();
        bool ok = false;
        const uint v = token.toUInt(&ok, 16);
        // Each token must be one or two hex digits; the empty token in "0a,,ff" fails toUInt and
        // rejects the whole list.
        if (!ok || token.size() > 2 || v > 0xff)
            return false;
        out.append(static_cast<char>(v));
    }
    return true;
}

// Parses the data part of a value line ("..." / dword:... / hex...:...) into `value`.
QString parseData(const QString& data, RegistryValue& value) {
    // Returns an empty string on success and a reason otherwise; `value` is only changed on
    // success.
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        QString text;
        if (!readQuoted(data, pos, text))
            return QStringLiteral("a string value has no closing quote");
        if (!data.mid(pos).trimmed().isEmpty())
            return QStringLiteral("unexpected text after a string value");
        value.type = RegSz;
        value.text = text;
        return {};
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = data.mid(6).trimmed();
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        // These checks reject forms toUInt would accept, such as nine digits with leading zeros or
        // a leading '+'; "dword:0000002a" gives 42.
        if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+') ||
            digits.startsWith(u'-'))
            return QStringLiteral("a dword value needs 1 to 8 hexadecimal digits");
        value.type = RegDword;
        value.number = v;
        return {};
    }
    if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        const qsizetype colon = data.indexOf(u':');
        if (colon < 0)
            return QStringLiteral("a hex value needs a ':'");
        const QString kind = data.left(colon);
        quint32 type = RegBinary;
        // For "hex(2)" (size 6), kind[3] must be '(' and the text between the parentheses is read
        // in hex, giving type 2; a plain "hex" keeps RegBinary.
        if (kind.size() > 3) {
            bool ok = false;
            if (!kind.endsWith(u')') || kind[3] != u'(')
                return QStringLiteral("unknown value type '%1'").arg(kind);
            type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
            if (!ok)
                return QStringLiteral("unknown value type '%1'").arg(kind);
        } else if (kind.compare(QLatin1String("hex"), Qt::CaseInsensitive) != 0) {
            return QStringLiteral("unknown value type '%1'").arg(kind);
        }
        QByteArray bytes;
        if (!parseHexBytes(data.mid(colon + 1), bytes))
            return QStringLiteral("bad hexadecimal byte list");
        // Text types arrive as UTF-16LE byte pairs; one trailing zero unit, the terminator
        // utf16le() adds, is dropped from the decoded string.
        if (type == RegSz || type == RegExpandSz) {
            if (bytes.size() % 2 != 0)
                return QStringLiteral("a text value has an odd number of bytes");
            QString text;
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
                const char16_t u = static_cast<char16_t>(static_cast<uchar>(bytes[i]) |
                                                         (static_cast<uchar>(bytes[i + 1]) << 8));
                text.append(QChar(u));
            }
            if (text.endsWith(QChar(0)))
                text.chop(1);
            value.type = type;
            value.text = text;
        } else if (type == RegDword && bytes.size() == 4) {
            value.type = RegDword;
            value.number = static_cast<uchar>(bytes[0]) | (static_cast<uchar>(bytes[1]) << 8) |
                           (static_cast<uchar>(bytes[2]) << 16) |
                           (static_cast<quint32>(static_cast<uchar>(bytes[3])) << 24);
        } else {
            // Other type numbers, such as hex(7) or hex(b), keep their bytes unchanged in `raw`.
            value.type = type;
            value.raw = bytes;
        }
        return {};
    }
    // Only the first 20 characters of the data go into the reason, so the message stays short.
    return QStringLiteral("unknown value data '%1'").arg(data.left(20));
}

} // namespace

// Returns the first value whose name matches in any letter case; the empty name finds the default
// (@) value.
RegistryValue* RegistryKey::find(const QString& name) {
    for (RegistryValue& v : values) {
        if (sameName(v.name, name))
            return &v;
    }
    return nullptr;
}

const RegistryValue* RegistryKey::find(const QString& name) const {
    return const_cast<RegistryKey*>(this)->find(name);
}

RegistryKey* RegistryDocument::findKey(const QString& path) {
    for (RegistryKey& k : m_keys) {
        if (sameName(k.path, path))
            return &k;
    }
    return nullptr;
}

const RegistryKey* RegistryDocument::findKey(const QString& path) const {
    return const_cast<RegistryDocument*>(this)->findKey(path);
}

// A path that matches an existing key in any letter case returns that key, so no duplicate paths
// arise; a new key goes last, which is also its place in serialize(). The reference stays valid
// only until m_keys next grows or shrinks.
RegistryKey& RegistryDocument::ensureKey(const QString& path) {
    if (RegistryKey* k = findKey(path))
        return *k;
    m_keys.append(RegistryKey{path, {}});
    return m_keys.last();
}

void RegistryDocument::removeKeyTree(const QString& path) {
    // The separator is part of the prefix, so "A\B" also removes "a\b\C" but not "A\BC".
    const QString prefix = path + u'\\';
    m_keys.removeIf([&](const RegistryKey& k) {
        return sameName(k.path, path) || k.path.startsWith(prefix, Qt::CaseInsensitive);
    });
}

RegistryDocument RegistryDocument::parse(const QByteArray& fileContent,
                                         std::optional<RegistryParseError>* error,
                                         QList<RegistryParseError>* skipped) {
    RegistryDocument doc;
    // Records the error and yields an empty document; every caller returns that result at once.
    auto fail = [&](int line, const QString& reason) {
        if (error)
            *error = RegistryParseError{line, reason};
        return RegistryDocument();
    };
    // A line that cannot be read: true when it is left out and reading goes on.
    auto skip = [&](int line, const QString& reason) {
        if (skipped)
            skipped->append(RegistryParseError{line, reason});
        // Only a caller that passed `skipped` gets lenient reading; otherwise each skip() call is
        // followed by fail().
        return skipped != nullptr;
    };

    // Our own files are UTF-8; the registry editor's exports are UTF-16 with a byte-order
    // mark. Both are read.
    QList<QString> lines;
    if (fileContent.startsWith("\xFF\xFE")) {
        // Everything after the two-byte mark is decoded at once; an odd trailing byte is lost to
        // the division by 2.
        const QString all =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(fileContent.constData() + 2),
                               (fileContent.size() - 2) / 2);
        lines = all.split(u'\n');
    } else {
        QByteArray content = fileContent;
        // A UTF-8 byte-order mark is removed so that it does not stand in front of the header
        // text.
        if (content.startsWith("\xEF\xBB\xBF"))
            content.remove(0, 3);
        const QList<QByteArray> raw = content.split('\n');
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // Each line gets a fresh decoder, so one bad line is reported under its own number and
            // does not disturb the next.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(raw[i]);
            if (decoder.hasError()) {
                if (!skip(static_cast<int>(i + 1), QStringLiteral("the line is not UTF-8 text")))
                    return fail(static_cast<int>(i + 1),
                                QStringLiteral("the line is not UTF-8 text"));
                text.clear(); // left out, as a blank line is
            }
            lines.append(text);
        }
    }

    bool sawHeader = false;
    RegistryKey* current = nullptr;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i + 1);
        QString line = lines[i];
        // Splitting on '\n' leaves the '\r' of CRLF files, which is cut here.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u';'))
            continue;
        if (!sawHeader) {
            // The header is checked whether or not `skipped` is given, so text without it always
            // fails.
            if (line.trimmed() != QLatin1String(header()))
                return fail(lineNo, QStringLiteral("the file does not begin with \"%1\"")
                                        .arg(QLatin1String(header())));
            sawHeader = true;
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            // "[]" has size 2 and is rejected, so a key path is never empty.
            if (!trimmed.endsWith(u']') || trimmed.size() < 3) {
                const QString reason = QStringLiteral("a key line must be enclosed in [ ]");
                if (!skip(lineNo, reason))
                    return fail(lineNo, reason);
                current = nullptr; // its values belong to no key that could be named
                continue;
            }
            QString path = trimmed.mid(1, trimmed.size() - 2);
            // "[-path]" deletes that key and its subkeys among those read so far; values after it
            // belong to no key.
            if (path.startsWith(u'-')) {
                doc.removeKeyTree(path.mid(1));
                current = nullptr;
            } else {
                current = &doc.ensureKey(path);
            }
            continue;
        }
        // A value line; hexadecimal data may continue on following lines after a '\'.
        bool cut = false;
        while (line.trimmed().endsWith(u'\\') &&
               line.contains(QLatin1String("=hex"), Qt::CaseInsensitive)) {
            line = line.trimmed();
            line.chop(1);
            if (i + 1 >= lines.size()) {
                cut = true;
                break;
            }
            // `i` moves past the joined lines so they are not read again; errors still carry the
            // first line's number.
            QString next = lines[++i];
            if (next.endsWith(u'\r'))
                next.chop(1);
            line += next.trimmed();
        }
        QString problem;
        if (cut)
            problem = QStringLiteral("a continued value has no next line");
        else if (!current)
            problem = QStringLiteral("a value appears outside of any key");
        if (!problem.isEmpty()) {
            if (!skip(lineNo, problem))
                return fail(lineNo, problem);
            continue;
        }
        RegistryValue value;
        qsizetype pos = 0;
        const QString text = line.trimmed();
        if (text.startsWith(u'@')) {
            pos = 1;
        } else if (!readQuoted(text, pos, value.name)) {
            const QString reason =
                QStringLiteral("a value line must begin with a quoted name or @");
            if (!skip(lineNo, reason))
                return fail(lineNo, reason);
            continue;
        }
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
        if (pos >= text.size() || text[pos] != u'=') {
            const QString reason = QStringLiteral("'=' expected after the value name");
            if (!skip(lineNo, reason))
                return fail(lineNo, reason);
            continue;
        }
        const QString data = text.mid(pos + 1).trimmed();
        // "name"=- removes that value from the current key instead of storing one.
        if (data == QLatin1String("-")) {
            current->values.removeIf(
                [&](const RegistryValue& v) { return sameName(v.name, value.name); });
            continue;
        }
        if (const QString why = parseData(data, value); !why.isEmpty()) {
            if (!skip(lineNo, why))
                return fail(lineNo, why);
            continue;
        }
        // A repeated name replaces the earlier value where it stands, so the last line wins and
        // the first position is kept.
        if (RegistryValue* existing = current->find(value.name))
            *existing = value;
        else
            current->values.append(value);
    }
    // Cleared on success, so a value left from an earlier call does not read as an error.
    if (error)
        error->reset();
    return doc;
}

QByteArray RegistryDocument::serialize() const {
    QString out = QLatin1String(header()) + u'\n';
    for (const RegistryKey& key : m_keys) {
        out += u'\n' + (u'[' + key.path + u']') + u'\n';
        for (const RegistryValue& v : key.values) {
            out += v.name.isEmpty() ? QStringLiteral("@") : quote(v.name);
            out += u'=';
            switch (v.type) {
            case RegSz:
                // A hex(2) value is always written as bytes; a plain string is only written that
                // way when it holds a control character.
                out += needsHexForm(v.text) ? QStringLiteral("hex(1):") + hexBytes(utf16le(v.text))
                                            : quote(v.text);
                break;
            case RegExpandSz:
                out += QStringLiteral("hex(2):") + hexBytes(utf16le(v.text));
                break;
            case RegDword:
                // Padded to eight hex digits: 42 gives dword:0000002a.
                out += QStringLiteral("dword:%1").arg(v.number, 8, 16, QLatin1Char('0'));
                break;
            case RegBinary:
                out += QStringLiteral("hex:") + hexBytes(v.raw);
                break;
            default:
                // Other type numbers are written in hex, the form parseData() reads back: type 11
                // gives hex(b):.
                out += QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexBytes(v.raw);
                break;
            }
            out += u'\n';
        }
    }
    // The output is UTF-8 without a byte-order mark, even for a document read from UTF-16.
    return out.toUtf8();
}

} // namespace zarq
