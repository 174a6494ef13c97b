// The control file's instructions, the finishing instructions, the remembered URL and date,
// and the report post, over the file-share transport (no network) with a recording user
// interface; the report goes to a server of the test on 127.0.0.1.

#include "BuildPaths.h"
#include "CoreTestHome.h"
#include "RecordingUserInterface.h"
#include "TestableAutoUpdate.h"
#include "support/WaitFor.h"

#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace zarq;

namespace {

// Each test gets its own throw-away home, with a host folder that plays the file share and a
// target folder for placed files. The control file is always host/update1.txt, which each test
// writes before calling RunUpdate.
class ActionsTest : public testing::Test {
protected:
    // ForceUpdate skips the update section's due check, so every run goes on to the instructions
    // and the file list unless a test turns it off. The recording interface collects every dialog
    // and desktop open in ui.asked instead of showing them.
    void SetUp() override {
        QDir().mkpath(host());
        QDir().mkpath(target());
        update.UpdateType = fileUpdate;
        update.ForceUpdate = true;
        update.UpdateUpdate = auuSilent;
        update.URL = host() + "/update1.txt";
        update.SetUserInterface(&ui);
        // The file entry() names by default, so a run with only entry() has one file to fetch and
        // place.
        put("x", "data");
    }
    QString host() const { return home.path("host"); }
    QString target() const { return home.path("target"); }
    // Overwrites any earlier file of that name, which lets a test change the control file between
    // runs. A failed open ends only this helper, not the calling test.
    void put(const QString& name, const QByteArray& bytes) {
        QFile file(host() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // One file entry, placed in the target folder.
    QByteArray entry(const QString& name = "x") {
        return "[files]\ncount=1\n[file1]\nurl=" + (host() + "/" + name).toUtf8() +
               "\ntargetdir=" + target().toUtf8() + "\n";
    }
    // Reads through a fresh store each time, so the value comes from what the run wrote. A missing
    // key or value gives "(none)", which keeps an absent value apart from an empty stored one.
    QString registryValue(const QString& key, const QString& name) {
        RegistryStore store;
        if (!store.OpenKey(key, false) || !store.ValueExists(name))
            return "(none)";
        return store.ReadString(name);
    }

    CoreTestHome home;
    TestableAutoUpdate update;
    RecordingUserInterface ui;
};

// The probe program notes its arguments, one block per start, in ZARQ_PROBE_OUT.
QList<QStringList> probeStarts(const QString& file) {
    // A missing file reads as no starts, which lets waitFor poll before the probe has written
    // anything. Other lines are ignored, and arguments after the last end line are dropped.
    QFile f(file);
    QList<QStringList> starts;
    if (!f.open(QIODevice::ReadOnly))
        return starts;
    QStringList args;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("arg="))
            args.append(QString::fromUtf8(line.mid(4)));
        else if (line == "end") {
            starts.append(args);
            args.clear();
        }
    }
    return starts;
}

} // namespace

