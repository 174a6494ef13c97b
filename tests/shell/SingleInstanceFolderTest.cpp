// Where the single-instance guard keeps its lock and socket: a private folder chosen from the
// user alone, never from what the environment says and never one others could use.
#include "session/TSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace zarq;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name),
          m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                : std::nullopt) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

QStringList g_warnings;
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg)
        g_warnings << text;
}

class SingleInstanceFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        g_warnings.clear();
        m_previousHandler = qInstallMessageHandler(recordWarning);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    QString cache() const { return home() + QStringLiteral("/.cache"); }
    QString runFolder() const { return cache() + QStringLiteral("/tervan/run"); }
    // Stand-ins for /run/user/<uid> and the home folder of the user database.
    QString userRuntime() const { return m_tmp.filePath(QStringLiteral("run-user")); }
    QString home() const { return m_tmp.filePath(QStringLiteral("home")); }
    QString homeRun() const { return home() + QStringLiteral("/.cache/tervan/run"); }
    QString shared() const { return m_tmp.filePath(QStringLiteral("shared")); }
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    QTemporaryDir m_tmp;
    ScopedEnv m_requested{"ZARQ_RUNTIME_DIR", std::nullopt};
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(SingleInstanceFolder, TheFolderComesFromTheUserNotFromTheEnvironment) {
    // Whatever these say, the choice stays the same: copies started from cron, ssh or a user
    // unit find the desktop's copy, and no folder others can write is ever used.
    ASSERT_TRUE(QDir().mkpath(shared()));
    ASSERT_EQ(::chmod(QFile::encodeName(shared()).constData(), 01777), 0);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(shared()));
    const ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(shared()));
    const ScopedEnv homeEnv("HOME", QFile::encodeName(shared()));
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool userFolderUsed;
        bool needsRoot;
    };
    const QString mine = m_tmp.filePath(QStringLiteral("mine"));
    const auto makeUserRuntime = [&](mode_t mode) {
        ASSERT_TRUE(QDir().mkpath(userRuntime()));
        ASSERT_EQ(::chmod(QFile::encodeName(userRuntime()).constData(), mode), 0);
    };
    const Case cases[] = {
        {"the user's own runtime folder", [&] { makeUserRuntime(0700); }, true, false},
        {"no runtime folder", [] {}, false, false},
        {"a runtime folder others can write", [&] { makeUserRuntime(01777); }, false, false},
        {"a runtime folder its group can enter", [&] { makeUserRuntime(0750); }, false, false},
        {"a link to a folder of the user's",
         [&] {
             ASSERT_TRUE(QDir().mkpath(mine));
             ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(mine, userRuntime()));
         },
         false, false},
        {"another user's runtime folder",
         [&] {
             makeUserRuntime(0700);
             ASSERT_EQ(::chown(QFile::encodeName(userRuntime()).constData(), 65534, 65534), 0);
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder away
        QFile::remove(userRuntime());
        QDir(userRuntime()).removeRecursively();
        QDir(home()).removeRecursively();
        c.prepare();
        QString why;
        const QString chosen = TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why);
        EXPECT_EQ(why, QString());
        EXPECT_EQ(chosen, c.userFolderUsed ? userRuntime() : homeRun());
        if (!c.userFolderUsed) {
            EXPECT_EQ(modeOf(homeRun()), 0700u);
        }
    }
    EXPECT_TRUE(QDir(shared()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A copy started at boot, before the login manager made the user's runtime folder, keeps its
// lock in the home folder. A copy started after the user logged in must still find it there,
// or both would sign the same name in. A lock no copy holds any more does not count.
TEST_F(SingleInstanceFolder, ACopyThatStartedBeforeTheRuntimeFolderIsFoundInTheHomeFolder) {
    const QString name = TSingleInstance::derivedName(QStringLiteral("folder test"));
    const QString lockName = name + QStringLiteral(".lock");
    QString why;
    {
        // The copy that started first, with no runtime folder yet.
        TSingleInstance early(QStringLiteral("folder test"));
        early.setRuntimeDir(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why, name));
        ASSERT_EQ(early.runtimeDir(), homeRun()) << why.toStdString();
        ASSERT_TRUE(early.isFirst());

        ASSERT_TRUE(QDir().mkpath(userRuntime()));
        ASSERT_EQ(::chmod(QFile::encodeName(userRuntime()).constData(), 0700), 0);
        EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why, name), homeRun());
        TSingleInstance later(QStringLiteral("folder test"));
        later.setSwitchToPrevious(false);
        later.setRuntimeDir(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why, name));
        EXPECT_FALSE(later.isFirst()) << "a second copy would run beside the first";

        // Without the name of the lock (or with another one) nothing is looked for.
        EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why), userRuntime());
        EXPECT_EQ(TSingleInstance::runtimeDirFor(
                      userRuntime(), home(), {}, &why,
                      TSingleInstance::derivedName(QStringLiteral("another title"))),
                  userRuntime());
    }
    // The first copy has ended: the runtime folder serves again.
    EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why, name), userRuntime());

    // A lock left by a copy that crashed: a process number no process has.
    const QString stale = homeRun() + QLatin1Char('/') + lockName;
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(std::numeric_limits<int>::max()) + "\nzarq\n" +
               QSysInfo::machineHostName().toUtf8() + "\n");
    file.close();
    EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why, name), userRuntime());
}

