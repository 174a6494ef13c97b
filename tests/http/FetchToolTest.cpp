// End to end: the built zarq-fetch against a scripted loopback server.
#include "BuildPaths.h"
#include "HttpClientSupport.h"
#include "ScriptedServer.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// exitCode stays -1 unless the tool exited normally, so a crash or kill never passes for exit
// status 0, 1 or 2.
struct FetchRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool while this thread's event loop keeps serving the scripted server.
FetchRun runFetch(const QStringList& args) {
    QProcess p;
    // The scripted server answers on this thread, so a blocking wait would stall it. Instead a
    // local loop runs until the tool finishes, fails to start, or the 60-second guard fires.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, [&loop] { loop.quit(); });
    QObject::connect(&p, &QProcess::errorOccurred, &loop, [&loop] { loop.quit(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    guard.start(60000);
    p.start(buildpaths::binary("src/fetch/zarq-fetch"), args);
    loop.exec();
    // Only when the guard fired is the tool still running; it is killed and reaped so its output
    // can still be read.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

TEST(httpFetchTool, WritesTheBodyAndSendsTheProgramsRequest) {
    // Reads one request, then sends a 6-byte body, matching its Content-Length of 6.
    ScriptedServer server(
        {{ServerStep::read(),
          ServerStep::send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n1.2.3\n")}});
    const FetchRun r = runFetch({"--no-cache", QString::fromLatin1(server.url("/ip?x=1"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, "1.2.3\n");
    EXPECT_TRUE(r.err.isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0],
              "GET /ip?x=1 HTTP/1.0\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "User-Agent: Mozilla/4.0 (compatible; Tervan ZARQ Client 1.0)\r\n"
              "Host: 127.0.0.1:" +
                  QByteArray::number(server.port()) +
                  "\r\n"
                  "Pragma: no-cache\r\n\r\n");
}

TEST(httpFetchTool, AgentOptionAndNoPragmaByDefault) {
    // No Content-Length here, so the body is whatever arrives before the server closes: "x".
    ScriptedServer server(
        {{ServerStep::read(), ServerStep::send("HTTP/1.0 200 OK\r\n\r\nx"), ServerStep::close()}});
    const FetchRun r = runFetch({"--agent", "probe/2", QString::fromLatin1(server.url("/"))});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "x");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].contains("\r\nUser-Agent: probe/2\r\n"));
    EXPECT_FALSE(server.requests()[0].contains("Pragma"));
}

// args receives the running server so it can build a URL with that server's port; script is what
// the server does with the connection.
struct FetchFailure {
    const char* name;
    std::function<QStringList(ScriptedServer&)> args;
    ServerScript script;
    QByteArray stderrLine;
};

const FetchFailure kFetchFailures[] = {
    {"NotFound",
     [](ScriptedServer& s) { return QStringList{QString::fromLatin1(s.url("/missing"))}; },
     {ServerStep::read(), ServerStep::send("HTTP/1.0 404 Not Found\r\nContent-Length: 1\r\n\r\nx")},
     "error 404: Not Found\n"},
    {"Refused",
     [](ScriptedServer&) {
         // The expected text is "Connection refused", so nothing answers on this port.
         return QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(RefusedPort())};
     },
     {},
     "error 404: Connection refused (Error #10061)\n"},
    {"Timeout",
     [](ScriptedServer& s) {
         // The server reads the request but never replies, so the one-second timeout ends the
         // transfer.
         return QStringList{"--timeout", "1", QString::fromLatin1(s.url("/"))};
     },
     {ServerStep::read()},
     "error 404: Request aborted on timeout\n"},
    {"Https",
     [](ScriptedServer&) { return QStringList{QStringLiteral("https://127.0.0.1:1/")}; },
     {},
     "error 501: Protocol \"https\" not implemented\n"},
};

class httpFetchFailures : public testing::TestWithParam<FetchFailure> {};

// Each failure must exit 1 with exactly its one error line on standard error and nothing on
// standard output. Every case but the https one reports under 404.
TEST_P(httpFetchFailures, WriteTheErrorLineAndExit1) {
    ScriptedServer server(QList<ServerScript>{GetParam().script});
    const FetchRun r = runFetch(GetParam().args(server));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, GetParam().stderrLine);
    EXPECT_TRUE(r.out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(http, httpFetchFailures, testing::ValuesIn(kFetchFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Exit 2 covers a missing URL, an unknown option, and a timeout that is not a number.
TEST(httpFetchTool, BadArgumentsExit2) {
    EXPECT_EQ(runFetch({}).exitCode, 2);
    EXPECT_EQ(runFetch({"--bogus", "http://127.0.0.1:1/"}).exitCode, 2);
    EXPECT_EQ(runFetch({"--timeout", "x", "http://127.0.0.1:1/"}).exitCode, 2);
}

} // namespace