// The runbefore line mixes a quoted program path, a quoted argument containing a space, and shell
// syntax. Had a shell taken part, the touch would create pwned and the redirect would create y.
TEST_F(ActionsTest, ProgramsStartWithTheirArgumentsAndNeverThroughAShell) {
    const QString out = home.path("probe.txt");
    // Set for the whole process so both probe starts inherit it; it is unset only once both starts
    // are seen.
    setenv("ZARQ_PROBE_OUT", out.toLocal8Bit().constData(), 1);
    const QString pwned = home.path("pwned");
    const QByteArray probe = buildpaths::binary(ZARQ_PROBE).toUtf8();
    put("update1.txt", "[action]\nrunbefore=\"" + probe + "\" \"one two\" $(touch " +
                           pwned.toUtf8() + ") ;x>" + home.path("y").toUtf8() +
                           "\nrunafter=" + probe + " after\n" + entry());
    update.RunUpdate(false);
    // Starts are asynchronous, so the test polls the probe file until both blocks are written.
    ASSERT_TRUE(waitFor([&] { return probeStarts(out).size() == 2; }));
    unsetenv("ZARQ_PROBE_OUT");
    QList<QStringList> starts = probeStarts(out);
    // The two starts may be noted in either order. Sorting puts {"after"} first, because "after"
    // sorts before "one two".
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts[0], QStringList({"after"}));
    // Quotes group "one two" into one argument and are removed. Unquoted text splits only at
    // spaces, so "$(touch", the pwned path with its closing parenthesis, and the ";x>" word reach
    // the program verbatim.
    EXPECT_EQ(starts[1], QStringList({"one two", "$(touch", pwned + ")", ";x>" + home.path("y")}));
    EXPECT_FALSE(QFile::exists(pwned));
    EXPECT_FALSE(QFile::exists(home.path("y")));
    // Neither program went through the desktop, so the interface recorded nothing.
    EXPECT_TRUE(ui.asked.isEmpty()) << ui.asked.join('\n').toStdString();
}

// Wherever the program was started, the current folder is nobody's program folder: a bare name
// is a program on PATH, a relative path lies in the application folder.
TEST_F(ActionsTest, ABareNameNeverRunsFromTheCurrentFolder) {
    const QString out = home.path("probe.txt");
    setenv("ZARQ_PROBE_OUT", out.toLocal8Bit().constData(), 1);
    const QString probe = buildpaths::binary(ZARQ_PROBE);
    const QString here = home.path("here");
    const QString app = home.path("app");
    // Two copies of the probe: one where a search of the current folder would find the bare name,
    // and one under the application folder for the relative path.
    for (const QString& file : {here + "/zarq-helper-tool", app + "/bin/zarq-app-tool"}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(QFile::copy(probe, file));
    }
    // Of the same relative name in the current folder, a file that cannot run: read from
    // there, the start would fail.
    ASSERT_TRUE(QDir().mkpath(here + "/bin"));
    // host() is home/host, so this relative name writes into home/here/bin, the current folder's
    // copy of the relative path.
    put("../here/bin/zarq-app-tool", "not a program");
    const QString previousFolder = QDir::currentPath();
    const QByteArray previousPath = qgetenv("PATH");
    ASSERT_TRUE(QDir::setCurrent(here));
    // An empty PATH entry and "." both conventionally name the current folder, so a lookup that
    // honoured them would start here/zarq-helper-tool.
    qputenv("PATH", ":.:/nonexistent");
    update.ApplicationFolder = app;
    put("update1.txt", "[action]\nrunbefore=zarq-helper-tool\n"
                       "runafter=bin/zarq-app-tool from-the-application-folder\n" +
                           entry());
    update.RunUpdate(false);
    // Restored right after the run so later tests see the original folder and PATH. The probe's
    // start may still be pending, hence the wait below.
    qputenv("PATH", previousPath);
    QDir::setCurrent(previousFolder);
    ASSERT_TRUE(waitFor([&] { return probeStarts(out).size() == 1; }));
    // The earlier start, had it happened, would have been noted by now.
    QThread::msleep(300);
    unsetenv("ZARQ_PROBE_OUT");
    // Only the runafter start is noted: runbefore's bare name found nothing on PATH, and the
    // relative name resolved against ApplicationFolder.
    EXPECT_EQ(probeStarts(out), (QList<QStringList>{{"from-the-application-folder"}}));
}

