/*
 * Tests RegistryDocument, which reads and writes settings in the registry editor's text export
 * format. parse turns bytes into keys of typed values and reports the first bad line through an
 * optional error. serialize writes a document back as text. The tests cover a round trip of every
 * value type and the editor's own forms: byte-order marks, CRLF, comments, continued hex lines and
 * deletions. They also check the line an error names, UTF-16 input, and how a key deletion takes
 * its subkeys. Key and value names are matched regardless of letter case.
 */
#include "platform/RegistryDocument.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

// Fails the current test if parsing reports an error, printing its reason, but still returns
// whatever was parsed.
RegistryDocument parseOk(const QByteArray& text) {
    std::optional<RegistryParseError> error;
    RegistryDocument doc = RegistryDocument::parse(text, &error);
    EXPECT_FALSE(error.has_value()) << (error ? error->reason.toStdString() : std::string());
    return doc;
}

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\software\\tervan\\zarq");

} // namespace

TEST(RegistryDocument, EveryValueSurvivesARoundTrip) {
    RegistryDocument doc;
    RegistryKey& key = doc.ensureKey(kKey);
    // Each value fills only the field its type uses: text for the string types, number for the
    // dword, raw for binary and for type 7. The empty name is the key's default value.
    key.values = {
        {QStringLiteral("loginname"), RegSz, QStringLiteral("张三 \"q\" \\ end"), 0, {}},
        {QStringLiteral("multi"), RegSz, QStringLiteral("line1\nline2\ttab"), 0, {}},
        {QStringLiteral("autologin"), RegDword, {}, 0xffffffffu, {}},
        {QStringLiteral("path"), RegExpandSz, QStringLiteral("%HOME%/x"), 0, {}},
        {QStringLiteral("blob"), RegBinary, {}, 0, QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("list"), 7, {}, 0, QByteArray("a\0\0\0", 4)},
        {QString(), RegSz, QStringLiteral("default"), 0, {}},
    };
    // A subkey with no values must also survive, which makes the key count two.
    doc.ensureKey(kKey + QStringLiteral("\\sub"));
    const QByteArray text = doc.serialize();
    const RegistryDocument back = parseOk(text);
    ASSERT_EQ(back.keys().size(), 2);
    const RegistryKey* k = back.findKey(kKey.toUpper()); // key names ignore letter case
    ASSERT_NE(k, nullptr);
    // Values are compared by position, so the order of values is kept as well.
    ASSERT_EQ(k->values.size(), key.values.size());
    for (qsizetype i = 0; i < key.values.size(); ++i) {
        const RegistryValue& a = key.values[i];
        const RegistryValue& b = k->values[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type) << a.name.toStdString();
        EXPECT_EQ(a.text, b.text) << a.name.toStdString();
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.raw, b.raw);
    }
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n"));
    // A dword is written as eight lower-case hex digits.
    EXPECT_TRUE(text.contains("\"autologin\"=dword:ffffffff\n"));
    // Quotes and backslashes are escaped with a backslash, while non-ASCII text is written as
    // plain UTF-8 bytes.
    EXPECT_TRUE(text.contains("\"loginname\"=\"\xE5\xBC\xA0\xE4\xB8\x89 \\\"q\\\" \\\\ end\"\n"));
}

TEST(RegistryDocument, ReadsWhatTheRegistryEditorWrites) {
    // CRLF lines, comments, continued hex lines, deletions and later duplicates.
    const QByteArray text = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                            "; a comment\r\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\r\n"
                            "\"A\"=\"1\"\r\n"
                            "\"b\" = dword:0000002a\r\n"
                            "\"bin\"=hex:01,02,\\\r\n  03\r\n"
                            "\"a\"=\"2\"\r\n"
                            "\"gone\"=\"x\"\r\n"
                            "\"gone\"=-\r\n"
                            "[HKEY_CURRENT_USER\\old]\r\n"
                            "[-HKEY_CURRENT_USER\\old]\r\n";
    const RegistryDocument doc = parseOk(text);
    // The "old" key is created and then deleted, leaving only the zarq key.
    ASSERT_EQ(doc.keys().size(), 1);
    const RegistryKey& k = doc.keys().front();
    // "A" and "a" are one value, and the later line wins. "gone" is removed by =-. So five names
    // leave three values.
    ASSERT_EQ(k.values.size(), 3);
    EXPECT_EQ(k.find(QStringLiteral("a"))->text, QStringLiteral("2"));
    // The lookup ignores case, and dword:0000002a reads as 42.
    EXPECT_EQ(k.find(QStringLiteral("B"))->number, 42u);
    // A trailing backslash joins the next line, and the leading blanks before 03 are skipped.
    EXPECT_EQ(k.find(QStringLiteral("bin"))->raw, QByteArray("\x01\x02\x03"));
    EXPECT_EQ(k.find(QStringLiteral("gone")), nullptr);
}

