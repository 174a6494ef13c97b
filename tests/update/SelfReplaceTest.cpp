// The whole self-replacement with real processes: a copy of the built zarq installed in a
// folder of a temporary home (its name holds a blank), the reference update host listing a
// newer build of it as "zarq_NEW", `zarq --update` started there; the old process ends, the
// updater it started puts the new file in place and starts it again. The newer build is the
// same program with another version in its version note.

#include "BuildPaths.h"
#include "MinisignFixture.h"
#include "UnwritableFolder.h"
#include "UpdateHostFixture.h"

#include "update/control/FileVersion.h"

#include <QProcessEnvironment>
#include <QThread>
#include <QtEndian>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;

namespace {

const QString kRestartLine = QStringLiteral(
    "zarq: update restart: 温馨提示：本软件已升级至最新版本，需要重新运行后才能继续使用!");

// The program's bytes with its version note set to `parts` (also in the copy of the note that
// the debugging information holds).
QByteArray withVersion(QByteArray program, const quint16 (&parts)[4]) {
    // Name size 5, descriptor size 8, type "VZ", owner "Zarq" padded to eight bytes.
    static const QByteArray head("\x05\0\0\0\x08\0\0\0\x56\x5a\0\0Zarq\0\0\0\0", 20);
    qsizetype at = program.indexOf(head);
    if (at < 0)
        return {};
    for (; at >= 0; at = program.indexOf(head, at + 1)) {
        for (int i = 0; i < 4; ++i)
            qToLittleEndian(parts[i], program.data() + at + head.size() + 2 * i);
    }
    return program;
}

QString exeOf(pid_t pid) {
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

// A process that has ended but was not yet reaped (its parent is gone) counts as ended.
bool running(pid_t pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The processes, other than `except`, that run the program file `path`.
QList<pid_t> processesOf(const QString& path, pid_t except) {
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && pid != except && exeOf(pid) == path && running(pid))
            found.append(pid);
    }
    return found;
}

class SelfReplaceTest : public testing::Test {
protected:
    void SetUp() override {
        root = home.folder("root");
        app = home.folder("my apps");
        // Closed to others whatever the umask, as an installed program's folder is.
        ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0755), 0);
        // Started from a folder everybody may write, as /tmp, where another user has put a
        // program of the same name: never the one placed or started.
        shared = home.folder("shared");
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        writeFile(shared + "zarq", "#!/bin/sh\ntouch '" + QFile::encodeName(planted()) + "'\n");
        ASSERT_EQ(::chmod(QFile::encodeName(shared + "zarq").constData(), 0755), 0);
        ASSERT_TRUE(host.start(root));
        const QByteArray program = readFile(buildpaths::binary("src/app/zarq"));
        ASSERT_TRUE(QFile::copy(buildpaths::binary("src/app/zarq"), app + "zarq"));
        ASSERT_EQ(::chmod(QFile::encodeName(app + "zarq").constData(), 0755), 0);
        const QByteArray newer = withVersion(program, {9, 8, 7, 6});
        ASSERT_FALSE(newer.isEmpty()) << "no version note in zarq";
        writeFile(root + "zarq_NEW", newer);
        writeFile(root + "update1.txt",
                  "[application]\r\nappupdate=1\r\nappname=zarq\r\nappparam=--headless\r\n"
                  "appcomps=zarq_NEW\r\n[files]\r\ncount=1\r\n[file1]\r\nurl=" +
                      host.url("zarq_NEW").toUtf8() + "\r\n");
        // Released as a vendor releases: hashed and signed, with a key the program trusts.
        key = makeKey(home.folder("keys"));
        ASSERT_FALSE(key.publicLine.isEmpty()) << "minisign (Debian package minisign) is needed";
        ASSERT_TRUE(release(key, root));
        ASSERT_TRUE(readFile(root + "update1.txt").contains("sha256="));
        // The restarted program signs in by itself and keeps trying against a port where
        // nothing listens, so it stays up until the test ends it.
        QProcess login;
        login.setProcessEnvironment(environment());
        login.start(app + "zarq", {"--set-login", "demo", "--autologin", "--password-stdin"});
        login.write("secret\n");
        login.closeWriteChannel();
        ASSERT_TRUE(login.waitForFinished(30000));
        ASSERT_EQ(login.exitCode(), 0) << login.readAllStandardError().toStdString();
    }
    void TearDown() override {
        for (pid_t pid : processesOf(app + "zarq", 0))
            ::kill(pid, SIGKILL);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.insert(name, qEnvironmentVariable(name));
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // The restarted program's single-instance guard: a folder of this test's own.
        const QString runtime = QDir(home.path()).filePath("run");
        QDir().mkpath(runtime);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("ZARQ_UPDATE_URL", host.url("update1.txt"));
        env.insert("ZARQ_UPDATE_PUBLIC_KEY", key.publicLine);
        env.remove("ZARQ_UPDATE_ALLOW_UNSIGNED");
        env.insert("ZARQ_ECHO_HOST", "127.0.0.1:1");
        env.insert("ZARQ_API_HOST", "127.0.0.1:1");
        return env;
    }

    // `zarq --update` of the application folder's program, started in the shared folder; its
    // exit status and standard error.
    int update(QStringList* lines, pid_t* pid) {
        QProcess zarq;
        zarq.setProcessEnvironment(environment());
        zarq.setWorkingDirectory(shared);
        zarq.start(app + "zarq", {"--update"});
        if (!zarq.waitForStarted(30000))
            return -1;
        *pid = pid_t(zarq.processId());
        if (!zarq.waitForFinished(60000)) {
            zarq.kill();
            zarq.waitForFinished();
            return -1;
        }
        *lines = QString::fromUtf8(zarq.readAllStandardError()).split('\n');
        return zarq.exitStatus() == QProcess::NormalExit ? zarq.exitCode() : -1;
    }

    QString planted() const { return home.path() + "/the planted program ran"; }

    TempHome home;
    QString root, app, shared;
    UpdateHost host{home.folder("work")};
    MinisignKey key;
};

