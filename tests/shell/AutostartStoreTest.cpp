/*
 * Checks AutostartStore, which handles reads and writes of a registry-style Run key by working
 * with .desktop files in a user autostart folder and a machine autostart folder. entryText writes
 * the entry for a program path, and programOf reads the program back, quoting and unquoting the
 * Exec line. An entry that is hidden or disabled, or has no Exec in its [Desktop Entry] group,
 * reads as absent. The fixture points the store at temporary folders to check permissions, refused
 * keys and names, masking and failed writes. AutostartDirs::standard follows XDG_CONFIG_HOME.
 */
#include "shell/AutostartStore.h"
#include "BuildPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

// execLine is the value as it appears in the file, after both levels of escaping have been
// applied.
struct ExecCase {
    const char* path;
    const char* execLine; // as it appears after "Exec=" in the file
};

class ExecQuoting : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuoting, WritesTheLineAndReadsThePathBack) {
    const ExecCase c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    const QByteArray text = AutostartStore::entryText(path);
    EXPECT_TRUE(text.contains("\nExec=" + QByteArray(c.execLine) + "\n")) << text.constData();
    // Reading the line back must recover the exact path, so the two levels of quoting reverse
    // cleanly.
    EXPECT_EQ(AutostartStore::programOf(text), path);
}

// A blank puts the whole path in double quotes, and '%' is doubled because it marks field codes.
// Inside quotes, $, ` and " get a backslash, and the string escaping of desktop-file values
// doubles every backslash. So in the file "$" appears as two backslashes followed by "$", and a
// path backslash becomes four. Non-ASCII text needs no quoting.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    testing::Values(ExecCase{"/usr/bin/zarq", "/usr/bin/zarq"},
                    ExecCase{"/opt/My Apps/zarq", "\"/opt/My Apps/zarq\""},
                    ExecCase{"/opt/100%/zarq", "/opt/100%%/zarq"},
                    ExecCase{"/opt/a$b`c\"d/zarq", "\"/opt/a\\\\$b\\\\`c\\\\\"d/zarq\""},
                    ExecCase{"/opt/back\\slash/zarq", "\"/opt/back\\\\\\\\slash/zarq\""},
                    ExecCase{"/home/用户/程序/zarq", "/home/用户/程序/zarq"}));

// An entry written by hand or by another tool may give arguments after an unquoted program.
TEST(AutostartEntry, AnUnquotedProgramEndsAtTheFirstBlankOrTab) {
    // Outside quotes the program ends at the first blank or tab, and "%%" reads back as "%".
    for (const auto& [line, program] : {std::pair{"/usr/bin/zarq --headless", "/usr/bin/zarq"},
                                        std::pair{"/usr/bin/zarq\t--headless", "/usr/bin/zarq"},
                                        std::pair{"/opt/100%%/zarq -x -y", "/opt/100%/zarq"}}) {
        const QByteArray text =
            QByteArray("[Desktop Entry]\nType=Application\nExec=") + line + "\n";
        EXPECT_EQ(AutostartStore::programOf(text), QString::fromUtf8(program)) << line;
    }
}

// The entry asks for a 10-second start-up delay and no terminal.
TEST(AutostartEntry, IsAProperDesktopEntry) {
    const QString text = QString::fromUtf8(AutostartStore::entryText("/usr/bin/zarq"));
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.first(), "[Desktop Entry]");
    for (const char* line :
         {"Type=Application", "Name=TERVAN Dynamic DNS Client",
          "Name[zh_CN]=TERVAN 蓝杉果动态域名客户端", "Name[zh_TW]=TERVAN 藍杉果動態域名客戶端",
          "Exec=/usr/bin/zarq", "Icon=zarq", "X-GNOME-Autostart-Delay=10", "Terminal=false"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // Leaving out Hidden means the entry is enabled; a Hidden=true entry reads as absent.
    EXPECT_FALSE(text.contains("Hidden"));
}

// The start-up entry carries the launcher's names, every language of them, so the two cannot
// drift apart when one is renamed.
TEST(AutostartEntry, CarriesTheLaunchersNames) {
    // The launcher file is read from the source tree so the comparison uses the shipped text.
    QFile launcher(buildpaths::source("src/shell/data/zarq.desktop"));
    ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
    // Keeps both Name= and Name[locale]= lines, in the order they appear.
    const auto names = [](const QString& text) {
        QStringList found;
        for (const QString& line : text.split('\n'))
            if (line.startsWith("Name=") || line.startsWith("Name["))
                found.append(line);
        return found;
    };
    const QStringList launcherNames = names(QString::fromUtf8(launcher.readAll()));
    // There must be at least the default name plus the zh_CN and zh_TW names.
    EXPECT_GE(launcherNames.size(), 3) << launcherNames.join('\n').toStdString();
    // The lists are compared in order, so the entry repeats the launcher's names in the same
    // sequence.
    EXPECT_EQ(names(QString::fromUtf8(AutostartStore::entryText("/usr/bin/zarq"))), launcherNames);
}

struct DisabledCase {
    const char* text;
    bool present;
};

class EntryState : public testing::TestWithParam<DisabledCase> {};

TEST_P(EntryState, DisabledEntriesReadAsAbsent) {
    const DisabledCase c = GetParam();
    EXPECT_EQ(!AutostartStore::programOf(c.text).isEmpty(), c.present) << c.text;
}

// Only keys in the [Desktop Entry] group count: Hidden=true under [Desktop Action x] is ignored.
// Hidden=false and a missing Hidden both leave the entry present. No Exec line, a different group,
// or empty text reads as absent.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryState,
    testing::Values(
        DisabledCase{"[Desktop Entry]\nExec=/bin/zarq\n", true},
        DisabledCase{"[Desktop Entry]\nExec=/bin/zarq\nHidden=true\n", false},
        DisabledCase{"[Desktop Entry]\nHidden=false\nExec=/bin/zarq\n", true},
        DisabledCase{"[Desktop Entry]\nExec=/bin/zarq\nX-GNOME-Autostart-enabled=false\n", false},
        DisabledCase{"[Desktop Entry]\nName=x\n", false},
        DisabledCase{"[Other]\nExec=/bin/zarq\n", false},
        DisabledCase{"[Desktop Entry]\nExec=/bin/zarq\n[Desktop Action x]\nHidden=true\n", true},
        DisabledCase{"", false}));

