// Trusted updates: minisign signatures of the control file checked with the trusted keys, the
// age of a signed file against the last accepted one, and every fetched file against its
// entry's SHA-256. The real minisign tool signs every fixture.

#include "BuildPaths.h"
#include "MinisignFixture.h"
#include "UpdateHostFixture.h"

#include "update/run/AutoUpdateConfiguration.h"
#include "update/trust/UpdateSignature.h"
#include "update/trust/UpdateTrust.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace updatetest;
using zarq::UpdateSignature;
using zarq::UpdateTrust;

namespace {

// Returns the SHA-256 of data as lowercase hex text, the form written after "sha256=" in the
// control files built below and compared against fetched bytes.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The checks of one signature file, without a host.
class SignatureVerifyTest : public testing::Test {
protected:
    // Both keys live in separate folders: `key` is the only one verify() trusts, and `other` signs
    // the foreign rows. An empty public line means makeKey could not run the tool, and the assert
    // stops the test there. The control file is written once, and every later sign() call rewrites
    // control.txt.minisig next to it.
    void SetUp() override {
        dir = home.folder("keys");
        key = makeKey(home.folder("one"));
        other = makeKey(home.folder("two"));
        ASSERT_FALSE(key.publicLine.isEmpty()) << "minisign (Debian package minisign) is needed";
        writeFile(dir + "control.txt", content);
    }
    // The trusted key's public line is parsed on every call, and the list holds that key alone, so
    // a signature by `other` can never pass here.
    UpdateSignature::Result verify(const QByteArray& signature, const QByteArray& data) {
        QString error;
        const auto trusted = zarq::UpdatePublicKey::parse(key.publicLine, &error);
        EXPECT_TRUE(trusted) << error.toStdString();
        return UpdateSignature::verify(data, signature, {*trusted});
    }
    // The signature file's lines, to change one of them.
    static QByteArray withLine(const QByteArray& file, int index, const QByteArray& line) {
        QList<QByteArray> lines = file.split('\n');
        lines[index] = line;
        return lines.join('\n');
    }

    TempHome home;
    QString dir;
    MinisignKey key, other;
    // CRLF line ends, as in the control files an update run reads, so the signed bytes match what
    // a host would serve.
    const QByteArray content = "[files]\r\ncount=0\r\n";
};

TEST_F(SignatureVerifyTest, EachPartOfTheSignatureFileIsChecked) {
    // Each sign() overwrites the same .minisig file, so each result is read before the next call.
    // All three use one timestamp, which lets every valid row expect 1700000000. The extra true
    // argument produces the legacy form.
    ASSERT_TRUE(sign(key, dir + "control.txt", 1700000000));
    const QByteArray good = readFile(dir + "control.txt.minisig");
    ASSERT_TRUE(sign(key, dir + "control.txt", 1700000000, true));
    const QByteArray legacy = readFile(dir + "control.txt.minisig");
    ASSERT_TRUE(sign(other, dir + "control.txt", 1700000000));
    const QByteArray foreign = readFile(dir + "control.txt.minisig");
    const QList<QByteArray> lines = good.split('\n');
    // The signature line with another algorithm name, still valid base64 of the right length.
    QByteArray renamed = QByteArray::fromBase64(lines[1]);
    renamed[1] = 'X';

    struct Row {
        const char* name;
        QByteArray signature;
        QByteArray data;
        // Expected as a substring of the result's reason.
        const char* reason; // empty: valid
    };
    // "too large" appends kFileLimit newlines, so the file goes past the limit by the size of the
    // good signature however large that is.
    const Row rows[] = {
        {"prehashed", good, content, ""},
        {"legacy", legacy, content, ""},
        // Edited on Windows or sent by FTP in ASCII mode: the same signature, CRLF line ends.
        {"CRLF line ends", QByteArray(good).replace("\n", "\r\n"), content, ""},
        {"one byte of the file changed", good, "[files]\r\ncount=1\r\n",
         "the signature does not match the file"},
        {"legacy, file changed", legacy, content + " ", "the signature does not match the file"},
        {"another key", foreign, content, "which is not trusted"},
        {"trusted comment edited", withLine(good, 2, "trusted comment: timestamp:1800000000"),
         content, "the trusted comment does not match its signature"},
        {"global signature cut", withLine(good, 3, lines[3].left(40)), content,
         "the trusted comment's signature line is malformed"},
        {"signature line not base64", withLine(good, 1, "not*base64"), content,
         "not a minisign signature"},
        {"signature line too short", withLine(good, 1, lines[1].left(lines[1].size() - 8)), content,
         "not a minisign signature"},
        {"signature line with a stray character", withLine(good, 1, lines[1] + "*"), content,
         "not a minisign signature"},
        {"unknown algorithm", withLine(good, 1, renamed.toBase64()), content,
         "unknown signature algorithm"},
        {"untrusted comment missing", good.mid(good.indexOf('\n') + 1), content,
         "not in minisign's format"},
        {"empty", "", content, "not in minisign's format"},
        {"too large", good + QByteArray(UpdateSignature::kFileLimit, '\n'), content, "larger than"},
    };
    // A row is expected valid exactly when its reason is empty. contains() of an empty text always
    // holds, so valid rows check only validity and the timestamp.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UpdateSignature::Result result = verify(row.signature, row.data);
        EXPECT_EQ(result.valid, QByteArray(row.reason).isEmpty());
        EXPECT_TRUE(result.reason.contains(QLatin1String(row.reason)))
            << result.reason.toStdString();
        if (result.valid) {
            EXPECT_EQ(result.timestamp, 1700000000);
        }
    }
    // The refusal for an untrusted signer carries that signer's key id, so the log says which key
    // would have to be trusted.
    EXPECT_TRUE(verify(foreign, content).reason.contains(other.id));
}

