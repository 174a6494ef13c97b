/*
 * Tests RegistryStore, which keeps settings in a registry export file and serves them through
 * OpenKey plus typed reads, writes and deletions on the opened key. Failures are raised as
 * ERegistryException. The tests check that a write keeps values another store wrote meanwhile, and
 * that a writer killed mid-write leaves a whole file. Two kinds of damage are covered. A file
 * without a valid header is reported and moved aside as a .bad copy. A damaged line is skipped and
 * reported through problems() and damage(), and the original bytes are copied aside before the
 * first rewrite. The last test checks how the default path follows XDG_CONFIG_HOME.
 */
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zarq;

namespace {

// Given without a root, yet the file shows it under HKEY_CURRENT_USER.
const QString kKey = QStringLiteral("software\\tervan\\zarq");

class RegistryStoreTest : public ::testing::Test {
protected:
    // The tervan folder does not exist at first, so the store must create it.
    QString path() const { return m_dir.path() + QStringLiteral("/tervan/zarq.reg"); }
    QByteArray fileContent() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Creates the folder first and writes the bytes exactly as given.
    void putFile(const QByteArray& content) {
        QDir().mkpath(m_dir.path() + QStringLiteral("/tervan"));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Sorted by name, so a single copy can be compared as a one-item list.
    QStringList badCopies() const {
        return QDir(m_dir.path() + QStringLiteral("/tervan"))
            .entryList({QStringLiteral("*.bad")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RegistryStoreTest, ValuesPersistPrivatelyAcrossStores) {
    {
        RegistryStore store(path());
        // Without create, a missing file or key gives false. With create, the key is made.
        ASSERT_FALSE(store.OpenKey(kKey, false)); // nothing there yet
        ASSERT_TRUE(store.OpenKey(kKey, true));
        store.WriteString(QStringLiteral("loginname"), QStringLiteral("张三"));
        store.WriteInteger(QStringLiteral("autologin"), 1);
        store.WriteInteger(QStringLiteral("neg"), -2);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The file is readable by its owner only (0600) and its folder is 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.path() + "/tervan").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    RegistryStore again(path());
    // A leading backslash and another case still open the same key.
    ASSERT_TRUE(again.OpenKey(QStringLiteral("\\SOFTWARE\\Tervan\\ZARQ"), false));
    // The value name is matched regardless of case too.
    EXPECT_EQ(again.ReadString(QStringLiteral("LoginName")), QStringLiteral("张三"));
    EXPECT_EQ(again.ReadInteger(QStringLiteral("autologin")), 1);
    EXPECT_EQ(again.ReadInteger(QStringLiteral("neg")), -2);
    EXPECT_TRUE(fileContent().contains("[HKEY_CURRENT_USER\\software\\tervan\\zarq]"));
}

TEST_F(RegistryStoreTest, ARewriteReplacesTheValueOfAnySpellingInPlace) {
    RegistryStore store(path());
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteString(QStringLiteral("password"), QStringLiteral("old"));
    store.WriteInteger(QStringLiteral("autologin"), 1);
    // Another spelling and another type: still the one value, where it was, as first spelt.
    store.WriteInteger(QStringLiteral("PASSWORD"), 7);
    store.WriteString(QStringLiteral("AutoLogin"), QStringLiteral("on"));
    // Each value appears once, in first-write order and first spelling, with the type of its
    // latest write: password is now a dword and autologin a string.
    EXPECT_EQ(fileContent(), QByteArray("Windows Registry Editor Version 5.00\n\n"
                                        "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n"
                                        "\"password\"=dword:00000007\n"
                                        "\"autologin\"=\"on\"\n"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("password")), 7);
    // A read of the wrong type throws instead of converting.
    EXPECT_THROW(store.ReadString(QStringLiteral("password")), ERegistryException);
}

TEST_F(RegistryStoreTest, AValueIsDeletedWhateverItsSpelling) {
    // A value spelt otherwise by hand is the same value to every read, so a deletion (such as
    // a reset of the service values) removes it too.
    putFile("Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n"
            "\"apihost\"=\"api.example.net\"\n"
            "\"loginname\"=\"me\"\n");
    RegistryStore store(path());
    ASSERT_TRUE(store.OpenKey(kKey, false));
    // true means a value was removed. The repeat below finds nothing and gives false.
    EXPECT_TRUE(store.DeleteValue(QStringLiteral("ApiHost")));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("ApiHost")));
    EXPECT_FALSE(store.DeleteValue(QStringLiteral("ApiHost"))); // nothing left to delete
    // A fresh store rereads the file, so this shows the deletion was written.
    RegistryStore again(path());
    ASSERT_TRUE(again.OpenKey(kKey, false));
    EXPECT_FALSE(again.ValueExists(QStringLiteral("apihost")));
    EXPECT_EQ(again.ReadString(QStringLiteral("loginname")), QStringLiteral("me"));
}

TEST_F(RegistryStoreTest, WrongTypeAndMissingValueRaiseTheirTexts) {
    RegistryStore store(path());
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteString(QStringLiteral("autologin"), QStringLiteral("1"));
    store.WriteInteger(QStringLiteral("loginname"), 5);
    // Returns the exception's message, or "no error" when nothing throws.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const ERegistryException& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message([&] { store.ReadInteger(QStringLiteral("autologin")); }),
              QStringLiteral("Invalid data type for 'autologin'"));
    EXPECT_EQ(message([&] { store.ReadString(QStringLiteral("loginname")); }),
              QStringLiteral("Invalid data type for 'loginname'"));
    // A missing value has its own text, distinct from a wrong type.
    EXPECT_EQ(message([&] { store.ReadString(QStringLiteral("nothing")); }),
              QStringLiteral("Failed to get data for 'nothing'"));
}

TEST_F(RegistryStoreTest, AWriteKeepsWhatOthersWroteMeanwhile) {
    RegistryStore dialog(path());
    ASSERT_TRUE(dialog.OpenKey(kKey, true));
    RegistryStore settings(path()); // e.g. the settings dialog or a second copy
    ASSERT_TRUE(settings.OpenKey(kKey, true));
    settings.WriteInteger(QStringLiteral("autorun"), 1);
    // The dialog opened before the other store wrote, yet its write keeps autorun. The write does
    // not rely on what the dialog read when it opened.
    dialog.WriteString(QStringLiteral("loginname"), QStringLiteral("me"));
    RegistryStore check(path());
    ASSERT_TRUE(check.OpenKey(kKey, false));
    EXPECT_EQ(check.ReadInteger(QStringLiteral("autorun")), 1);
    EXPECT_EQ(check.ReadString(QStringLiteral("loginname")), QStringLiteral("me"));
}

TEST_F(RegistryStoreTest, AFileThatIsNoSettingsFileIsReportedAndMovedAsideNeverOverwritten) {
    const QByteArray broken = "half a header\n\"loginname\"=\"x\"\n";
    putFile(broken);
    RegistryStore store(path());
    // A fixed clock makes the copy's name predictable, because the time stamp in the name comes
    // from this clock, to the second.
    store.setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    try {
        // Opening with create must throw here, not start afresh over the broken file.
        store.OpenKey(kKey, true);
        FAIL() << "no report";
    } catch (const ERegistryException& e) {
        // The report names the file, the failing line and where the copy went.
        EXPECT_TRUE(e.message().contains(path())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("line 1"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("zarq.reg.20240506-070809.bad")));
    }
    // The broken file is moved aside, so nothing remains under the settings name.
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_EQ(badCopies(), QStringList{QStringLiteral("zarq.reg.20240506-070809.bad")});
    QFile copy(m_dir.path() + QStringLiteral("/tervan/zarq.reg.20240506-070809.bad"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), broken);

    // The same mishap again within the same second keeps both copies.
    putFile("junk");
    // Same clock value again, so the second copy needs a name other than the first's. A count of
    // two shows neither copy was overwritten.
    EXPECT_THROW(store.OpenKey(kKey, true), ERegistryException);
    EXPECT_EQ(badCopies().size(), 2);

    // Afterwards the store starts empty and writes normally.
    ASSERT_TRUE(store.OpenKey(kKey, true));
    store.WriteString(QStringLiteral("loginname"), QStringLiteral("new"));
    EXPECT_TRUE(fileContent().contains("\"loginname\"=\"new\""));
    // A normal write makes no further copy.
    EXPECT_EQ(badCopies().size(), 2);
}

// A slip in a hand edit costs the line it is on, never the rest: the other values are read
// and used, the damage is reported with its line, and the bytes are kept before any rewrite.
TEST_F(RegistryStoreTest, ADamagedLineIsLeftOutAndEverythingElseKept) {
    const QByteArray head = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n"
                            "\"loginname\"=\"demo\"\n";
    const QByteArray tail = "\"apihost\"=\"api.example\"\n";
    struct Case {
        const char* what;
        QByteArray line;
        const char* reason;
        QStringList lost; // values that were on the damaged lines
    };
    // reason is text that problems() and damage() must contain, either a line prefix alone or with
    // its exact wording.
    const Case cases[] = {
        {"junk after a value",
         "\"autologin\"=dword:00000001 junk\n",
         "line 5: ",
         {QStringLiteral("autologin")}},
        {"a half-written value",
         "\"autologin\"=\"half\n",
         "line 5: ",
         {QStringLiteral("autologin")}},
        {"a line that is no value",
         "junk\n",
         "line 5: a value line must begin with a quoted name or @",
         {}},
        {"a broken key line and its values",
         "[HKEY_CURRENT_USER\\software\\tervan\\other\n\"x\"=\"y\"\n",
         "line 5: a key line must be enclosed in [ ]; line 6: a value appears outside of any key",
         {}},
        {"bytes that are no UTF-8",
         "\"autologin\"=\"\xff\xfe\"\n",
         "line 5: the line is not UTF-8 text",
         {QStringLiteral("autologin")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the folder also removes earlier copies, so each case starts with none.
        QDir(m_dir.path() + QStringLiteral("/tervan")).removeRecursively();
        const QByteArray damaged =
            head + c.line + "[HKEY_CURRENT_USER\\software\\tervan\\zarq]\n" + tail;
        putFile(damaged);

        RegistryStore store(path());
        // problems() is filled when the store is built, before any OpenKey.
        EXPECT_TRUE(store.problems().contains(QLatin1String(c.reason)))
            << store.problems().toStdString();
        ASSERT_TRUE(store.OpenKey(kKey, false));
        EXPECT_EQ(store.ReadString(QStringLiteral("loginname")), QStringLiteral("demo"));
        EXPECT_EQ(store.ReadString(QStringLiteral("apihost")), QStringLiteral("api.example"));
        for (const QString& name : c.lost)
            EXPECT_FALSE(store.ValueExists(name));
        // damage() is a full sentence that begins with the file's path.
        EXPECT_TRUE(
            store.damage().startsWith(QStringLiteral("The settings file \"%1\" has ").arg(path())))
            << store.damage().toStdString();
        EXPECT_TRUE(store.damage().contains(QLatin1String(c.reason)))
            << store.damage().toStdString();
        EXPECT_EQ(fileContent(), damaged); // reading changes nothing
        EXPECT_TRUE(badCopies().isEmpty());

        // The first write keeps the bytes as they were, then writes every value it read.
        store.WriteString(QStringLiteral("zone"), QStringLiteral("dyn.example"));
        // Exactly one copy is kept before the rewrite.
        ASSERT_EQ(badCopies().size(), 1);
        // keptCopy gives the copy's full path.
        EXPECT_EQ(store.keptCopy(),
                  m_dir.path() + QStringLiteral("/tervan/") + badCopies().first());
        QFile copy(store.keptCopy());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), damaged);
        RegistryStore again(path());
        // The rewritten file is sound, so a new store finds no problems.
        EXPECT_EQ(again.problems(), QString());
        ASSERT_TRUE(again.OpenKey(kKey, false));
        EXPECT_EQ(again.ReadString(QStringLiteral("loginname")), QStringLiteral("demo"));
        EXPECT_EQ(again.ReadString(QStringLiteral("apihost")), QStringLiteral("api.example"));
        EXPECT_EQ(again.ReadString(QStringLiteral("zone")), QStringLiteral("dyn.example"));
        // Later writes find a sound file and keep no further copy.
        again.WriteString(QStringLiteral("zone"), QStringLiteral("dyn2.example"));
        // A sound file needs no copy, so keptCopy stays empty.
        EXPECT_EQ(again.keptCopy(), QString());
        EXPECT_EQ(badCopies().size(), 1);
    }
}

TEST_F(RegistryStoreTest, FileDamagedBetweenOpenAndWriteIsCopiedAsideFirst) {
    RegistryStore store(path());
    ASSERT_TRUE(store.OpenKey(kKey, true));
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n[x\n";
    putFile(damaged);
    // The damage happened after OpenKey, so the write itself must notice it and copy the bytes
    // aside before writing.
    store.WriteString(QStringLiteral("loginname"), QStringLiteral("a"));
    ASSERT_EQ(badCopies().size(), 1);
    QFile copy(store.keptCopy());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    EXPECT_TRUE(fileContent().contains("\"loginname\"=\"a\""));
}

TEST_F(RegistryStoreTest, UnwritableLocationGivesTheWriteError) {
    // A file where the directory should be: no user can write there, not even root.
    QFile blocker(m_dir.path() + QStringLiteral("/tervan"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RegistryStore store(path());
    // OpenKey with create gives false rather than throwing when the folder cannot be made.
    EXPECT_FALSE(store.OpenKey(kKey, true));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("loginname")));
    try {
        store.WriteString(QStringLiteral("loginname"), QStringLiteral("x"));
        FAIL() << "write succeeded";
    } catch (const ERegistryException& e) {
        // The message is the generic one for a failed write. The reason from the system is in
        // detail().
        EXPECT_EQ(e.message(), QStringLiteral("Failed to set data for 'loginname'"));
        EXPECT_FALSE(e.detail().isEmpty());
    }
}

TEST_F(RegistryStoreTest, UnreadableFileIsLeftAlone) {
    // A directory in the file's place cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(path()));
    RegistryStore store(path());
    EXPECT_FALSE(store.OpenKey(kKey, true));
    // The write throws. The directory stays where it was and is not taken for a damaged file to
    // move aside.
    EXPECT_THROW(store.WriteInteger(QStringLiteral("autologin"), 1), ERegistryException);
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(badCopies().isEmpty());
}

TEST_F(RegistryStoreTest, KilledWriterLeavesAWholeFile) {
    {
        RegistryStore store(path());
        ASSERT_TRUE(store.OpenKey(kKey, true));
        // The parent writes a known value first, which every check must still find.
        store.WriteString(QStringLiteral("loginname"), QStringLiteral("first"));
    }
    for (int round = 0; round < 5; ++round) {
        // The child signals through this pipe after its third write, so the kill comes while
        // writes are in progress.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child loops forever and ends only through the kill.
        if (child == 0) {
            ::close(ready[0]);
            RegistryStore store(path());
            store.OpenKey(kKey, true);
            // A 20000-character value makes each write large enough that a kill can land in the
            // middle of one.
            const QString big(20000, u'x');
            for (int i = 0;; ++i) {
                store.WriteString(QStringLiteral("big"), big + QString::number(i));
                if (i == 2)
                    (void)!::write(ready[1], "r", 1);
            }
        }
        ::close(ready[1]);
        char c;
        // After this, the kill follows a pause of 1 ms in the first round, growing to 5 ms in the
        // fifth, so it lands at different points of a write.
        ASSERT_EQ(::read(ready[0], &c, 1), 1); // the child is writing in a loop now
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(1000 * (round + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        RegistryStore check(path());
        // Opening must neither throw nor give false, so the file is whole and parses.
        ASSERT_NO_THROW(ASSERT_TRUE(check.OpenKey(kKey, false)));
        EXPECT_EQ(check.ReadString(QStringLiteral("loginname")), QStringLiteral("first"));
        // Whichever write finished last, the value is intact: 20000 'x' followed by that write's
        // counter.
        EXPECT_TRUE(check.ReadString(QStringLiteral("big")).startsWith(QString(20000, u'x')));
        // No copy means the file was never seen as damaged.
        EXPECT_TRUE(badCopies().isEmpty());
    }
}

TEST(RegistryStoreLocation, ARelativeXdgConfigHomeIsIgnored) {
    // The variable must name an absolute folder; a relative one would put the settings, and the
    // key that signs the user in, wherever the program happens to be started.
    QTemporaryDir home;
    // The variables are saved, and whether XDG_CONFIG_HOME was set at all, so an unset one can be
    // restored as unset.
    const QByteArray savedHome = qgetenv("HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString inHome = home.path() + QStringLiteral("/.config/tervan/zarq.reg");
    struct Row {
        const char* variable; // null: unset
        QString expected;
    };
    // Unset, empty and relative values all fall back to ~/.config under the temporary HOME. Only
    // the absolute value is used.
    const Row rows[] = {
        {nullptr, inHome},
        {"", inHome},
        {"relative/config", inHome},
        {"./config", inHome},
        {"/etc/xdg-user", QStringLiteral("/etc/xdg-user/tervan/zarq.reg")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variable ? row.variable : "(unset)");
        if (row.variable)
            qputenv("XDG_CONFIG_HOME", row.variable);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(RegistryStore::defaultFilePath(), row.expected);
    }
    qputenv("HOME", savedHome);
    // An unset variable differs from one set to empty, so the restore repeats whichever state it
    // found.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", savedConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