TEST_F(SelfReplaceTest, TheProgramIsReplacedAndComesBackWithTheNewVersion) {
    const QString old = zarq::FileVersion::read(app + "zarq").toString();
    ASSERT_EQ(old, zarq::VersionValue::parse(ZARQ_TEST_PROJECT_VERSION).toString());

    QStringList lines;
    pid_t oldPid = 0;
    EXPECT_EQ(update(&lines, &oldPid), 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(kRestartLine)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("zarq: update [962] Found application component : zarq_NEW "
                               "(Status:0) (Error:0)"));
    EXPECT_TRUE(lines.contains("zarq: update [959] Restart app in directory : " + app.chopped(1) +
                               " (Status:0) (Error:0)"));
    // The old process is gone (reaped by waitForFinished).
    EXPECT_FALSE(running(oldPid));

    // A process caught inside its exec already shows the new program file but no arguments
    // yet: it counts once its command line is there.
    QList<pid_t> restarted;
    ASSERT_TRUE(waitFor(
        [&] {
            restarted = processesOf(app + "zarq", oldPid);
            return !restarted.isEmpty() &&
                   !readFile(QStringLiteral("/proc/%1/cmdline").arg(restarted.first())).isEmpty();
        },
        60000))
        << "the program did not come back";
    ASSERT_EQ(restarted.size(), 1);
    const pid_t pid = restarted.first();
    EXPECT_EQ(zarq::FileVersion::read(app + "zarq").toString(), "9.8.7.6");
    // The running program is the new file, not the old one unlinked by the replacement.
    EXPECT_EQ(zarq::FileVersion::read(QStringLiteral("/proc/%1/exe").arg(pid)).toString(),
              "9.8.7.6");
    EXPECT_EQ(readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)),
              QFile::encodeName(app + "zarq") + '\0' + "--headless" + '\0');
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), app.chopped(1));
    struct stat st {};
    ::stat(QFile::encodeName(app + "zarq").constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(QFile::exists(home.path() + "/UPDATER.INI"));
    EXPECT_FALSE(QFile::exists(shared + "zarq_NEW"));
    EXPECT_FALSE(QFile::exists(planted()));

    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !running(pid); }, 60000));
}