// The store gets the user folder first and the machine folder second, both under the temporary
// folder. Each entry is named after its value name plus ".desktop".
class AutostartFolders : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        store = AutostartStore({tmp.filePath("user/autostart"), tmp.filePath("machine/autostart")});
    }
    QString userFile() const { return tmp.filePath("user/autostart/TervanZarq.desktop"); }
    QString machineFile() const { return tmp.filePath("machine/autostart/TervanZarq.desktop"); }
    // Creates the parent folders first so an entry can be placed where the store has not yet
    // written anything.
    static void put(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir tmp;
    AutostartStore store;
    const QString run = AutostartStore::runKeyPath();
    const QString name = QStringLiteral("TervanZarq");
};

// The user entry must have read and write for its owner only. The machine entry must also be
// readable by other users, and the first write creates the missing folder.
TEST_F(AutostartFolders, WriteCreatesTheFolderWithPrivateUserAndReadableMachineEntries) {
    ASSERT_TRUE(store.writeValue(TRegLocation::CurrentUser, run, name, "/usr/bin/zarq"));
    ASSERT_TRUE(store.writeValue(TRegLocation::LocalMachine, run, name, "/usr/bin/zarq"));
    EXPECT_EQ(QFileInfo(userFile()).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(QFileInfo(machineFile()).permissions() & QFile::ReadOther);
    EXPECT_EQ(store.readValue(TRegLocation::CurrentUser, run, name), "/usr/bin/zarq");
}

// Only the Run key is accepted; RunOnce is refused. Empty names, "." and ".." are refused, as are
// names containing '/', so no entry can escape its folder.
TEST_F(AutostartFolders, OnlyTheRunKeyAndPlainNamesHaveEntries) {
    EXPECT_FALSE(store.writeValue(TRegLocation::CurrentUser,
                                  "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", name,
                                  "/usr/bin/zarq"));
    for (const char* bad : {"", ".", "..", "../evil", "a/b"})
        EXPECT_FALSE(store.writeValue(TRegLocation::CurrentUser, run, bad, "/usr/bin/zarq")) << bad;
    // Refused writes create nothing, not even the folders.
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The key path is compared without regard to case, so "SOFTWARE" and "run" still match.
    EXPECT_TRUE(store.writeValue(TRegLocation::CurrentUser,
                                 "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\run", name,
                                 "/usr/bin/zarq"));
}

// writeMask writes a hidden entry in the user folder. That hides the machine entry as well, so
// both locations read empty.
TEST_F(AutostartFolders, AHiddenUserEntryMasksTheMachineEntry) {
    put(machineFile(), AutostartStore::entryText("/usr/bin/zarq"));
    EXPECT_EQ(store.readValue(TRegLocation::LocalMachine, run, name), "/usr/bin/zarq");
    ASSERT_TRUE(store.writeMask(run, name));
    EXPECT_EQ(store.readValue(TRegLocation::LocalMachine, run, name), "");
    EXPECT_EQ(store.readValue(TRegLocation::CurrentUser, run, name), "");
}

// Deleting an entry that does not exist counts as success.
TEST_F(AutostartFolders, DeleteOfAMissingEntrySucceedsAndARefusedWriteFails) {
    EXPECT_TRUE(store.deleteValue(TRegLocation::CurrentUser, run, name));
    // The machine folder below a regular file cannot be created, even by root.
    put(tmp.filePath("file"), "x");
    // A regular file sits where the machine folder's parent should be, so the folder can never be
    // created.
    AutostartStore blocked({tmp.filePath("user/autostart"), tmp.filePath("file/autostart")});
    EXPECT_FALSE(blocked.writeValue(TRegLocation::LocalMachine, run, name, "/usr/bin/zarq"));
    EXPECT_EQ(blocked.readValue(TRegLocation::LocalMachine, run, name), "");
}

// standard() reads the environment on each call, so it reflects each change to XDG_CONFIG_HOME.
// Without the variable it uses ~/.config/autostart, and the machine folder is always
// /etc/xdg/autostart.
TEST(AutostartDirsStandard, FollowsXdgConfigHome) {
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/zarq-config");
    EXPECT_EQ(AutostartDirs::standard().currentUser, "/tmp/zarq-config/autostart");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AutostartDirs::standard().currentUser, QDir::homePath() + "/.config/autostart");
    EXPECT_EQ(AutostartDirs::standard().localMachine, "/etc/xdg/autostart");
    // qgetenv returns a null array for an unset variable, so the variable is only restored if it
    // had been set.
    if (!old.isNull())
        qputenv("XDG_CONFIG_HOME", old);
}

} // namespace
