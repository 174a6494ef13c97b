/*
 * Runs the built zarq binary as a child process against a loopback server that gives one fixed
 * HTTP reply, then checks the exit status, the stderr lines and the message numbers in brackets.
 * OneReplyHost records the first line of each request it gets. runZarq points the child's home and
 * cache folders into a CoreTestHome, sets a fallback update URL in the environment and turns
 * stderr into lines and numbers. Parameterised cases compare the number sequence of a 404 reply
 * and of an empty control file, with and without --verbose. Separate tests check the verbose start
 * lines, option dependencies and where the URL comes from.
 */
#include "BuildPaths.h"
#include "CoreTestHome.h"
#include "support/WaitFor.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

const QString kZarq = buildpaths::binary("src/app/zarq");

// A loopback host that answers every request with one fixed reply and keeps the request lines.
class OneReplyHost {
public:
    // Port 0 lets the system pick a free port; url() reads back the one chosen.
    explicit OneReplyHost(QByteArray reply) : FReply(std::move(reply)) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            // Each connection gets its own heap buffer, because a request may arrive over several
            // readyRead signals. The disconnected handler frees it.
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Waits for the blank line that ends the headers; a GET carries no body to read.
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // Keeps only the request line, e.g. "GET /update1.txt HTTP/1.1".
                requests.append(buffer->left(buffer->indexOf("\r\n")));
                buffer->clear();
                socket->write(FReply);
                // Every connection gets the same reply and is then closed, so each connection
                // yields one request.
                socket->disconnectFromHost();
            });
            // Using socket as the context object disconnects these lambdas once the socket is
            // deleted.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
        });
    }
    QString url() const {
        // The path is fixed because the server replies the same way whatever is asked; the tests
        // compare it against the recorded request line.
        return QStringLiteral("http://127.0.0.1:%1/update1.txt").arg(server.serverPort());
    }
    QTcpServer server;
    QList<QByteArray> requests;

private:
    QByteArray FReply;
};

struct Outcome {
    int exitCode = -1;
    QStringList lines;
    // Runs parallel to lines: each line gets its bracketed code, or -1 if it has none, so both
    // lists stay the same length.
    QList<int> numbers;
};

Outcome runZarq(const CoreTestHome& home, const QStringList& args) {
    QProcess zarq;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME and the XDG folders point into the temporary home, so the cache folder checked after
    // the run is inside it.
    env.insert("HOME", home.home());
    env.insert("XDG_CACHE_HOME", home.home() + "/.cache");
    env.insert("XDG_CONFIG_HOME", home.home() + "/.config");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Used only when no --update-url is given, as TheEnvironmentNamesTheUrlUnlessTheOptionDoes
    // checks.
    env.insert("ZARQ_UPDATE_URL", "http://127.0.0.1:9/never-used.txt");
    zarq.setProcessEnvironment(env);
    zarq.start(kZarq, args);
    EXPECT_TRUE(zarq.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return zarq.state() == QProcess::NotRunning; }));
    Outcome outcome;
    outcome.exitCode = zarq.exitCode();
    const QRegularExpression number(R"(^zarq: update \[(\d+)\] )");
    // Splitting on '\n' leaves an empty last piece after the final newline; the isEmpty check
    // drops it.
    for (const QString& line : QString::fromLocal8Bit(zarq.readAllStandardError()).split('\n')) {
        // These runs opt in to unsigned updates; the warning that says so is checked with the
        // signed runs, the message sequence here.
        if (line.isEmpty() || line.startsWith("zarq: warning: this update is not authenticated"))
            continue;
        outcome.lines.append(line);
        const auto match = number.match(line);
        outcome.numbers.append(match.hasMatch() ? match.captured(1).toInt() : -1);
    }
    return outcome;
}

} // namespace

// What a run prints, by default and with --verbose: the same exit status either way, since
// every message counts for it, printed or not.
struct OutputCase {
    const char* name;
    QByteArray reply;
    bool verbose;
    int exitCode;
    // The expected bracketed codes, in printed order, with nothing else in between.
    QList<int> numbers;
};

class UpdateCommandOutput : public testing::TestWithParam<OutputCase> {};

const QByteArray kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
const QByteArray kNothingDue =
    "HTTP/1.1 200 OK\r\nContent-Length: 18\r\n\r\n[files]\r\ncount=0\r\n";

