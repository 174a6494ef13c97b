/*
 * Tests TSingleInstance both across processes and inside this one. Probe runs the probe program
 * with the test's temporary folder as its first argument and collects its stdout lines. The tests
 * match printed markers such as WINDOW, FIRST, SECOND ack=1, RAISED and TOKEN. The in-process
 * tests start a QLocalServer on a thread at the guard's server path to play a running copy that is
 * older or hung. Others check the derived lock and socket names, a request that arrives before any
 * receiver, and a start with an unusable folder.
 */
#include "session/TSingleInstance.h"
#include "BuildPaths.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zarq;

namespace {

// One copy of the probe program; reads its stdout line by line.
class Probe {
public:
    Probe(const QString& dir, QStringList args,
          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        // The environment is a parameter so a test can set or drop activation variables for a
        // second start.
        process.setProcessEnvironment(env);
        process.setProgram(buildpaths::binary(SHELL_PROBE));
        process.setArguments(QStringList{dir} + args);
        // The probe's stderr goes straight to the test's stderr, so only stdout is parsed for
        // markers.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~Probe() {
        // A probe still running when the object goes is killed and reaped, so no copy outlives its
        // test and holds the lock.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    // Waits (generously) until the probe has printed a line starting with `prefix`.
    QString waitFor(const QString& prefix) {
        (void)QTest::qWaitFor(
            [&] {
                // readLines takes only complete lines; a partial one stays buffered in the
                // process.
                readLines();
                for (const QString& l : lines)
                    if (l.startsWith(prefix))
                        return true;
                // Waiting also stops once the probe has exited with nothing left to read, so a
                // dead probe does not cost the full 30 seconds. The qWaitFor result is ignored
                // because the search below decides the outcome.
                return process.state() == QProcess::NotRunning && !process.bytesAvailable();
            },
            30000);
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                return l;
        // An empty string means no such line, which fails the EXPECT_EQ checks against the
        // expected marker.
        return {};
    }
    int exitCode() {
        if (process.state() != QProcess::NotRunning) {
            EXPECT_TRUE(process.waitForFinished(30000));
        }
        readLines();
        // A crashed or killed probe reports -1, so it cannot pass for a clean exit code such as 0.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    bool printed(const QString& prefix) {
        readLines();
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                return true;
        return false;
    }

    QProcess process;
    QStringList lines;

private:
    void readLines() {
        while (process.canReadLine())
            lines << QString::fromUtf8(process.readLine()).trimmed();
    }
};

class SingleInstance : public testing::Test {
protected:
    // Every probe in a test shares this fresh folder as its runtime folder, which is how they find
    // each other.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::unique_ptr<Probe> start(QStringList args) {
        return std::make_unique<Probe>(dir.path(), args);
    }
    // A second start must end without a window and bring `first` forward.
    void secondStartRaises(Probe& first) {
        auto second = start({"run"});
        // The second probe exits with 3, and SECOND ack=1 shows the running copy acknowledged it.
        EXPECT_EQ(second->exitCode(), 3);
        EXPECT_TRUE(second->printed("SECOND ack=1"));
        EXPECT_FALSE(second->printed("WINDOW"));
        // Whatever state the first was started in, after the request it reports visible and not
        // minimized, and it then exits with 0.
        EXPECT_EQ(first.waitFor("RAISED"), "RAISED visible=1 minimized=0");
        EXPECT_EQ(first.exitCode(), 0);
    }
    QTemporaryDir dir;
};

TEST_F(SingleInstance, ASecondStartRaisesTheFirstWhateverItsState) {
    for (const char* state : {"--shown", "--minimized", "--hidden"}) {
        SCOPED_TRACE(state);
        auto first = start({"run", state});
        ASSERT_EQ(first->waitFor("WINDOW"), "WINDOW");
        secondStartRaises(*first);
        // The first copy has ended: the next start runs normally.
        TSingleInstance names(QStringLiteral("TERVAN 蓝杉果动态域名客户端"));
        names.setRuntimeDir(dir.path());
        EXPECT_FALSE(QFile::exists(names.lockFilePath()));
        EXPECT_FALSE(QFile::exists(names.serverPath()));
    }
    // A fresh start in the same folder afterwards becomes the first copy.
    auto again = start({"run", "--hidden"});
    EXPECT_EQ(again->waitFor("FIRST"), "FIRST");
}

TEST_F(SingleInstance, ALockLeftByACrashedCopyDoesNotBlock) {
    // The crash probe prints FIRST and exits with 9 while leaving its lock file behind, as the
    // check below confirms.
    auto crashed = start({"crash"});
    EXPECT_EQ(crashed->waitFor("FIRST"), "FIRST");
    EXPECT_EQ(crashed->exitCode(), 9);
    TSingleInstance names(QStringLiteral("TERVAN 蓝杉果动态域名客户端"));
    names.setRuntimeDir(dir.path());
    ASSERT_TRUE(QFile::exists(names.lockFilePath()));

    // Despite the leftover lock, the next start becomes first, and a later start can then raise
    // it.
    auto next = start({"run", "--minimized"});
    ASSERT_EQ(next->waitFor("WINDOW"), "WINDOW");
    secondStartRaises(*next);
}

// A copy that holds the lock but has no status to give yet (its start still shows an error
// box, its window is not made) is running, not gone: `zarq --status` says "starting", 9.
TEST_F(SingleInstance, StatusCallsACopyWithoutAReportYetStarting) {
    auto first = start({"run", "--hidden"});
    ASSERT_EQ(first->waitFor("WINDOW"), "WINDOW");
    QProcess status;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ZARQ_RUNTIME_DIR points the real program's --status query at the probe's folder.
    env.insert(QStringLiteral("ZARQ_RUNTIME_DIR"), dir.path());
    status.setProcessEnvironment(env);
    status.start(buildpaths::binary(ZARQ_PROGRAM), {QStringLiteral("--status")});
    ASSERT_TRUE(status.waitForFinished(30000));
    EXPECT_EQ(status.exitCode(), 9) << status.readAllStandardError().constData();
    const QByteArray out = status.readAllStandardOutput();
    // The report names the first probe's pid and the state "starting".
    EXPECT_TRUE(out.startsWith("front: desktop (pid " +
                               QByteArray::number(first->process.processId()) +
                               ")\nstate: starting\n"))
        << out.constData();
}

TEST_F(SingleInstance, OnlyTheShortRequestIsAnswered) {
    auto first = start({"run", "--hidden"});
    ASSERT_EQ(first->waitFor("WINDOW"), "WINDOW");
    TSingleInstance names(QStringLiteral("TERVAN 蓝杉果动态域名客户端"));
    names.setRuntimeDir(dir.path());

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The refused inputs are an unknown line, 4096 bytes without a newline, extra words after the
    // request, and a 300-character token.
    const Case refused[] = {{"unknown line", "HELLO\n"},
                            {"overlong", QByteArray(4096, 'Z')},
                            {"request with a tail that is no token", "ZARQ-SHOW 1 and more\n"},
                            {"token too long", "ZARQ-SHOW 1 " + QByteArray(300, 't') + '\n'}};
    for (const Case& c : refused) {
        QLocalSocket s;
        s.connectToServer(names.serverPath());
        ASSERT_TRUE(s.waitForConnected(10000)) << c.name;
        s.write(c.bytes);
        // The server may already have dropped the connection before the write completes, so either
        // outcome is accepted.
        ASSERT_TRUE(s.waitForBytesWritten(10000) || s.state() != QLocalSocket::ConnectedState);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }, 10000))
            << c.name;
        // A refused request gets no reply bytes, only a disconnect.
        EXPECT_EQ(s.readAll(), QByteArray()) << c.name;
    }
    // None of the refused requests raised the window.
    EXPECT_FALSE(first->printed("RAISED"));

    QLocalSocket s;
    s.connectToServer(names.serverPath());
    ASSERT_TRUE(s.waitForConnected(10000));
    s.write("ZARQ-SHOW 1\n");
    // Three bytes is the length of "OK\n".
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.bytesAvailable() >= 3; }, 10000));
    EXPECT_EQ(s.readAll(), "OK\n");
    EXPECT_EQ(first->waitFor("RAISED"), "RAISED visible=1 minimized=0");
}