TEST_F(SelfReplaceTest, AFolderTheUserCannotWriteGetsNoRestart) {
    const QString old = zarq::FileVersion::read(app + "zarq").toString();
    UnwritableFolder locked(app);
    if (!locked.ok())
        GTEST_SKIP() << "cannot make a folder unwritable here: " << locked.why().toStdString();

    QStringList lines;
    pid_t oldPid = 0;
    EXPECT_EQ(update(&lines, &oldPid), 1) << lines.join('\n').toStdString();
    const QString expected = "zarq: update [950] Failed to spawn updater process : the folder " +
                             app.chopped(1) + " cannot be written (";
    EXPECT_EQ(lines.filter(expected).size(), 1) << lines.join('\n').toStdString();
    // Nobody was asked, nothing was written out or started.
    EXPECT_FALSE(lines.contains(kRestartLine));
    EXPECT_EQ(lines.filter("[958]").size(), 0);
    EXPECT_FALSE(QFile::exists(home.staging() + "updater.exe"));
    EXPECT_FALSE(QFile::exists(home.path() + "/UPDATER.INI"));
    EXPECT_TRUE(readFile(home.path() + "/UPDATE.LOG")
                    .contains("Unable to replace application files : the folder " +
                              QFile::encodeName(app.chopped(1)) + " cannot be written"));
    // The staged new program waits for a later run; the old one is untouched.
    EXPECT_TRUE(QFile::exists(home.staging() + "zarq_NEW"));
    EXPECT_EQ(zarq::FileVersion::read(app + "zarq").toString(), old);
    EXPECT_EQ(processesOf(app + "zarq", oldPid), QList<pid_t>());
}

TEST_F(SelfReplaceTest, AnotherUserRacingForTheCacheFolderInstallsNothing) {
    // The attack as another local user makes it: the cache folder lies in a folder that user
    // owns, and the user, polling, renames the staging folder's parent away as soon as the
    // updater has started and puts a link to a folder of their own, holding their "zarq_NEW", in
    // its place. The updater would install it and start it as this user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    if (QProcess::execute("setpriv", {"--version"}) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is needed to act as a second user";
    // The system's own, which the second user can run (root's may live in root's home).
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "the second user needs /usr/bin/python3";
    QTemporaryDir shared(QDir::tempPath() + "/zarq-race-XXXXXX");
    ASSERT_TRUE(shared.isValid());
    const QString theirs = shared.path(), marker = theirs + "/ran-as-victim";
    QDir().mkpath(theirs + "/cache");
    QDir().mkpath(theirs + "/evil/tmp");
    writeFile(theirs + "/evil/tmp/zarq_NEW", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    for (const QString& path : {theirs, theirs + "/cache", theirs + "/evil", theirs + "/evil/tmp",
                                theirs + "/evil/tmp/zarq_NEW"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    const QString attack = QStringLiteral(R"(
import os, sys, time
cache, stop, report = sys.argv[1], sys.argv[2], sys.argv[3]
end = time.time() + 60
while time.time() < end and not os.path.exists(stop):
    try:
        if os.path.exists(cache + "/tervan/tmp/updater.exe"):
            # Once the updater runs: it reads the folder only after the old program ended.
            time.sleep(0.3)
            os.rename(cache + "/tervan", cache + "/tervan-gone")
            os.symlink(os.path.dirname(cache) + "/evil", cache + "/tervan")
            open(report, "w").write("swapped")
            break
    except OSError as e:
        open(report, "w").write("failed: %s" % e)
    time.sleep(0.001)
)");
    QProcess attacker;
    attacker.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c",
                               attack, theirs + "/cache", theirs + "/stop", theirs + "/report"});
    ASSERT_TRUE(attacker.waitForStarted(30000));

    const QString old = zarq::FileVersion::read(app + "zarq").toString();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(theirs + "/cache"));
    QStringList lines;
    pid_t oldPid = 0;
    const int status = update(&lines, &oldPid);
    // Long enough for an updater, had one started, to wait for the old process and copy.
    QThread::msleep(2000);
    writeFile(theirs + "/stop", "");
    ASSERT_TRUE(attacker.waitForFinished(30000));

    EXPECT_EQ(status, 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(theirs + " belongs to another user (uid 65534)").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("[925]").size(), 1) << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(kRestartLine));
    EXPECT_FALSE(QFile::exists(theirs + "/cache/tervan")) << "nothing is staged there";
    EXPECT_EQ(attacker.exitCode(), 0) << attacker.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(theirs + "/report")) << readFile(theirs + "/report").toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "the attacker's program ran as this user";
    EXPECT_EQ(zarq::FileVersion::read(app + "zarq").toString(), old);
    EXPECT_EQ(processesOf(app + "zarq", oldPid), QList<pid_t>());
}

} // namespace