TEST_P(UpdateCommandOutput, PrintsItsMessagesAndEndsWithItsStatus) {
    const OutputCase c = GetParam();
    CoreTestHome home;
    OneReplyHost host(c.reply);
    // The option names the URL and takes precedence over ZARQ_UPDATE_URL.
    QStringList args{"--update", "--update-url", host.url()};
    if (c.verbose)
        args.append("--verbose");
    const Outcome out = runZarq(home, args);
    EXPECT_EQ(out.exitCode, c.exitCode) << out.lines.join('\n').toStdString();
    EXPECT_EQ(out.numbers, c.numbers) << out.lines.join('\n').toStdString();
    // Whatever is printed is in the one form, with the message's own codes.
    EXPECT_TRUE(
        out.lines.contains("zarq: update [915] Download : " + host.url() + " (Status:3) (Error:0)"))
        << out.lines.join('\n').toStdString();
    // Only the 404 reply adds the HTTP status line, with 404 in both the text and the Error field.
    if (c.reply == kNotFound) {
        EXPECT_TRUE(
            out.lines.contains("zarq: update [916] Http status : 404 (Status:6) (Error:404)"));
    }
    // Each case makes exactly one request, whatever the reply.
    EXPECT_EQ(host.requests, QList<QByteArray>{"GET /update1.txt HTTP/1.1"});
    // The control file is gone from the private folder afterwards.
    EXPECT_TRUE(QDir(home.home() + "/.cache/tervan/tmp").entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UpdateCommandOutput,
    testing::Values(
        // By default: no start banner or environment report (966 to 970), the connection
        // closed once.
        OutputCase{"MissingControlFile", kNotFound, false, 1, {963, 918, 921, 915, 916, 925, 949}},
        OutputCase{"NothingDue", kNothingDue, false, 0, {963, 918, 921, 915, 926, 949}},
        // --verbose: every message, in the order logged.
        OutputCase{"MissingControlFileVerbose",
                   kNotFound,
                   true,
                   1,
                   {968, 966, 967, 969, 970, 963, 918, 921, 915, 916, 925, 949, 949}},
        OutputCase{"NothingDueVerbose",
                   kNothingDue,
                   true,
                   0,
                   {968, 966, 967, 969, 970, 963, 918, 921, 915, 926, 949, 949}}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST(UpdateCommand, VerboseShowsTheStartAndEnvironmentLinesAsLogged) {
    CoreTestHome home;
    OneReplyHost host(kNothingDue);
    const Outcome out = runZarq(home, {"--update", "--verbose", "--update-url", host.url()});
    // Asserted first, so the indexed reads below stay inside the list.
    ASSERT_GE(out.lines.size(), 5) << out.lines.join('\n').toStdString();
    EXPECT_EQ(out.lines[0], "zarq: update [968] Start update : Non threaded update "
                            "--------------------------- (Status:0) (Error:0)");
    EXPECT_EQ(out.lines[2], "zarq: update [967] IE version : (not found) (Status:0) (Error:0)");
    // With --verbose the connection-closed message appears twice, as the last two lines.
    EXPECT_EQ(out.lines.mid(out.lines.size() - 2),
              QStringList(2, "zarq: update [949] Closed Internet connection (Status:3) (Error:0)"));
}

TEST(UpdateCommand, VerboseBelongsToUpdate) {
    CoreTestHome home;
    // Both without any mode and with --headless, --verbose is rejected with status 2 before any
    // update message is printed.
    for (const QStringList& args :
         {QStringList{"--verbose"}, QStringList{"--headless", "--verbose"}}) {
        const Outcome out = runZarq(home, args);
        EXPECT_EQ(out.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(
            out.lines.contains("zarq: --verbose shows every message of --update and needs it"))
            << out.lines.join('\n').toStdString();
        EXPECT_FALSE(out.lines.join('\n').contains("zarq: update ["));
    }
}

TEST(UpdateCommand, TheEnvironmentNamesTheUrlUnlessTheOptionDoes) {
    CoreTestHome home;
    // With no option, the run uses the environment URL, and it appears in the Download line.
    const Outcome out = runZarq(home, {"--update"});
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_TRUE(out.lines.contains(
        "zarq: update [915] Download : http://127.0.0.1:9/never-used.txt (Status:3) (Error:0)"))
        << out.lines.join('\n').toStdString();
    // An empty --update-url is a usage error (2) rather than a fall back to the environment.
    EXPECT_EQ(runZarq(home, {"--update", "--update-url", ""}).exitCode, 2);
}