TEST_F(SingleInstanceFolder, AFolderNamedOnPurposeIsMadePrivateOrRefused) {
    const QString named = m_tmp.filePath(QStringLiteral("named/run"));
    QString why;
    EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), named, &why), named);
    EXPECT_EQ(why, QString());
    EXPECT_EQ(modeOf(named), 0700u);
    EXPECT_FALSE(QFileInfo::exists(home())); // the named folder takes the place of the others

    ASSERT_EQ(::chmod(QFile::encodeName(named).constData(), 0777), 0);
    EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), named, &why), QString());
    EXPECT_EQ(why, named + QStringLiteral(" is open to other users (mode 777, not 700)"));
    EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), "run", &why), QString());
    EXPECT_EQ(why, QStringLiteral("ZARQ_RUNTIME_DIR is not an absolute path: run"));

    // The guard takes it from the environment, and the lock is found there.
    const ScopedEnv requested("ZARQ_RUNTIME_DIR", QFile::encodeName(runFolder()));
    TSingleInstance first(QStringLiteral("private folder"));
    ASSERT_TRUE(first.isFirst());
    EXPECT_TRUE(first.lockFilePath().startsWith(runFolder() + u'/'));
    EXPECT_EQ(modeOf(runFolder()), 0700u);
    TSingleInstance second(QStringLiteral("private folder"));
    second.setAckTimeout(200);
    EXPECT_FALSE(second.isFirst());
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
}

TEST_F(SingleInstanceFolder, AFolderOthersCouldUseIsRefusedAndTheStartRunsUnguarded) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString reason;
        bool needsRoot;
    };
    const QString elsewhere = m_tmp.filePath(QStringLiteral("elsewhere"));
    const Case cases[] = {
        {"a symbolic link",
         [&] {
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, runFolder()));
         },
         runFolder() + QStringLiteral(" is a symbolic link"), false},
        {"open to others",
         [&] {
             ASSERT_TRUE(QDir().mkpath(runFolder()));
             ASSERT_EQ(::chmod(QFile::encodeName(runFolder()).constData(), 0755), 0);
         },
         runFolder() + QStringLiteral(" is open to other users (mode 755, not 700)"), false},
        {"open to its group",
         [&] {
             ASSERT_TRUE(QDir().mkpath(runFolder()));
             ASSERT_EQ(::chmod(QFile::encodeName(runFolder()).constData(), 0750), 0);
         },
         runFolder() + QStringLiteral(" is open to other users (mode 750, not 700)"), false},
        {"another user's",
         [&] {
             ASSERT_TRUE(QDir().mkpath(runFolder()));
             ASSERT_EQ(::chmod(QFile::encodeName(runFolder()).constData(), 0700), 0);
             ASSERT_EQ(::chown(QFile::encodeName(runFolder()).constData(), 65534, 65534), 0);
         },
         runFolder() + QStringLiteral(" belongs to another user (uid 65534)"), true},
        {"not a folder",
         [&] {
             QFile file(runFolder());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         runFolder() + QStringLiteral(" is not a folder"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder away
        QDir(cache()).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(cache() + QStringLiteral("/tervan")));
        c.prepare();
        g_warnings.clear();

        // As the fallback under the home folder, and as a folder named on purpose.
        QString why;
        EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), {}, &why), QString());
        EXPECT_EQ(why.toStdString(), c.reason.toStdString());
        why.clear();
        EXPECT_EQ(TSingleInstance::runtimeDirFor(userRuntime(), home(), runFolder(), &why),
                  QString());
        EXPECT_EQ(why.toStdString(), c.reason.toStdString());
        const ScopedEnv requested("ZARQ_RUNTIME_DIR", QFile::encodeName(runFolder()));
        TSingleInstance guard(QStringLiteral("refused folder"));
        guard.setAckTimeout(200);
        EXPECT_TRUE(guard.isFirst()); // unguarded, but started
        EXPECT_EQ(
            g_warnings.join(u'\n').toStdString(),
            QStringLiteral("zarq: no private folder for the single-instance lock (%1); running "
                           "unguarded")
                .arg(c.reason)
                .toStdString());
        // Nothing was created through the link or in the refused folder.
        EXPECT_TRUE(
            QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        if (QFileInfo(runFolder()).isDir()) {
            EXPECT_TRUE(
                QDir(runFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        }
    }
}

} // namespace
