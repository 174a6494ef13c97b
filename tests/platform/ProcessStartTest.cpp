/*
 * Tests ProcessStart and ProcessWait by running a probe program. The probe writes what it saw (its
 * arguments, its streams, its session, then "end") one line at a time into the file named by
 * ZARQ_PROBE_OUT, and exits with ZARQ_PROBE_EXIT when that is set. Child processes inherit both
 * variables, so every start made through ProcessStart reports to the test's temporary file.
 */
#include "platform/ProcessStart.h"
#include "BuildPaths.h"
#include "platform/ProcessWait.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

using zarq::ProcessStart;
using zarq::ProcessWait;

namespace {

// Runs the probe program through ProcessStart and reads back what it saw.
class ProcessStartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath(QStringLiteral("probe.out"));
        qputenv("ZARQ_PROBE_OUT", QFile::encodeName(out));
        // Cleared on each setup, so an exit code set by one test never leaks into the next.
        qunsetenv("ZARQ_PROBE_EXIT");
    }
    void TearDown() override { qunsetenv("ZARQ_PROBE_OUT"); }

    // Empty until the probe has written the file; blank lines are skipped.
    QStringList report() const {
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString out;
    const QString probe = buildpaths::binary(ZARQ_PROCESS_PROBE);
};

// A space, shell characters, an empty string and a glob each arrive unchanged, so no shell parses
// them. With true as the second argument, the probe's standard output is /dev/null.
TEST_F(ProcessStartTest, RunAndWaitPassesArgumentsLiterallyAndReturnsTheExitCode) {
    qputenv("ZARQ_PROBE_EXIT", "7");
    const int code =
        ProcessStart::runAndWait({probe, QStringLiteral("a b"), QStringLiteral("$HOME;\"x\""),
                                  QString(), QStringLiteral("*")},
                                 true);
    EXPECT_EQ(code, 7);
    const QStringList lines = report();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"arg=a b", "arg=$HOME;\"x\"", "arg=", "arg=*"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("fd1=/dev/null")));
}

TEST_F(ProcessStartTest, RunAndWaitReportsAProgramThatCannotStart) {
    QString error;
    const QString missing = dir.filePath(QStringLiteral("no such program"));
    // A missing program gives -1 and an error that begins with its path; an empty argument list
    // gives -1 too.
    EXPECT_EQ(ProcessStart::runAndWait({missing}, true, &error), -1);
    EXPECT_TRUE(error.startsWith(missing)) << error.toStdString();
    EXPECT_EQ(ProcessStart::runAndWait({}, true), -1);
}

TEST_F(ProcessStartTest, RunAndWaitCountsASignalAsAnExitCode) {
    // The shell ends itself with SIGTERM, 15, and runAndWait reports 128 + 15 = 143.
    EXPECT_EQ(
        ProcessStart::runAndWait(
            {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$")}, true),
        128 + SIGTERM);
}

TEST_F(ProcessStartTest, DetachedStartHasItsOwnSessionAndNoStreams) {
    QString error;
    // detached returns a pid without waiting, so the test waits for the probe's "end" line before
    // reading the file.
    const pid_t pid = ProcessStart::detached({probe, QStringLiteral("only one")}, &error);
    ASSERT_GT(pid, 0) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return report().contains(QStringLiteral("end")); }));
    const QStringList lines = report();
    EXPECT_EQ(lines.first(), QStringLiteral("arg=only one"));
    EXPECT_EQ(lines.filter(QStringLiteral("arg=")).size(), 1);
    for (const char* expected : {"session=own", "fd0=/dev/null", "fd1=/dev/null", "fd2=/dev/null"})
        EXPECT_TRUE(lines.contains(QLatin1String(expected))) << expected;
}

TEST_F(ProcessStartTest, DetachedStartOfAMissingProgramFails) {
    QString error;
    EXPECT_EQ(ProcessStart::detached({dir.filePath(QStringLiteral("none"))}, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

// A bare name is a program on PATH, and only in PATH's absolute folders: an empty or "."
// entry, which a shell reads as the current folder, never runs what lies there.
TEST_F(ProcessStartTest, ABareNameIsFoundInPathsAbsoluteFoldersOnly) {
    const QString here = dir.filePath(QStringLiteral("here"));
    const QString bin = dir.filePath(QStringLiteral("bin"));
    for (const QString& folder : {here, bin}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(probe, folder + QStringLiteral("/zarq-helper-tool")));
    }
    const QString previousFolder = QDir::currentPath();
    const QByteArray previousPath = qgetenv("PATH");
    ASSERT_TRUE(QDir::setCurrent(here));
    struct Case {
        QByteArray path;
        QString found;
    };
    // ":" is two empty entries. "here:.:" has only relative entries and an empty one, while the
    // current folder holds a copy of the tool. Only the last case, with a preceding empty entry,
    // names an absolute folder.
    const Case cases[] = {
        {":", QString()},
        {".", QString()},
        {"here:.:", QString()},
        {"::" + QFile::encodeName(bin), bin + QStringLiteral("/zarq-helper-tool")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        qputenv("PATH", c.path);
        EXPECT_EQ(ProcessStart::findOnPath(QStringLiteral("zarq-helper-tool")), c.found);
        QString error;
        const pid_t pid = ProcessStart::detached({QStringLiteral("zarq-helper-tool")}, &error);
        // A start is expected exactly when findOnPath found the tool.
        EXPECT_EQ(pid > 0, !c.found.isEmpty()) << error.toStdString();
        if (pid > 0) {
            EXPECT_TRUE(waitFor([&] { return report().contains(QStringLiteral("end")); }));
        }
    }
    qputenv("PATH", previousPath);
    QDir::setCurrent(previousFolder);
    // Only the start from PATH's own folder ran.
    EXPECT_EQ(report().count(QStringLiteral("end")), 1);
}

// An ended process that nobody reaped yet (a container's first process may not) counts as gone.
bool gone(pid_t pid) {
    // kill with signal 0 only checks for existence. In /proc/<pid>/stat the command name is in
    // parentheses, so ") Z " is the zombie state field.
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// The waits return only once the process is gone: the kernel is asked afterwards.
TEST(ProcessWaitTest, ReturnsOnceAProcessThatIsNotOurChildHasEnded) {
    for (const bool polling : {false, true}) {
        // A grandchild: the shell prints its pid and leaves it running on its own.
        QProcess shell;
        // The shell starts sleep in the background, prints its pid and exits. The sleep then
        // belongs to another parent, so waitpid from here cannot wait for it.
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("sleep 0.3 & echo $!")});
        ASSERT_TRUE(shell.waitForFinished(10000));
        const pid_t pid = shell.readAllStandardOutput().trimmed().toInt();
        ASSERT_GT(pid, 0);
        if (polling)
            ProcessWait::untilEndedByPolling(pid, 10);
        else
            ProcessWait::untilEnded(pid);
        EXPECT_TRUE(gone(pid)) << "polling=" << polling;
    }
}

TEST(ProcessWaitTest, ReturnsAtOnceForNoProcess) {
    ProcessWait::untilEnded(0);
    ProcessWait::untilEnded(-1);
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    // The pid is read before QProcess reaps the process, so afterwards no such process exists.
    const pid_t pid = static_cast<pid_t>(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    // Both would block without end if they did not see that the process is gone.
    ProcessWait::untilEnded(pid);
    ProcessWait::untilEndedByPolling(pid);
    EXPECT_TRUE(gone(pid));
}

} // namespace