// htmldlg, runbefore, showURL and runafter each carry a page or a document here. Each one is
// therefore handed to the interface as an open, not started as a program.
TEST_F(ActionsTest, PagesAndDocumentsOpenWithTheDesktopWithoutProxyCredentials) {
    QFile document(home.path("notes.txt"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.close();
    // Proxy credentials are set so the expectation below can show they appear in no opened URL.
    update.ProxyUserID = "me";
    update.ProxyPassword = "secret";
    put("update1.txt", "[action]\nhtmldlg=http://127.0.0.1/dialog.html\n"
                       "runbefore=https://127.0.0.1/before.html\n"
                       "showURL=http://127.0.0.1/show.html\n"
                       "runafter=" +
                           home.path("notes.txt").toUtf8() + "\n" + entry());
    update.RunUpdate(false);
    EXPECT_EQ(ui.asked,
              QStringList(
                  {"open: http://127.0.0.1/dialog.html", "open: https://127.0.0.1/before.html",
                   "open: http://127.0.0.1/show.html", "open: file://" + home.path("notes.txt")}));
    // Besides being logged, 935 must come before 942, and 942 before 943.
    const QVector<int> numbers = update.numbers();
    EXPECT_TRUE(numbers.contains(935));
    EXPECT_LT(numbers.indexOf(935), numbers.indexOf(942));
    EXPECT_LT(numbers.indexOf(942), numbers.indexOf(943));
}

// appupdate with appname and appcomps asks for a restart once the component is fetched. The
// declined query must stop both the fetch and the restart.
TEST_F(ActionsTest, AQueryAnsweredNoFetchesNothingAndRestartsNothing) {
    put("update1.txt", "[application]\nappupdate=1\nappname=zarq\nappcomps=x\n"
                       "[action]\nmsg=first\\nsecond\nquery=Update now?\\nReally?\n" +
                           entry());
    // ui.answer decides what every query returns.
    ui.answer = false;
    update.RunUpdate(false);
    // A \n escape in the control file reaches the interface as a carriage return.
    EXPECT_EQ(ui.asked, QStringList({"message: first\rsecond", "query: Update now?\rReally?"}));
    EXPECT_FALSE(update.numbers().contains(943));
    EXPECT_FALSE(update.numbers().contains(948));
    EXPECT_FALSE(update.FAppUpdate);
    EXPECT_EQ(update.restarts, 0);
    EXPECT_EQ(QDir(target()).entryList(QDir::Files), QStringList());
    // The staging folder in the home's cache also stays empty, so nothing was downloaded before
    // the query.
    EXPECT_EQ(QDir(home.home() + "/.cache/tervan/tmp").entryList(QDir::Files), QStringList());

    // The same control file, now accepted: the component lands in staging and the run restarts
    // once.
    ui.answer = true;
    update.RunUpdate(false);
    EXPECT_TRUE(QFile::exists(home.home() + "/.cache/tervan/tmp/x")); // the component
    EXPECT_EQ(update.restarts, 1);
}

// update1.txt points to second.txt through updateURL, and second.txt lists y. Whether y gets
// placed therefore shows which control file a run read.
TEST_F(ActionsTest, TheNewURLIsRememberedOnlyUnderAConfiguredEntry) {
    put("second.txt", "[files]\ncount=1\n[file1]\nurl=" + (host() + "/y").toUtf8() +
                          "\ntargetdir=" + target().toUtf8() + "\n");
    put("y", "from the second control file");
    put("update1.txt", "[action]\nupdateURL=" + (host() + "/second.txt").toUtf8() + "\n" + entry());
    const QString key = "software\\tervan\\zarq\\update";

    // Without LastURLEntry: logged, nothing stored, the next run reads the same file.
    update.RunUpdate(false);
    EXPECT_TRUE(update.numbers().contains(941));
    // Without LastURLEntry the registry store's file is never created.
    EXPECT_FALSE(QFile::exists(RegistryStore::defaultFilePath()));
    // This run still reads update1.txt, so y does not appear.
    update.RunUpdate(false);
    EXPECT_FALSE(QFile::exists(target() + "/y"));

    // The stored value lands under the first string joined with the second, the key that
    // registryValue reads back below.
    update.LastURLEntry = {true, "software\\tervan\\zarq", "update", lurLOCALUSER};
    update.RunUpdate(false);
    // This run still read update1.txt; only the new URL was stored.
    EXPECT_EQ(registryValue(key, "LastURL"), host() + "/second.txt");
    // The stored URL now replaces URL, so second.txt is read and y is placed.
    update.RunUpdate(false);
    EXPECT_TRUE(QFile::exists(target() + "/y"));

    // Without Save the stored URL is neither used nor replaced.
    QFile::remove(target() + "/y");
    // With Save off the run goes back to update1.txt, so y is not placed again.
    update.LastURLEntry.Save = false;
    update.RunUpdate(false);
    EXPECT_FALSE(QFile::exists(target() + "/y"));
}

// With ForceUpdate off, the update section's date is compared with the remembered one.
TEST_F(ActionsTest, TheReleaseDateIsRememberedAndEndsTheNextRun) {
    update.ForceUpdate = false;
    put("update1.txt", "[update]\ndate=05/06/2026\ntime=12:30\n" + entry());
    update.LastURLEntry = {true, "software\\tervan\\zarq", "update", lurLOCALUSER};
    update.RunUpdate(false);
    EXPECT_TRUE(update.numbers().contains(929));
    EXPECT_TRUE(update.numbers().contains(943));
    const QString key = "software\\tervan\\zarq\\update";
    EXPECT_EQ(registryValue(key, "LastDate"), "05/06/2026");
    // A time given without seconds is stored with ":00" appended.
    EXPECT_EQ(registryValue(key, "LastTime"), "12:30:00");

    // Cleared so the checks below see only the second run's numbers.
    update.messages.clear();
    update.RunUpdate(false);
    EXPECT_TRUE(update.numbers().contains(930));
    // The date equals the stored one, so the run stops without the 943 it logged the first time.
    EXPECT_FALSE(update.numbers().contains(943));

    // A later release is due again.
    put("update1.txt", "[update]\ndate=06/06/2026\n" + entry());
    update.messages.clear();
    update.RunUpdate(false);
    EXPECT_TRUE(update.numbers().contains(943));
    // A newer date makes the run due again and replaces the stored date.
    EXPECT_EQ(registryValue(key, "LastDate"), "06/06/2026");
}

namespace {

// Takes one HTTP request and answers it with `reply`.
class PostServer {
public:
    // Binds an ephemeral port on 127.0.0.1. The server and its lambdas run on the test thread's
    // event loop, so RunUpdate has to process events for the request to arrive.
    explicit PostServer(QByteArray reply) : m_reply(std::move(reply)) {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                // Data may arrive in pieces, so it accumulates in request until the whole message
                // is there. request is shared by every connection.
                request += socket->readAll();
                const qsizetype head = request.indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                qsizetype length = 0;
                // The header name is matched without regard to case. mid(15) skips the 15
                // characters of "content-length:", and a missing header leaves length at 0.
                for (const QByteArray& line : request.left(head).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // Replies only once the body is complete. For a header ending at index h and the
                // body a=1&b=two, request must hold h + 4 + 9 bytes.
                if (request.size() < head + 4 + length)
                    return;
                // The same fixed reply answers every complete request, and closing the connection
                // ends the HTTP/1.0 body.
                socket->write(m_reply);
                socket->disconnectFromHost();
            });
        });
    }
    // Host and port in the form PostUpdateInfo takes as its server, without a scheme.
    QString server() const { return QString("127.0.0.1:%1").arg(m_server.serverPort()); }
    QByteArray request;

private:
    QTcpServer m_server;
    QByteArray m_reply;
};

} // namespace