// The field must start with "timestamp:" and hold only digits. A "timestamp:" inside another
// field, a trailing letter or no digits at all gives nullopt, not a partial number.
TEST_F(SignatureVerifyTest, TheTimestampIsOneTabSeparatedFieldOfTheTrustedComment) {
    EXPECT_EQ(UpdateSignature::timestampOf("timestamp:1700000000\tfile:a"), 1700000000);
    EXPECT_EQ(UpdateSignature::timestampOf("file:a\ttimestamp:42\thashed"), 42);
    EXPECT_EQ(UpdateSignature::timestampOf("file:timestamp:42"), std::nullopt);
    EXPECT_EQ(UpdateSignature::timestampOf("timestamp:12x"), std::nullopt);
    EXPECT_EQ(UpdateSignature::timestampOf("timestamp:"), std::nullopt);
}

// Two spaces and a newline between the keys still give two keys, kept in input order. describe()
// joins their ids with ", ".
TEST_F(SignatureVerifyTest, KeysAreReadBlankSeparatedAndOneMalformedKeyRefusesAll) {
    const UpdateTrust two = UpdateTrust::fromKeys(key.publicLine + "  \n" + other.publicLine, "t");
    ASSERT_TRUE(two.error.isEmpty()) << two.error.toStdString();
    ASSERT_EQ(two.keys.size(), 2);
    EXPECT_EQ(two.keys[0].idText(), key.id);
    EXPECT_EQ(two.keys[1].idText(), other.id);
    EXPECT_TRUE(two.describe().contains(key.id + ", " + other.id));
    // Ids as minisign prints them: the bytes as one little-endian number, no leading zeros.
    const unsigned char id[] = {0x38, 0x04, 0x8D, 0xD0, 0x4C, 0x3C, 0x51, 0x0C};
    EXPECT_EQ(zarq::UpdatePublicKey::idText(id), "C513C4CD08D0438");

    // Each bad form sits beside a good key: a character outside base64, a line cut to 40
    // characters, the first three characters replaced, four extra base64 characters, and a stray
    // '*'. Every one leaves the trust with no keys at all, and the refusal names the source passed
    // to fromKeys.
    for (const QByteArray& bad :
         {QByteArray("RWQ*"), key.publicLine.left(40), QByteArray("RUQ") + key.publicLine.mid(3),
          key.publicLine + "AAAA", key.publicLine + "*"}) {
        SCOPED_TRACE(bad.toStdString());
        const UpdateTrust trust = UpdateTrust::fromKeys(key.publicLine + " " + bad, "SOURCE");
        EXPECT_TRUE(trust.keys.isEmpty());
        EXPECT_FALSE(trust.checksSignatures());
        EXPECT_TRUE(trust.refusal().contains("malformed (SOURCE: "))
            << trust.refusal().toStdString();
    }
    // A default trust has neither keys nor opt-in and refuses. Setting allowUnsigned alone clears
    // the refusal.
    UpdateTrust none;
    EXPECT_TRUE(none.refusal().startsWith("no update key configured"));
    none.allowUnsigned = true;
    EXPECT_TRUE(none.refusal().isEmpty());
}