// The token a launcher gave the second start reaches the running copy, which raises its window
// with it; a value that is no token is left out and the request still goes through.
TEST_F(SingleInstance, TheActivationTokenOfASecondStartReachesTheRunningCopy) {
    struct Case {
        const char* xdgActivationToken;
        const char* desktopStartupId;
        const char* expected; // nullptr: no token arrives
    };
    // The cases are a Wayland token alone, a startup id alone, both (the XDG_ACTIVATION_TOKEN
    // value wins), a value with blanks (rejected), and both empty (no token).
    const Case cases[] = {
        {"wl-7c1d:token_42", nullptr, "TOKEN wl-7c1d:token_42"},
        {nullptr, "kde-launch/zarq/1234-0-host_TIME5678",
         "TOKEN kde-launch/zarq/1234-0-host_TIME5678"},
        {"wayland-first", "x11-second", "TOKEN wayland-first"},
        {"a token with blanks", nullptr, nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "no token");
        auto first = start({"run", "--hidden"});
        ASSERT_EQ(first->waitFor("WINDOW"), "WINDOW");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Inherited values are removed first so only the case's own variables reach the second
        // probe.
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        if (c.xdgActivationToken)
            env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), c.xdgActivationToken);
        if (c.desktopStartupId)
            env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), c.desktopStartupId);
        Probe second(dir.path(), {"run"}, env);
        EXPECT_EQ(second.exitCode(), 3);
        EXPECT_TRUE(second.printed("SECOND ack=1"));
        EXPECT_EQ(first->waitFor("RAISED"), "RAISED visible=1 minimized=0");
        EXPECT_EQ(first->exitCode(), 0);
        // TOKEN is printed exactly when a token is expected, and its text must then match.
        EXPECT_EQ(first->printed("TOKEN"), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(first->waitFor("TOKEN"), QString::fromLatin1(c.expected));
        }
    }
}