TEST_F(ActionsTest, TheReportIsPostedAndItsReplyKept) {
    PostServer server("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthanks\n");
    put("update1.txt", entry());
    update.Agent = "Report Agent";
    // Server, script path, form data, a flag, and the result field that receives the reply's body.
    update.PostUpdateInfo = {server.server(), "/report.cgi", "a=1&b=two", true, {}};
    update.RunUpdate(false);
    EXPECT_TRUE(server.request.startsWith("POST /report.cgi HTTP/1.1\r\n"))
        << server.request.toStdString();
    EXPECT_TRUE(server.request.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(server.request.contains("\r\nUser-Agent: Report Agent\r\n"));
    EXPECT_TRUE(server.request.endsWith("\r\n\r\na=1&b=two"));
    EXPECT_EQ(update.PostUpdateInfo.PostResult, "thanks\n");
    EXPECT_TRUE(update.numbers().contains(948));

    // The host program may keep the post from happening, or stop at its result.
    server.request.clear();
    // OnBeforePost clearing allow suppresses the request, but 948 is still logged.
    update.OnBeforePost = [](TAutoUpdate*, bool& allow) { allow = false; };
    update.messages.clear();
    update.RunUpdate(false);
    EXPECT_TRUE(server.request.isEmpty());
    EXPECT_TRUE(update.numbers().contains(948));

    update.OnBeforePost = nullptr;
    // OnProcessPostResult clearing allow lets the request go out, but 948 is not logged.
    update.OnProcessPostResult = [](TAutoUpdate*, bool& allow) { allow = false; };
    update.messages.clear();
    update.RunUpdate(false);
    EXPECT_FALSE(server.request.isEmpty());
    EXPECT_FALSE(update.numbers().contains(948));
}

TEST_F(ActionsTest, AServerThatCannotBeReachedIsLoggedAndTheRunGoesOn) {
    // Listening and then closing yields a local port nothing listens on, so the connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    put("update1.txt", entry());
    update.PostUpdateInfo = {QString("127.0.0.1:%1").arg(port), "/report.cgi", "a=1", true, "old"};
    update.RunUpdate(false);
    const auto* failure = update.find(951);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text, "Cannot connect to server for post");
    EXPECT_EQ(failure->status, 16);
    EXPECT_EQ(failure->error, 5);
    // The failed post stops neither 948 nor the placement of x.
    EXPECT_TRUE(update.numbers().contains(948));
    EXPECT_TRUE(QFile::exists(target() + "/x"));
}

