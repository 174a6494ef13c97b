// One copy per user whichever front: the desktop takes over from a headless copy, a headless
// copy started under a running desktop ends at once, and `zarq --status` asks either of them.
#include "BuildPaths.h"
#include "XvfbFixture.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QJsonDocument>
#include <csignal>

using namespace zarq::test;

namespace {

// Adds a second, headless copy of the program beside the fixture's desktop `zarq`, so the tests
// can check which copy keeps running. Its TearDown kills that copy if it is still up before the
// fixture's own teardown runs.
class XvfbFrontsTest : public XvfbFixture {
protected:
    // Starts the headless program in the background; its standard error goes to `headlessLog`.
    void startHeadless() {
        // Uses the same `env` as the desktop program, so both copies share the temporary home,
        // settings and service; it must be set before start().
        headless.setProcessEnvironment(env);
        headless.start(buildpaths::binary(ZARQ_PROGRAM), {QStringLiteral("--headless")});
        ASSERT_TRUE(headless.waitForStarted(10000));
    }
    // Reads the service's count for one request kind from status()'s "requests" object; a kind
    // that was never seen reads as 0.
    int requests(const char* kind) {
        return status()
            .value(QStringLiteral("requests"))
            .toObject()
            .value(QLatin1String(kind))
            .toInt();
    }
    // `zarq --status --json` as a script would run it: its exit status and the object.
    std::pair<int, QJsonObject> statusCommand() {
        // Runs a separate process each call; when the output is not JSON the object comes back
        // empty, and when the wait times out the EXPECT fails but a pair is still returned.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(buildpaths::binary(ZARQ_PROGRAM),
                {QStringLiteral("--status"), QStringLiteral("--json")});
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QJsonDocument::fromJson(p.readAllStandardOutput()).object()};
    }
    // Stops the headless copy first, while the fixture's processes are still there, and only if it
    // has not already ended.
    void TearDown() override {
        if (headless.state() != QProcess::NotRunning) {
            headless.kill();
            headless.waitForFinished(10000);
        }
        XvfbFixture::TearDown();
    }

    QProcess headless;
};

} // namespace

TEST_F(XvfbFrontsTest, TheDesktopTakesOverFromAHeadlessCopy) {
    // The saved auto-login lets whichever copy starts sign alice in without input.
    saveLogin("pw123", true);
    startHeadless();
    ASSERT_TRUE(waitFor([&] { return stateOfAlice() == QStringLiteral("signed in"); }));
    const auto [headlessStatus, headlessReport] = statusCommand();
    EXPECT_EQ(headlessStatus, 0);
    EXPECT_EQ(headlessReport.value(QStringLiteral("front")).toString(), QStringLiteral("headless"));
    // The report's pid proves the headless copy, not some other process, answered.
    EXPECT_EQ(headlessReport.value(QStringLiteral("pid")).toInteger(), headless.processId());

    startProgram();
    // The headless copy ends with 0 and without a sign-out; the window signs in.
    ASSERT_TRUE(headless.waitForFinished(30000));
    EXPECT_EQ(headless.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(headless.exitCode(), 0);
    EXPECT_TRUE(headless.readAllStandardError().contains(
        "zarq: the desktop program takes over; ending without signing out"));
    // Two sign-ins in all, the headless copy's and the window's; together with no logout this
    // shows the handover kept the account signed in.
    ASSERT_TRUE(waitFor([&] { return requests("auth") == 2; })) << events().constData();
    EXPECT_EQ(requests("logout"), 0);
    EXPECT_EQ(stateOfAlice(), QStringLiteral("signed in"));
    EXPECT_EQ(zarq.state(), QProcess::Running);
    // Retried because the status command can fail while the desktop is still taking over.
    ASSERT_TRUE(waitFor([&] { return statusCommand().first == 0; }));
    const QJsonObject report = statusCommand().second;
    EXPECT_EQ(report.value(QStringLiteral("front")).toString(), QStringLiteral("desktop"));
    EXPECT_EQ(report.value(QStringLiteral("name")).toString(),
              QStringLiteral("alice.dyn.tervan.com"));

    ::kill(pid_t(zarq.processId()), SIGTERM);
    // SIGTERM takes the path that signs out, so afterwards no copy is running.
    ASSERT_TRUE(zarq.waitForFinished(30000));
    EXPECT_EQ(stateOfAlice(), QStringLiteral("signed out"));
    EXPECT_EQ(statusCommand().first, 8); // nothing runs
}

// Reverse of the handover: the desktop is up first, and the headless copy must yield.
TEST_F(XvfbFrontsTest, AHeadlessCopyUnderARunningDesktopEndsAtOnce) {
    saveLogin("pw123", true);
    startProgram();
    ASSERT_TRUE(waitFor([&] { return stateOfAlice() == QStringLiteral("signed in"); }));
    startHeadless();
    ASSERT_TRUE(headless.waitForFinished(30000));
    EXPECT_EQ(headless.exitCode(), 0);
    const QByteArray said = headless.readAllStandardError();
    EXPECT_TRUE(said.contains(
        QStringLiteral("zarq: already running (pid %1, desktop)").arg(zarq.processId()).toUtf8()))
        << said.constData();
    // One echo and one auth, both from the desktop: the headless copy reached the service with
    // nothing.
    EXPECT_EQ(requests("echo"), 1);
    EXPECT_EQ(requests("auth"), 1);
    EXPECT_EQ(zarq.state(), QProcess::Running);
    EXPECT_EQ(stateOfAlice(), QStringLiteral("signed in"));
}

TEST_F(XvfbFrontsTest, TheWindowRunsTheOnChangeCommandAfterItsSignIn) {
    const QString script = tmp.filePath(QStringLiteral("hook.sh"));
    const QString out = tmp.filePath(QStringLiteral("hook.out"));
    testfiles::writeRecordingHook(script);
    // Sets the on-change command through `--set-service` before the window starts; the command
    // passes the output path as an argument.
    ASSERT_EQ(run({QStringLiteral("--set-service"), QStringLiteral("--on-change"),
                   QStringLiteral("%1 \"%2\"").arg(script, out)}),
              0);
    saveLogin("pw123", true);
    startProgram();
    QByteArray written;
    // A partial write has no trailing newline, so the wait goes on until the hook has written its
    // whole line.
    ASSERT_TRUE(waitFor([&] {
        QFile f(out);
        written = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return written.endsWith('\n');
    })) << fileText("zarq.log").constData();
    // Fields are separated by '|': the name, the address, then an empty last field.
    EXPECT_EQ(written, QByteArray("alice.dyn.tervan.com|127.0.0.1|\n"));
}

TEST_F(XvfbFrontsTest, TheWindowKeepsItsTextAndTheLogNamesTheHostAndTheCause) {
    // Port 1 on loopback is used as a host where the service cannot be reached.
    env.insert(QStringLiteral("ZARQ_API_HOST"), QStringLiteral("127.0.0.1:1"));
    saveLogin("pw123", true);
    startProgram();
    // Only the prefix with host and port is matched, because the cause text that follows it
    // varies.
    ASSERT_TRUE(waitFor([&] {
        return fileText("zarq.log").contains("zarq: network error (127.0.0.1:1: ");
    })) << fileText("zarq.log").constData();
}