// A running copy from before activation tokens drops the longer line without an answer; the
// request is then made again without the token.
TEST(SingleInstanceInProcess, ACopyThatKnowsNoTokensIsAskedWithoutOne) {
    QTemporaryDir dir;
    TSingleInstance guard(QStringLiteral("older copy"));
    guard.setRuntimeDir(dir.path());
    guard.setActivationToken("wl-token");
    QStringList requests;
    // The thread plays an older copy. It serves at most two connections, answers OK only to the
    // exact token-free line, and aborts any other line without a reply.
    std::thread olderCopy([&, path = guard.serverPath()] {
        QLocalServer server;
        if (!server.listen(path))
            return;
        for (int i = 0; i < 2 && server.waitForNewConnection(10000); ++i) {
            QLocalSocket* client = server.nextPendingConnection();
            QByteArray line;
            // Reads until a newline arrives or the client is idle for 10 seconds.
            while (!line.contains('\n') && client->waitForReadyRead(10000))
                line += client->readAll();
            requests << QString::fromLatin1(line);
            if (line == "ZARQ-SHOW 1\n") {
                client->write("OK\n");
                client->waitForBytesWritten(10000);
            }
            client->abort();
            delete client;
        }
    });
    // Wait for the server's socket before asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(guard.serverPath()); }, 10000));
    // askShow succeeds because the retry without the token got OK.
    EXPECT_TRUE(guard.askShow());
    olderCopy.join();
    // The first request carries the token; the second repeats it without one.
    EXPECT_EQ(requests, (QStringList{"ZARQ-SHOW 1 wl-token\n", "ZARQ-SHOW 1\n"}));
}

// A copy that takes the request and never answers is not asked a second time without the
// token: the time limit is spent.
TEST(SingleInstanceInProcess, ACopyThatDoesNotAnswerIsAskedOnce) {
    QTemporaryDir dir;
    TSingleInstance guard(QStringLiteral("hung copy"));
    guard.setRuntimeDir(dir.path());
    guard.setActivationToken("wl-token");
    // A 300 ms acknowledgement limit keeps the unanswered wait short.
    guard.setAckTimeout(300);
    int connections = 0;
    std::thread hungCopy([&, path = guard.serverPath()] {
        QLocalServer server;
        if (!server.listen(path))
            return;
        std::vector<std::unique_ptr<QLocalSocket>> held; // open, never answered
        // The thread accepts connections until none arrives for 1.5 seconds, and each one stays
        // open and unanswered.
        while (server.waitForNewConnection(1500)) {
            held.emplace_back(server.nextPendingConnection());
            ++connections;
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(guard.serverPath()); }, 10000));
    // No OK arrives within the limit, so askShow fails, and the single connection shows there was
    // no retry.
    EXPECT_FALSE(guard.askShow());
    hungCopy.join();
    EXPECT_EQ(connections, 1);
}

TEST(SingleInstanceNames, ArePerUserAndFollowTheTitle) {
    // The derived name starts with "zarq-", ends with "-" and the user id, and differs for another
    // title.
    const QString a = TSingleInstance::derivedName(QStringLiteral("TERVAN 蓝杉果动态域名客户端"));
    EXPECT_TRUE(a.startsWith("zarq-"));
    EXPECT_TRUE(a.endsWith(QStringLiteral("-%1").arg(::getuid())));
    EXPECT_NE(a, TSingleInstance::derivedName(QStringLiteral("another title")));
    QTemporaryDir dir;
    TSingleInstance guard(QStringLiteral("t"));
    guard.setRuntimeDir(dir.path());
    // The lock file is the runtime folder, then the derived name plus ".lock".
    EXPECT_EQ(guard.lockFilePath(), dir.path() + "/" + TSingleInstance::derivedName("t") + ".lock");
}

TEST(SingleInstanceInProcess, ARequestBeforeAnyReceiverIsKept) {
    QTemporaryDir dir;
    TSingleInstance guard(QStringLiteral("kept request"));
    guard.setRuntimeDir(dir.path());
    ASSERT_TRUE(guard.isFirst());
    // The answer is decided once, and later calls return the same result.
    EXPECT_TRUE(guard.isFirst()); // decided once

    QLocalSocket s;
    s.connectToServer(guard.serverPath());
    ASSERT_TRUE(s.waitForConnected(10000));
    s.write("ZARQ-SHOW 1\n");
    // The OK comes back although nothing is connected to showRequested yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.bytesAvailable() >= 3; }, 10000));

    int shown = 0;
    QObject::connect(&guard, &TSingleInstance::showRequested, [&] { ++shown; });
    // The kept request is delivered as showRequested once a receiver is connected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 10000));
}

TEST(SingleInstanceInProcess, AnUnusableFolderDoesNotRefuseTheStart) {
    QTemporaryDir dir;
    // A plain file named "file" makes "file/run" impossible to create as a folder; the start is
    // still allowed, with a short 200 ms acknowledgement limit.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    TSingleInstance guard(QStringLiteral("no folder"));
    guard.setRuntimeDir(dir.filePath("file/run"));
    guard.setAckTimeout(200);
    EXPECT_TRUE(guard.isFirst());
}

} // namespace
