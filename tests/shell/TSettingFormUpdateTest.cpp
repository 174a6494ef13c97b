/*
 * Tests that creating a TSettingForm starts the threaded update run of its AutoUpdate1, and that
 * no run starts when self-update is compiled out or no update URL is given. CacheHome points HOME
 * and XDG_CACHE_HOME at folders under the fixture's temporary folder for as long as it lives.
 * MissingControlFileHost answers every HTTP request on a loopback port with 404 and keeps the raw
 * request bytes. create builds the form against that host's URL. The threaded test then waits for
 * the run to end and checks the request line, the User-Agent header and the status texts reported.
 */
#include "AutostartFixture.h"
#include "BuildPaths.h"
#include "shell/TSettingForm.h"
#include "shell/TSkinMessage.h"
#include "support/WaitFor.h"
#include "update/run/TAutoUpdate.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

using namespace zarq;

namespace {

// Points the private staging folder and the documents folder into the test's folder.
class CacheHome {
public:
    explicit CacheHome(const QString& root) {
        // Each variable's old value and whether it was set are saved before it is overwritten, so
        // the destructor can put back exactly what was there; the new value is a folder named
        // after the variable, e.g. root + "/HOME".
        for (const char* name : {"HOME", "XDG_CACHE_HOME"}) {
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, QFile::encodeName(root + "/" + name));
        }
    }
    ~CacheHome() {
        for (const auto& s : saved) {
            // A variable that was unset before is unset again rather than restored as an empty
            // value.
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> saved;
};

// A loopback update host without a control file: every request is answered 404.
class MissingControlFileHost {
public:
    MissingControlFileHost() {
        // Port 0 lets the system choose a free port; url() reads the chosen one back through
        // serverPort().
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // request accumulates over every readyRead and every connection, and the 404 goes
                // out only once the blank line that ends the headers has arrived.
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
            // Each socket is deleted once the peer side has closed, so connections do not pile up
            // across the helper loop.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/update1.txt").arg(server.serverPort());
    }
    QTcpServer server;
    QByteArray request;
};

class TSettingFormUpdateTest : public AutostartFixture {
protected:
    void SetUp() override {
        AutostartFixture::SetUp();
        // Clearing the hook and queueing no answers keeps boxes and answers from an earlier test
        // out of this one; TearDown resets it again.
        TSkinMessage::resetTestHook();
        TSkinMessage::queueAnswers({});
    }
    void TearDown() override { TSkinMessage::resetTestHook(); }
    std::unique_ptr<TSettingForm> create(const QString& updateUrl,
                                         const QString& transferHelper = QString()) {
        return std::make_unique<TSettingForm>(
            nullptr, SettingFormEnvironment{tmp.filePath("config/tervan/zarq.reg"), dirs, program,
                                            updateUrl, transferHelper});
    }
};

} // namespace

#if ZARQ_SELF_UPDATE
TEST_F(TSettingFormUpdateTest, CreationStartsTheThreadedUpdateRunOfAutoUpdate1) {
    // In this process, and as the window program runs it: each transfer in a helper process.
    for (const QString& helper : {QString(), buildpaths::binary(ZARQ_PROGRAM)}) {
        // The trace names the helper, and it is empty for the in-process pass.
        SCOPED_TRACE(helper.toStdString());
        CacheHome home(tmp.path());
        MissingControlFileHost host;
        auto form = create(host.url(), helper);
        ASSERT_NE(form->AutoUpdate1, nullptr);
        // Under way, but nothing of it ran inside the creation: it waits for the event loop.
        EXPECT_TRUE(form->AutoUpdate1->Threaded());
        QStringList texts;
        // Every status text is collected. Setting the handler after creation still catches the
        // first text, because the run has not yet executed.
        form->AutoUpdate1->OnStatus = [&](TAutoUpdate*, const QString& text, int, int) {
            texts.append(text);
        };
        // Threaded() turning false marks the end of the run; until then the host may not have
        // received the request.
        ASSERT_TRUE(waitFor([&] { return !form->AutoUpdate1->Threaded(); }));
        EXPECT_TRUE(host.request.startsWith("GET /update1.txt HTTP/1."))
            << host.request.constData();
        EXPECT_TRUE(host.request.contains("\r\nUser-Agent: TErvan ZArq Client 1.0\r\n"))
            << host.request.constData();
        EXPECT_TRUE(texts.contains("Start update : Threaded update ---------------------------"));
        EXPECT_TRUE(texts.contains("Http status : 404"));
        EXPECT_TRUE(texts.contains("Update control file not found"));
        // Guards texts.last() against an empty list.
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.last(), QString("Threaded update execution done"));
        EXPECT_TRUE(TSkinMessage::shownBoxes().isEmpty()); // failures are never shown
    }
}
#else
TEST_F(TSettingFormUpdateTest, BuiltWithoutSelfUpdateCreationStartsNoRun) {
    CacheHome home(tmp.path());
    MissingControlFileHost host;
    auto form = create(host.url());
    EXPECT_FALSE(form->AutoUpdate1->Threaded());
    // Gives a start queued for the event loop a chance to run; an empty request then shows no
    // connection was made.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.request.isEmpty());
}
#endif

TEST_F(TSettingFormUpdateTest, WithoutAnUpdateUrlNoRunStarts) {
    CacheHome home(tmp.path());
    auto form = create(QString());
    // An update check counts as requested even with an empty URL, yet no threaded run begins.
    EXPECT_TRUE(form->updateCheckRequested());
    EXPECT_FALSE(form->AutoUpdate1->Threaded());
}