// Turning signature checks off takes an explicit yes: ZARQ_UPDATE_ALLOW_UNSIGNED=1, or
// "UpdateAllowUnsigned"=dword:00000001 in the settings file. A 0, a word or another number
// leaves every update checked.
TEST_F(SignatureVerifyTest, OnlyAnExplicitOneOptsInToUnsignedRuns) {
    // The settings file is in .reg text form and is rewritten on every row, so no row sees the
    // value of the one before.
    const QString settings = dir + "zarq.reg";
    struct Row {
        const char* variable; // null: unset
        const char* saved;    // the data of the settings value; null: no such value
        bool allowed;
    };
    const Row rows[] = {
        {nullptr, nullptr, false},
        {"1", nullptr, true},
        {"0", nullptr, false},
        {"yes", nullptr, false},
        {"", nullptr, false},
        {nullptr, "dword:00000001", true},
        {nullptr, "dword:00000000", false},
        {nullptr, "dword:00000002", false},
        {nullptr, "\"1\"", false},
    };
    // The variable's prior state is saved here and restored after the loop, so the rows' changes
    // do not leak into later tests or into the child processes started by them.
    const bool had = qEnvironmentVariableIsSet(UpdateTrust::kAllowVariable);
    const QByteArray before = qgetenv(UpdateTrust::kAllowVariable);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.variable ? row.variable : "(unset)") + " / " +
                     (row.saved ? row.saved : "(not saved)"));
        if (row.variable)
            qputenv(UpdateTrust::kAllowVariable, row.variable);
        else
            qunsetenv(UpdateTrust::kAllowVariable);
        // Each file carries a LoginName value, so the settings are never empty. The opt-in value
        // is appended only when the row has saved data.
        writeFile(settings,
                  QByteArray("Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n"
                             "\"LoginName\"=\"demo\"\n") +
                      (row.saved ? QByteArray("\"UpdateAllowUnsigned\"=") + row.saved + "\n"
                                 : QByteArray()));
        // load() takes both sources into account: the environment variable and the file at this
        // path. allowSource is printed on a mismatch to show which source decided.
        const UpdateTrust trust = UpdateTrust::load(settings);
        EXPECT_EQ(trust.allowUnsigned, row.allowed) << trust.allowSource.toStdString();
    }
    if (had)
        qputenv(UpdateTrust::kAllowVariable, before);
    else
        qunsetenv(UpdateTrust::kAllowVariable);
}

// An update run of the program's configuration against a signed update folder: one entry
// replacing app/payload.bin and a news text.
class AcceptingInterface : public ScriptedUserInterface {
public:
    // Collects every news line the run shows, so a test can tell whether the news reached the user
    // and what they said.
    QStringList news;
    bool ShowWhatsNew(const QString&, const QStringList& lines, const QString&,
                      const QString&) override {
        news += lines;
        return true;
    }
};

// The row tables' prepare functions take a SignedRunTest& and reach its members directly, so the
// members are public.
class SignedRunTest : public testing::Test {
public: // the rows of the tables prepare the fixture
    void SetUp() override {
        root = home.folder("root");
        app = home.folder("app");
        key = makeKey(home.folder("keys"));
        other = makeKey(home.folder("otherkeys"));
        ASSERT_FALSE(key.publicLine.isEmpty()) << "minisign (Debian package minisign) is needed";
        // The fixed clock and build time make the signing times below mean the same every day.
        update.BuildTime = 1600000000;
        update.Clock = [] { return qint64(kNow); };
        fresh();
    }
    // The host, the served folder, the old target and the component as at the start of a test;
    // each row of a table begins here.
    void fresh() {
        // Restarting the host begins a fresh log of requested paths, so each row's requests are
        // judged alone. The old signature is removed, so a row that publishes nothing has none.
        host.stop();
        ASSERT_TRUE(host.start(root));
        QFile::remove(root + "update1.txt.minisig");
        writeFile(root + "payload.bin", payload);
        writeFile(root + "news.txt", "what is new");
        writeFile(app + "payload.bin", "old payload");
        // The configuration points at update1.txt on this host, and the trust is reset to the one
        // good key, because some rows replace it.
        zarq::AutoUpdateConfiguration::apply(update, host.url("update1.txt"));
        update.SetUserInterface(&ui);
        update.SetTrust(UpdateTrust::fromKeys(key.publicLine, "test"));
        ui.news.clear();
        ui.asked.clear();
    }
    // One entry replaces app/payload.bin and one news file, with CRLF line ends. Without hashes,
    // the sha256 lines are left out of both sections, as the unsigned runs use it.
    QByteArray control(bool withHashes = true) const {
        const QByteArray hash = "\r\nsha256=" + sha256Hex(payload);
        return "[files]\r\ncount=1\r\n[file1]\r\nurl=" + host.url("payload.bin").toUtf8() +
               "\r\ntargetdir=" + app.toUtf8() + (withHashes ? hash : QByteArray()) +
               "\r\n[whatsnew]\r\nfile=" + host.url("news.txt").toUtf8() +
               (withHashes ? "\r\nsha256=" + sha256Hex("what is new") : QByteArray()) + "\r\n";
    }
    // Writes the control file, then signs it with `by` or else the trusted key. A failed assert
    // here returns only from this helper, not from the test.
    void publish(const QByteArray& text, qint64 timestamp = 1700000000, bool legacy = false,
                 const MinisignKey* by = nullptr) {
        writeFile(root + "update1.txt", text);
        ASSERT_TRUE(sign(by ? *by : key, root + "update1.txt", timestamp, legacy));
    }
    void run() {
        // Clearing the messages lets find() and numbers() see this run only.
        update.messages.clear();
        update.RunUpdate(false);
    }
    // True only when the target holds every byte of the served payload.
    bool applied() const { return readFile(app + "payload.bin") == payload; }
    // The record of accepted times, kept apart from the settings file under the same config
    // folder.
    QString stateFile() const { return home.path() + "/config/tervan/zarq-update-timestamps"; }
    QString reason() const {
        // Message 976 carries the reason text the tests match. Without it the reason is empty,
        // which contains() still accepts for an empty expected reason.
        const Message* m = update.find(976);
        return m ? m->text : QString();
    }

