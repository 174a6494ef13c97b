/*
 * Checks how ControlFile reads INI-style text built from bytes or from a file. Sections and keys
 * match without regard to case. Values are trimmed, lose a matching pair of quotes and are capped
 * at 2047 bytes without splitting a multi-byte character. Text is read as UTF-8 when valid and as
 * code page 936 otherwise. Integers and flags fall back to their defaults when absent. Each test
 * builds a ControlFile through fromBytes or fromFile and checks only what the Read and hasValue
 * calls return.
 */
#include "update/control/ControlFile.h"
#include "update/control/ValueKinds.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace zarq;

namespace {

// Takes a C string, so the text ends at its first zero byte; the tests that need exact byte counts
// call fromBytes with a QByteArray instead.
ControlFile parse(const char* text) {
    return ControlFile::fromBytes(QByteArray(text));
}

} // namespace

TEST(ControlFile, SectionsAndKeysMatchWithoutRegardToCase) {
    const ControlFile f = parse("[Files]\r\nCOUNT=3\r\n[file1]\r\nUrl=http://h/a.exe\r\n");
    EXPECT_EQ(f.ReadInteger("files", "count", 0), 3);
    EXPECT_EQ(f.ReadString("FILE1", "url"), QString("http://h/a.exe"));
}

TEST(ControlFile, ValuesAreTrimmedAndLoseEnclosingQuotes) {
    struct Case {
        const char* line;
        const char* expected;
    };
    // Control bytes below 0x20 are stripped along with spaces and tabs, and a lone opening quote
    // is kept because only a matching pair is removed.
    const Case cases[] = {
        {"k=  value \t", "value"},
        {"  k  =value", "value"},
        {"k=\"quoted value\"", "quoted value"},
        {"k='single'", "single"},
        {"k=\"unbalanced", "\"unbalanced"},
        {"k=a=b", "a=b"},
        {"k=", ""},
        {"k=\x01\x02text\x1f", "text"},
    };
    for (const Case& c : cases) {
        // Each case gets its own one-section file so cases cannot affect one another; the default
        // "absent" shows that an empty value is still found as a key.
        const ControlFile f = ControlFile::fromBytes(QByteArray("[s]\n") + c.line + "\n");
        EXPECT_EQ(f.ReadString("s", "k", "absent"), QString(c.expected)) << c.line;
    }
}

TEST(ControlFile, AbsentKeysAndSectionsReadAsTheDefault) {
    // A line without '=' and a line with an empty key both add no key, so neither can be read back
    // or reported by hasValue.
    const ControlFile f = parse("[s]\nkey only line\n=no key\nk=1\n");
    EXPECT_EQ(f.ReadString("s", "missing", "def"), QString("def"));
    EXPECT_EQ(f.ReadString("other", "k", "def"), QString("def"));
    EXPECT_EQ(f.ReadString("s", "key only line", "def"), QString("def"));
    EXPECT_FALSE(f.hasValue("s", ""));
    EXPECT_TRUE(f.hasValue("S", "K"));
    // A key before any section belongs to none.
    EXPECT_EQ(parse("k=1\n[s]\n").ReadString("s", "k", "def"), QString("def"));
}

TEST(ControlFile, TheFirstOfRepeatedSectionsAndKeysCounts) {
    // The later [S] matches [s] without regard to case and is ignored whole: neither its k nor its
    // y is seen, not only its repeated key.
    const ControlFile f = parse("[s]\nk=first\nk=second\n[t]\nx=1\n[S]\nk=third\ny=2\n");
    EXPECT_EQ(f.ReadString("s", "k"), QString("first"));
    EXPECT_EQ(f.ReadString("s", "y", "def"), QString("def"));
    EXPECT_EQ(f.ReadString("t", "x"), QString("1"));
}

TEST(ControlFile, ValuesKeepAtMost2047Bytes) {
    const QByteArray longValue(3000, 'a');
    const ControlFile f = ControlFile::fromBytes("[s]\nk=" + longValue + "\n");
    EXPECT_EQ(f.ReadString("s", "k").size(), 2047);
    // A two-byte character that would straddle the limit is dropped whole.
    const QByteArray chinese = TextCodec::toCp936(QString::fromUtf8("中"));
    ASSERT_EQ(chinese.size(), 2);
    // 2046 single bytes plus the two-byte character would need 2048 bytes, one past the limit, so
    // the character and everything after it are cut.
    const QByteArray straddling = QByteArray(2046, 'b') + chinese + "tail";
    const QString read = ControlFile::fromBytes("[s]\nk=" + straddling + "\n").ReadString("s", "k");
    EXPECT_EQ(read, QString(2046, 'b'));
}

TEST(ControlFile, TextIsUtf8WhenValidElseCodePage936) {
    // The same file as the Windows client's tools and as an editor here write it: the same box.
    const QString text = QString::fromUtf8("有新版本\\n请升级");
    // The section name is non-ASCII too, so lookup through a decoded section name is checked as
    // well as the value.
    const QString whole = "[s]\r\nmsg=" + text + QString::fromUtf8("\r\n[新]\r\nk=1\r\n");
    const QByteArray cp936 = TextCodec::toCp936(whole);
    const QByteArray utf8 = whole.toUtf8();
    // The third form starts with a UTF-8 byte-order mark, which must be skipped, or the first
    // section would not be found as [s].
    for (const QByteArray& bytes : {cp936, utf8, QByteArray("\xEF\xBB\xBF") + utf8}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const ControlFile f = ControlFile::fromBytes(bytes);
        EXPECT_EQ(f.ReadString("s", "msg"), text);
        // The stored value keeps a literal backslash and n; ExpandLines turns that pair into a
        // carriage return.
        EXPECT_EQ(zarq::ValueKinds::ExpandLines(f.ReadString("s", "msg")),
                  QString::fromUtf8("有新版本\r请升级"));
        EXPECT_EQ(f.ReadInteger(QString::fromUtf8("新"), "k", 0), 1);
    }
    // A UTF-8 character that would straddle the value limit is dropped whole.
    const QByteArray straddling = QByteArray(2046, 'b') + QString::fromUtf8("中").toUtf8();
    EXPECT_EQ(ControlFile::fromBytes("[s]\nk=" + straddling + "\n").ReadString("s", "k"),
              QString(2046, 'b'));
}

TEST(ControlFile, IntegersAndFlags) {
    // count=0x2 reads as 2, so hexadecimal is accepted; count=two falls back to 0; a flag of 2
    // reads as false, so a flag is not simply any nonzero value.
    const ControlFile f = parse("[files]\ncount=0x2\n[a]\ncount=two\ncompressed=2\nhidden=1\n"
                                "neg=-3\n");
    EXPECT_EQ(f.ReadInteger("files", "count", 0), 2);
    EXPECT_EQ(f.ReadInteger("a", "count", 0), 0);
    EXPECT_FALSE(f.ReadFlag("a", "compressed", 0));
    EXPECT_TRUE(f.ReadFlag("a", "hidden", 0));
    EXPECT_TRUE(f.ReadFlag("a", "preselect", 1));
    EXPECT_FALSE(f.ReadFlag("a", "mandatory", 0));
    EXPECT_EQ(f.ReadInteger("a", "neg", 0), -3);
}

TEST(ControlFile, AMissingFileReadsAsEmpty) {
    // A file that cannot be opened gives an empty ControlFile rather than an error, so every read
    // returns its default.
    const ControlFile f = ControlFile::fromFile("/nonexistent/update1.txt");
    EXPECT_EQ(f.ReadInteger("files", "count", 0), 0);
}