// The machine root gets a string LastURL with the {HOST} prefix and a backslash. The user root
// gets an integer under the same name.
TEST_F(ActionsTest, TheMachineRootKeepsItsOwnValuesAndAStoredURLIsExpanded) {
    put("second.txt", "[files]\ncount=1\n[file1]\nurl=" + (host() + "/y").toUtf8() +
                          "\ntargetdir=" + target().toUtf8() + "\n");
    put("y", "from the second control file");
    put("update1.txt", entry());
    // The host turns the stored {HOST} prefix into the real folder, and the run turns the
    // backslash into a slash.
    update.OnConvertPrefix = [this](TAutoUpdate*, QString& path) {
        path.replace("{HOST}", host());
    };
    {
        // Both stores are in a nested scope, so they are destroyed before the run opens the same
        // file.
        RegistryStore machine(RegistryStore::defaultFilePath(), "HKEY_LOCAL_MACHINE");
        ASSERT_TRUE(machine.OpenKey("software\\tervan\\zarq\\update", true));
        machine.WriteString("LastURL", "{HOST}\\second.txt");
        RegistryStore user;
        ASSERT_TRUE(user.OpenKey("software\\tervan\\zarq\\update", true));
        user.WriteInteger("LastURL", 7); // another type reads as no value
    }
    // Under the user root the integer reads as no value, so the run uses update1.txt and places x,
    // not y.
    update.LastURLEntry = {true, "software\\tervan\\zarq", "update", lurLOCALUSER};
    update.RunUpdate(false);
    EXPECT_FALSE(QFile::exists(target() + "/y"));
    EXPECT_TRUE(QFile::exists(target() + "/x"));

    // The machine root's expanded string points to second.txt, so y is placed.
    update.LastURLEntry.RegRoot = lurLOCALMACHINE;
    update.RunUpdate(false);
    EXPECT_TRUE(QFile::exists(target() + "/y"));
}