    // A fixed "now" for the clock: 150000000 seconds after the default signing time.
    static constexpr qint64 kNow = 1850000000;
    TempHome home;
    QString root, app;
    MinisignKey key, other;
    UpdateHost host{home.folder("work")};
    AcceptingInterface ui;
    ProbeUpdate update;
    // Large enough that a change in the middle (byte 150000 below) sits far from either end.
    const QByteArray payload = patternBytes(300000);
};

TEST_F(SignedRunTest, OnlyAGenuineCurrentControlFileIsActedOn) {
    struct Row {
        const char* name;
        std::function<void(SignedRunTest&)> prepare;
        const char* refusal; // the reason logged before 927; empty: accepted
        bool applied;        // app/payload.bin replaced
        bool newsShown;
    };
    // The only paths a refused run may request when a key exists: the control file and its
    // signature.
    const QStringList controlOnly{"/update1.txt", "/update1.txt.minisig"};
    const Row rows[] = {
        {"signed (prehashed)", [](SignedRunTest& t) { t.publish(t.control()); }, "", true, true},
        {"signed (legacy)", [](SignedRunTest& t) { t.publish(t.control(), 1700000000, true); }, "",
         true, true},
        {"one byte changed after signing",
         [](SignedRunTest& t) {
             t.publish(t.control());
             QByteArray text = readFile(t.root + "update1.txt");
             // "count=" is 6 characters long, so indexOf + 6 lands on the digit, and "count=1"
             // becomes "count=2" after signing, one byte off.
             text[text.indexOf("count=1") + 6] = '2';
             writeFile(t.root + "update1.txt", text);
         },
         "the signature does not match the file", false, false},
        {"signature missing",
         [](SignedRunTest& t) {
             t.publish(t.control());
             // The control file stays signed-looking and otherwise unchanged. Only the .minisig is
             // gone.
             QFile::remove(t.root + "update1.txt.minisig");
         },
         "the control file has no signature", false, false},
        {"signed by another key",
         [](SignedRunTest& t) { t.publish(t.control(), 1700000000, false, &t.other); },
         "which is not trusted", false, false},
        {"trusted comment edited",
         [](SignedRunTest& t) {
             t.publish(t.control());
             QByteArray sig = readFile(t.root + "update1.txt.minisig");
             // The trusted comment now claims a later time, while its signature still covers the
             // old text.
             sig.replace("timestamp:1700000000", "timestamp:1900000000");
             writeFile(t.root + "update1.txt.minisig", sig);
         },
         "the trusted comment does not match", false, false},
        {"no update key and no opt-in",
         [](SignedRunTest& t) {
             t.publish(t.control());
             // An empty trust: no keys and no opt-in.
             t.update.SetTrust(UpdateTrust());
         },
         "no update key configured", false, false},
        {"a malformed key",
         [](SignedRunTest& t) {
             t.publish(t.control());
             // "RWQbroken" cannot be read as a key, so the whole trust is refused, and the source
             // name shows up in the reason.
             t.update.SetTrust(UpdateTrust::fromKeys("RWQbroken", "ZARQ_UPDATE_PUBLIC_KEY"));
         },
         "the update key is malformed (ZARQ_UPDATE_PUBLIC_KEY", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same host, files and trust, because earlier rows replace the
        // target, the signature and the trust.
        fresh();
        row.prepare(*this);
        run();
        // An empty refusal marks a row that must be accepted.
        const bool refused = *row.refusal != '\0';
        EXPECT_EQ(update.find(927) != nullptr, refused);
        EXPECT_TRUE(reason().contains(QLatin1String(row.refusal))) << reason().toStdString();
        EXPECT_EQ(applied(), row.applied);
        EXPECT_EQ(!ui.news.isEmpty(), row.newsShown);
        if (refused) {
            // Nothing past the control file (and its signature, where one was asked for);
            // nothing at all when no key could check it.
            const QStringList paths = host.requestedPaths();
            // A refusal after the signature was checked leaves both control paths. A refusal with
            // no usable key requests nothing. The single control path is the other form this test
            // also accepts.
            EXPECT_TRUE(paths == controlOnly || paths == QStringList{"/update1.txt"} ||
                        paths.isEmpty())
                << paths.join(' ').toStdString();
            // After 927, the run logs nothing but two 949 messages, so a refusal never goes on to
            // later steps.
            EXPECT_EQ(update.numbers().mid(update.numbers().indexOf(927)),
                      (QList<int>{927, 949, 949}));
        }
        // No staging file is left behind, whether the row was accepted or refused.
        EXPECT_EQ(home.stagingFiles(), QStringList());
    }
}

TEST_F(SignedRunTest, WithoutKeyOrOptInNothingIsRequested) {
    publish(control());
    // With no key, and with a malformed one, the run stops before any request. The host log is not
    // reset between the two runs, so both must leave it empty.
    for (const UpdateTrust& trust :
         {UpdateTrust(), UpdateTrust::fromKeys("RWQbroken", "ZARQ_UPDATE_PUBLIC_KEY")}) {
        update.SetTrust(trust);
        run();
        EXPECT_EQ(host.requestedPaths(), QStringList());
        EXPECT_NE(update.find(927), nullptr);
    }
    // Neither run replaced the target.
    EXPECT_FALSE(applied());
}

TEST_F(SignedRunTest, TheOptInWithoutAKeyRunsUnsignedAsBefore) {
    // The control file is unsigned and carries no hashes, the form an unsigned run accepts.
    writeFile(root + "update1.txt", control(false));
    UpdateTrust trust;
    trust.allowUnsigned = true;
    update.SetTrust(trust);
    run();
    EXPECT_EQ(update.find(927), nullptr);
    EXPECT_TRUE(applied());
    EXPECT_EQ(ui.news, QStringList{"what is new"});
    // The opt-in without a key never asks the host for a signature.
    EXPECT_FALSE(host.requestedPaths().contains("/update1.txt.minisig"));
}

TEST_F(SignedRunTest, WithAKeyTheOptInChangesNothing) {
    // Written without publish(), so no signature exists. The key makes the opt-in irrelevant, and
    // the run is refused.
    writeFile(root + "update1.txt", control());
    UpdateTrust trust = UpdateTrust::fromKeys(key.publicLine, "test");
    trust.allowUnsigned = true;
    update.SetTrust(trust);
    run();
    ASSERT_NE(update.find(927), nullptr);
    EXPECT_FALSE(applied());
}

TEST_F(SignedRunTest, AnOlderSignedControlFileIsRefusedAfterANewerOne) {
    // 1800000000 lies inside the window set up in SetUp, so it is accepted and recorded.
    publish(control(), 1800000000);
    run();
    ASSERT_TRUE(applied());
    // The target is reset before each run, so applied() shows what that run did.
    writeFile(app + "payload.bin", "old payload");
    // The same file again is fine: it is fetched at every start.
    run();
    EXPECT_EQ(update.find(927), nullptr);
    EXPECT_TRUE(applied());
    // A file signed at `timestamp` is refused as older than `last`, and changes nothing.
    const auto expectRefused = [&](qint64 timestamp, const QString& last) {
        writeFile(app + "payload.bin", "old payload");
        publish(control(), timestamp);
        run();
        ASSERT_NE(update.find(927), nullptr);
        EXPECT_TRUE(reason().contains("older than the last accepted one (" + last + ")"))
            << reason().toStdString();
        EXPECT_FALSE(applied());
    };
    // 1799999999 is one second before the recorded 1800000000, so it is refused.
    expectRefused(1799999999, "1800000000");
    // Remembered for that URL in a state file of its own, not in the settings a user edits.
    EXPECT_EQ(readFile(stateFile()), "1800000000\t" + host.url("update1.txt").toUtf8() + "\n");
    EXPECT_FALSE(readFile(home.path() + "/config/tervan/zarq.reg").contains("1800000000"));
    // A newer one moves the mark: the one accepted before it is now a replay.
    publish(control(), 1800000001);
    run();
    EXPECT_EQ(update.find(927), nullptr);
    EXPECT_TRUE(applied());
    // 1800000000 was accepted before, but it is now older than the mark, so it is refused.
    expectRefused(1800000000, "1800000001");
}

TEST_F(SignedRunTest, TheRecordOfAcceptedFilesFailsClosed) {
    publish(control(), 1800000000);
    run();
    ASSERT_TRUE(applied());
    // The record as the accepted run left it. Each row starts from this copy.
    const QByteArray record = readFile(stateFile());
    const QString settings = home.path() + "/config/tervan/zarq.reg";
    struct Row {
        const char* name;
        std::function<void()> damage;
        const char* reason; // after the file's name
    };
    const Row rows[] = {
        // A slip in the settings file a user edits leaves the record alone: still a replay.
        {"junk in the settings file",
         [&] { writeFile(settings, readFile(settings) + "junk line\r\n"); }, nullptr},
        {"a junk line in the record", [&] { writeFile(stateFile(), record + "junk\n"); },
         " cannot be parsed (line 2)"},
        {"a cut-short record", [&] { writeFile(stateFile(), record.chopped(1)); }, " is cut short"},
        {"a folder in the record's place",
         [&] {
             QFile::remove(stateFile());
             ASSERT_TRUE(QDir().mkpath(stateFile()));
         },
         " is not a plain file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // removeRecursively also clears the folder the last row puts in the record's place, before
        // the good record is written back.
        QDir(stateFile()).removeRecursively();
        writeFile(stateFile(), record);
        writeFile(settings, "Windows Registry Editor Version 5.00\r\n");
        row.damage();
        writeFile(app + "payload.bin", "old payload");
        // 1799999999 is older than the recorded 1800000000, so the run is refused in any case. The
        // rows differ only in the reason given.
        publish(control(), 1799999999);
        run();
        ASSERT_NE(update.find(927), nullptr);
        EXPECT_FALSE(applied());
        if (!row.reason) {
            EXPECT_TRUE(reason().contains("older than the last accepted one (1800000000)"))
                << reason().toStdString();
            continue;
        }
        EXPECT_TRUE(reason().startsWith("signature not checked: the record of accepted updates " +
                                        stateFile() + row.reason))
            << reason().toStdString();
        EXPECT_TRUE(reason().endsWith("(removing it starts the record afresh)"));
        // Even a newer genuine file waits until the record is mended; the settings are kept.
        publish(control(), 1800000005);
        run();
        EXPECT_NE(update.find(927), nullptr);
        EXPECT_FALSE(applied());
        EXPECT_EQ(readFile(settings), "Windows Registry Editor Version 5.00\r\n");
    }
    // Removing the record starts afresh.
    QDir(stateFile()).removeRecursively();
    run();
    EXPECT_EQ(update.find(927), nullptr);
    EXPECT_TRUE(applied());
}

TEST_F(SignedRunTest, TimesOutsideTheBuildAndTheClockAreRefused) {
    struct Row {
        const char* name;
        qint64 signedAt;
        const char* refusal; // empty: accepted
    };
    // The window becomes 1800000000 to kNow + 86400 = 1850086400, with both ends accepted.
    update.BuildTime = 1800000000;
    const Row rows[] = {
        {"before the build", 1799999999, "older than this program (built at 1800000000)"},
        {"at the build", 1800000000, ""},
        {"a day ahead of the clock", kNow + 86400, ""},
        {"further ahead", kNow + 86401,
         "more than a day ahead of this machine's clock (1850000000)"},
        {"the largest stamp", 999999999999999999, "more than a day ahead"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With no record, only the build time and the clock can refuse a row.
        QFile::remove(stateFile());
        writeFile(app + "payload.bin", "old payload");
        publish(control(), row.signedAt);
        run();
        const bool refused = *row.refusal != '\0';
        EXPECT_EQ(update.find(927) != nullptr, refused);
        EXPECT_TRUE(reason().contains(QLatin1String(row.refusal))) << reason().toStdString();
        // An accepted row also replaces the target.
        EXPECT_EQ(applied(), !refused);
        // A refused time is never stored, so it cannot refuse the genuine files after it.
        EXPECT_EQ(QFile::exists(stateFile()), !refused);
    }
}

TEST_F(SignedRunTest, ATimeAnOlderVersionKeptInTheSettingsStillCounts) {
    // The earlier settings-file form of the record: a value named by the URL under
    // UpdateTimestamps holds the time as text.
    writeFile(home.path() + "/config/tervan/zarq.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\software\\tervan\\zarq\\UpdateTimestamps]\r\n\"" +
                  host.url("update1.txt").toUtf8() + "\"=\"1800000000\"\r\n");
    // 1799999999 is older than the 1800000000 kept in the settings, so the value is honoured.
    publish(control(), 1799999999);
    run();
    EXPECT_TRUE(reason().contains("older than the last accepted one (1800000000)"))
        << reason().toStdString();
    publish(control(), 1800000001);
    run();
    EXPECT_TRUE(applied());
    // The newer time accepted is written to the state file.
    EXPECT_TRUE(readFile(stateFile()).startsWith("1800000001\t"));
}

TEST_F(SignedRunTest, AFetchedFileMustMatchItsSignedHash) {
    struct Row {
        const char* name;
        std::function<void(SignedRunTest&)> prepare;
        const char* reason;
        bool payloadRequested;
    };
    const Row rows[] = {
        {"a byte of the file changed",
         [](SignedRunTest& t) {
             t.publish(t.control());
             QByteArray changed = t.payload;
             // The low bit of the middle byte is flipped after signing, so the signed hash no
             // longer matches the served bytes.
             changed[150000] = char(changed[150000] ^ 1);
             writeFile(t.root + "payload.bin", changed);
         },
         "SHA-256 of payload.bin is", true},
        {"no sha256 in the entry",
         [](SignedRunTest& t) {
             QByteArray text = t.control();
             // Only the payload's hash is removed. The news entry keeps its own.
             text.replace("\r\nsha256=" + sha256Hex(t.payload), "");
             t.publish(text);
         },
         "no sha256 for", false},
        {"sha256 not hexadecimal",
         [](SignedRunTest& t) {
             QByteArray text = t.control();
             // Right length, but 'g' is not a hexadecimal digit.
             text.replace(sha256Hex(t.payload), QByteArray(64, 'g'));
             t.publish(text);
         },
         "is not 64 hexadecimal digits", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fresh();
        row.prepare(*this);
        run();
        // The control file itself is accepted: the refusal concerns the entry, and message 946
        // names the payload's URL.
        EXPECT_EQ(update.find(927), nullptr);
        ASSERT_NE(update.find(946), nullptr);
        EXPECT_EQ(update.find(946)->text, host.url("payload.bin"));
        EXPECT_TRUE(reason().contains(QLatin1String(row.reason))) << reason().toStdString();
        EXPECT_EQ(readFile(app + "payload.bin"), "old payload");
        // The file is fetched only when its hash line is present and readable. A missing or
        // unreadable hash refuses the entry before any request.
        EXPECT_EQ(host.requestedPaths().contains("/payload.bin"), row.payloadRequested);
        EXPECT_EQ(home.stagingFiles(), QStringList()); // no temporary file left
    }
}

TEST_F(SignedRunTest, TamperedNewsAreNotShownAndTheCheckedFileStillArrives) {
    publish(control());
    // The news text changes after the control file was signed, so its hash no longer matches.
    writeFile(root + "news.txt", "what is new, and more");
    run();
    EXPECT_TRUE(ui.news.isEmpty());
    EXPECT_TRUE(reason().contains("SHA-256 of news.txt")) << reason().toStdString();
    // A bad news file withholds only the news. The checked payload is still installed.
    EXPECT_TRUE(applied());
}

TEST_F(SignedRunTest, AFinishingInstructionMayStartAFileThisRunFetchedAndChecked) {
    const QByteArray script = "#!/bin/sh\necho started > \"$0.ran\"\n";
    writeFile(root + "tool.sh", script);
    // The runafter path is the fetched file's place in the target folder, and that file has a
    // signed hash.
    publish("[files]\r\ncount=1\r\n[file1]\r\nurl=" + host.url("tool.sh").toUtf8() +
            "\r\ntargetdir=" + app.toUtf8() + "\r\nsha256=" + sha256Hex(script) +
            "\r\n[action]\r\nrunafter=" + (app + "tool.sh").toUtf8() + "\r\n");
    run();
    EXPECT_TRUE(QFileInfo(app + "tool.sh").permissions() & QFile::ExeOwner);
    // waitFor polls, because the started script writes its marker file outside this run.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(app + "tool.sh.ran"); }));
    EXPECT_TRUE(ui.asked.filter("open:").isEmpty()); // started, not opened as a document
}

TEST_F(SignedRunTest, AnUnsignedRunMakesNoFetchedFileAProgram) {
    // The opt-in lets an in-house host's files arrive unchecked; none of them is then made
    // executable and started: like any other file that is no program, it is opened.
    const QByteArray script = "#!/bin/sh\necho started > \"$0.ran\"\n";
    writeFile(root + "tool.sh", script);
    // No sha256 line, no signature, and the opt-in is set: the script arrives unchecked.
    writeFile(root + "update1.txt",
              "[files]\r\ncount=1\r\n[file1]\r\nurl=" + host.url("tool.sh").toUtf8() +
                  "\r\ntargetdir=" + app.toUtf8() +
                  "\r\n[action]\r\nrunafter=" + (app + "tool.sh").toUtf8() + "\r\n");
    UpdateTrust trust;
    trust.allowUnsigned = true;
    update.SetTrust(trust);
    run();
    ASSERT_EQ(readFile(app + "tool.sh"), script);
    EXPECT_FALSE(QFileInfo(app + "tool.sh").permissions() & QFile::ExeOwner);
    // The file is opened once, as a document, instead of being started.
    EXPECT_EQ(ui.asked.filter("open:").size(), 1) << ui.asked.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(app + "tool.sh.ran"));
}

TEST_F(SignedRunTest, TheCommandSaysWhomItTrustsAndRefusesWithoutAKey) {
    // The program run here has the machine's clock and its own build time.
    publish(control(), QDateTime::currentSecsSinceEpoch());
    // Both variables are cleared, so the child process does not inherit a key or an opt-in.
    qunsetenv("ZARQ_UPDATE_PUBLIC_KEY");
    qunsetenv("ZARQ_UPDATE_ALLOW_UNSIGNED");
    const auto has = [](const ZarqOutcome& o, const QString& text) {
        return !o.lines.filter(text).isEmpty();
    };
    ZarqOutcome outcome = runZarq(app, {"--update", "--yes"}, host.url("update1.txt"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(has(outcome, "[927] Invalid signature in update control file"));
    EXPECT_TRUE(has(outcome, "no update key configured")) << outcome.lines.join('\n').toStdString();
    // With no key, the process requests nothing from the host.
    EXPECT_EQ(host.requestedPaths(), QStringList());
    EXPECT_FALSE(applied());

    // A key from the environment lets the same signed file through, and the run exits with 0.
    qputenv("ZARQ_UPDATE_PUBLIC_KEY", key.publicLine);
    outcome = runZarq(app, {"--update", "--yes"}, host.url("update1.txt"));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.lines.join('\n').toStdString();
    EXPECT_TRUE(applied());
    QProcess version;
    // The help output names each trusted key by id together with its source.
    version.start(buildpaths::binary("src/app/zarq"), {"--help"});
    ASSERT_TRUE(version.waitForFinished(30000));
    EXPECT_TRUE(version.readAllStandardOutput().contains(
        ("update keys trusted: " + key.id + " (ZARQ_UPDATE_PUBLIC_KEY)").toUtf8()));

    // A key that cannot be read is said at start, and refuses the run.
    qputenv("ZARQ_UPDATE_PUBLIC_KEY", "RWQbroken");
    outcome = runZarq(app, {"--update", "--yes"}, host.url("update1.txt"));
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_FALSE(outcome.lines.isEmpty());
    EXPECT_TRUE(
        outcome.lines.first().contains("the update key is malformed (ZARQ_UPDATE_PUBLIC_KEY"))
        << outcome.lines.first().toStdString();
    EXPECT_TRUE(has(outcome, "[927]"));

    // The opt-in without a key: the run goes on unsigned, and says so.
    qunsetenv("ZARQ_UPDATE_PUBLIC_KEY");
    qputenv("ZARQ_UPDATE_ALLOW_UNSIGNED", "1");
    // The unsigned run needs the hashless, unsigned control file, and the target is reset so
    // applied() shows this run's result.
    writeFile(root + "update1.txt", control(false));
    writeFile(app + "payload.bin", "old payload");
    outcome = runZarq(app, {"--update", "--yes"}, host.url("update1.txt"));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(has(outcome, "warning: this update is not authenticated"));
    EXPECT_TRUE(applied());
}

} // namespace