TEST(RegistryDocument, BadInputNamesItsLine) {
    struct Case {
        QByteArray text;
        int line;
    };
    const QByteArray head = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\k]\n";
    const Case cases[] = {
        {"REGEDIT4\n", 1},
        {"garbage", 1},
        {"Windows Registry Editor Version 5.00\n\"v\"=\"x\"\n", 2},
        {head + "\"v\"=\"unterminated\n", 4},
        {head + "\"v\"=\"x\" trailing\n", 4},
        {head + "\"v\"=dword:123456789\n", 4},
        {head + "\"v\"=dword:\n", 4},
        {head + "\"v\"=hex:1g\n", 4},
        {head + "\"v\"=hex(1):41\n", 4},
        {head + "\"v\"=whatever\n", 4},
        {head + "no quotes\n", 4},
        {head + "\"ok\"=\"1\"\n[broken\n", 5},
        {head + QByteArray("\"v\"=\"\xC3\x28\"\n"), 4}, // not UTF-8
    };
    for (const Case& c : cases) {
        std::optional<RegistryParseError> error;
        RegistryDocument::parse(c.text, &error);
        ASSERT_TRUE(error.has_value()) << c.text.constData();
        EXPECT_EQ(error->line, c.line) << c.text.constData();
        EXPECT_FALSE(error->reason.isEmpty());
    }
}

TEST(RegistryDocument, EmptyFileIsAnEmptyRegistry) {
    EXPECT_TRUE(parseOk("").keys().isEmpty());
    // Blank lines alone also give no keys and no error.
    EXPECT_TRUE(parseOk("\n\n").keys().isEmpty());
}

TEST(RegistryDocument, ReadsAUtf16ExportAsTheRegistryEditorWritesIt) {
    // Settings exported or edited with the registry editor come back as UTF-16LE with a
    // byte-order mark and CRLF lines; every value in them is kept.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\r\n"
                                        "\"loginname\"=\"张三\"\r\n"
                                        "\"autologin\"=dword:00000001\r\n"
                                        "\"ApiHost\"=\"api.example.net\"\r\n");
    // FF FE is the UTF-16LE byte-order mark. Each character is then written low byte first, one
    // unit each, which holds because every character here fits in one UTF-16 unit.
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    const RegistryDocument doc = parseOk(bytes);
    const RegistryKey* k = doc.findKey(kKey);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->values.size(), 3);
    EXPECT_EQ(k->find(QStringLiteral("loginname"))->text, QStringLiteral("张三"));
    EXPECT_EQ(k->find(QStringLiteral("autologin"))->number, 1u);
    // Found as "apihost" although written "ApiHost".
    EXPECT_EQ(k->find(QStringLiteral("apihost"))->text, QStringLiteral("api.example.net"));
}

TEST(RegistryDocument, AKeyDeletionRemovesThatKeyAndItsSubkeysOnly) {
    const QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n\"a\"=\"1\"\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarq\\sub]\n\"b\"=\"2\"\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarq2]\n\"c\"=\"3\"\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarqx\\sub]\n\"d\"=\"4\"\n"
                            "[-HKEY_CURRENT_USER\\SOFTWARE\\tervan\\ZARQ]\n";
    const RegistryDocument doc = parseOk(text);
    QStringList left;
    for (const RegistryKey& k : doc.keys())
        left << k.path.mid(kKey.size());
    // zarq2 and zarqx\sub survive. The deletion removes zarq itself and paths below "zarq\", not
    // names that merely begin with "zarq".
    EXPECT_EQ(left, (QStringList{QStringLiteral("2"), QStringLiteral("x\\sub")}));
}
