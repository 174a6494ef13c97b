/*
 * Builds a private environment for running the built desktop program as a child process. It makes
 * a temporary home, config and runtime tree and starts the reference service on a port the service
 * picks. It then starts either an Xvfb display or a headless Weston compositor, and a tray host
 * when one is wanted. SetUp leaves in env the environment every later child gets, with the service
 * as echo, API and update host and the started display as the only one. Helpers start the program
 * in the background or run it to completion, query the service's JSON status, and read the log
 * files under tmp; TearDown stops the children, the program first.
 */
#include "XvfbFixture.h"
#include "BuildPaths.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTcpSocket>

namespace zarq::test {

namespace {

// GET on 127.0.0.1:port; the body, or empty on failure.
QByteArray httpGet(quint16 port, const QByteArray& target) {
    // HTTP/1.0 makes the service close the connection after its reply. Reading goes on until 5 s
    // pass without data or the socket closes, and the last readAll picks up what arrived with the
    // close. The body is everything after the first blank line, so "HTTP/1.0 200
    // OK\r\n...\r\n\r\n{...}" gives "{...}". No reply or no header end gives an empty array.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

} // namespace

void XvfbFixture::SetUp() {
    // Missing tools skip the test rather than fail it; trayer is needed only when the test wants a
    // tray host.
    if (wantsWayland()) {
        weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty())
            GTEST_SKIP() << "weston is not installed (Debian package weston); the desktop "
                            "program cannot be run on a Wayland compositor here";
    } else {
        xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (xvfb.isEmpty() || (wantsTrayHost() && trayer.isEmpty()))
            GTEST_SKIP() << "Xvfb or trayer is not installed (Debian packages xvfb, trayer); "
                            "the desktop program cannot be run on a real display here";
    }
    ASSERT_TRUE(tmp.isValid());
    for (const char* sub : {"home", "config", "runtime"})
        ASSERT_TRUE(QDir(tmp.path()).mkpath(QString::fromLatin1(sub)));
    // The runtime folder is readable, writable and enterable by its owner alone, as the XDG
    // runtime directory is expected to be.
    QFile::setPermissions(tmp.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    startService();
    if (wantsWayland())
        startCompositor();
    else
        startDisplay();
    // The start helpers are void functions, so their ASSERTs and skips only leave the helper;
    // SetUp has to stop here itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    // Starts from this machine's environment and removes everything that would point the program
    // at the machine's own display, desktop or activation.
    env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // ctest's offscreen is for widget tests
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DESKTOP_SESSION"));
    env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    // The window's texts as written, whatever the language of the machine that runs the tests.
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QLatin1String(v));
    // With the language variables removed above, LANG alone picks the locale.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    if (wantsWayland())
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-zarq"));
    else
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.filePath(QStringLiteral("runtime")));
    // A session bus that does not exist: no tray of the machine's own desktop can interfere.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + tmp.filePath(QStringLiteral("no-bus")));
    // One local service answers as echo host, API host and update host alike.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    env.insert(QStringLiteral("ZARQ_ECHO_HOST"), host);
    env.insert(QStringLiteral("ZARQ_API_HOST"), host);
    // The update run at every start stays on this machine too (the service has no control
    // file: the run ends after its first fetch).
    env.insert(QStringLiteral("ZARQ_UPDATE_URL"), "http://" + host + "/update1.txt");
    // Started last because the tray host needs env with the display already set.
    if (wantsTrayHost())
        startTrayHost();
}

void XvfbFixture::TearDown() {
    // The program stops first and the display last. Each still-running child gets terminate, then
    // kill if it has not ended after 5 s; children that never started are left alone.
    for (QProcess* p : {&zarq, &tray, &server, &x}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
}

void XvfbFixture::startService() {
    // The service's standard output goes to the events file, and its error output to service.log.
    server.setStandardOutputFile(tmp.filePath(QStringLiteral("events")));
    server.setStandardErrorFile(tmp.filePath(QStringLiteral("service.log")));
    // --port 0 lets the service choose a free port and write it to the port file, so parallel
    // tests never share one.
    server.start(QStringLiteral(ZARQ_PYTHON),
                 {buildpaths::source("tools/zarq-service"), QStringLiteral("--port"),
                  QStringLiteral("0"), QStringLiteral("--port-file"),
                  tmp.filePath(QStringLiteral("port")), QStringLiteral("--account"),
                  QStringLiteral("alice.dyn.tervan.com=pw123"), QStringLiteral("--events")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QFile portFile(tmp.filePath(QStringLiteral("port")));
    // Waits until the file has content, not just exists, so a half-written file is not read.
    ASSERT_TRUE(waitFor([&] { return portFile.exists() && portFile.size() > 0; }));
    ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
    // The first space-separated field is the port, so "41235 ..." gives 41235. Text that is not a
    // number gives 0, which the next line rejects.
    port = quint16(portFile.readAll().trimmed().split(' ').first().toUInt());
    ASSERT_NE(port, 0);
}

void XvfbFixture::startDisplay() {
    // Xvfb picks a free display number itself and writes it to the given descriptor, so
    // tests running side by side never race for the same number. -noreset: by default the
    // server resets whenever its last client leaves, and a client connecting during that
    // reset (trayer, right after one of this test's own short probes) is turned away.
    x.setStandardErrorFile(tmp.filePath(QStringLiteral("xvfb.log")));
    // -displayfd 1 makes Xvfb write its display number on its standard output.
    x.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ASSERT_TRUE(x.waitForStarted(10000));
    QByteArray number;
    // Output is collected until a full line arrives; an Xvfb that ended also stops the wait and is
    // reported below.
    ASSERT_TRUE(waitFor([&] {
        number += x.readAllStandardOutput();
        return number.contains('\n') || x.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(x.state(), QProcess::Running) << "Xvfb ended at once";
    // The number plus a leading colon becomes the display name, ":N".
    display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    // Go on only once the display really answers.
    ASSERT_TRUE(waitFor([&] { return bool(connectTo(display)); }))
        << "display " << display.toStdString() << " does not answer";
}

void XvfbFixture::startCompositor() {
    // Weston finds its socket folder in XDG_RUNTIME_DIR, the program's runtime folder too.
    // --idle-time=0: no screen lock half-way through a slow test.
    QProcessEnvironment compositorEnv = QProcessEnvironment::systemEnvironment();
    // The compositor gets the same runtime folder as the program, so its socket lands where the
    // program's WAYLAND_DISPLAY looks.
    compositorEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                         tmp.filePath(QStringLiteral("runtime")));
    compositorEnv.remove(QStringLiteral("DISPLAY"));
    compositorEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The same QProcess slot as the X server, so TearDown stops the compositor in the display's
    // place.
    x.setProcessEnvironment(compositorEnv);
    x.setProcessChannelMode(QProcess::MergedChannels);
    x.setStandardOutputFile(tmp.filePath(QStringLiteral("weston.log")));
    x.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                     QStringLiteral("--socket=wayland-zarq"), QStringLiteral("--idle-time=0")});
    ASSERT_TRUE(x.waitForStarted(10000));
    const QString socket = tmp.filePath(QStringLiteral("runtime/wayland-zarq"));
    // A compositor that ended also stops the wait, so a dead Weston leads straight to the skip
    // below instead of a long timeout.
    const bool answers = waitFor([&] {
        if (x.state() == QProcess::NotRunning)
            return true;
        QLocalSocket probe;
        probe.connectToServer(socket);
        return probe.waitForConnected(1000);
    });
    // A compositor that cannot start here skips the test, with Weston's log in the message.
    if (!answers || x.state() == QProcess::NotRunning)
        GTEST_SKIP() << "Weston's headless compositor does not start here: "
                     << fileText("weston.log").constData();
}

void XvfbFixture::startTrayHost() {
    tray.setProcessEnvironment(env);
    tray.setStandardErrorFile(tmp.filePath(QStringLiteral("trayer.log")));
    tray.start(trayer, {});
    ASSERT_TRUE(tray.waitForStarted(10000));
    // Waits until the tray host is found on the display or trayer has ended; the assert below then
    // tells the two apart.
    ASSERT_TRUE(
        waitFor([&] { return trayHostRunning(display) || tray.state() == QProcess::NotRunning; }));
    ASSERT_EQ(tray.state(), QProcess::Running) << "trayer: " << fileText("trayer.log").constData();
}

void XvfbFixture::startProgram(const QStringList& args) {
    zarq.setProcessEnvironment(env);
    // The program's error output is the zarq.log that fileText reads.
    zarq.setStandardErrorFile(tmp.filePath(QStringLiteral("zarq.log")));
    zarq.start(buildpaths::binary(ZARQ_PROGRAM), args);
    ASSERT_TRUE(zarq.waitForStarted(10000));
}

// Return values: -1 if the program did not start, -2 if it ran past 30 s and was killed, -3 if it
// crashed, otherwise its exit code.
int XvfbFixture::run(const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(buildpaths::binary(ZARQ_PROGRAM), args);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(input);
    // Closing the write channel gives the program end of input after the given bytes.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return -2;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

void XvfbFixture::saveLogin(const QByteArray& password, bool autologin) {
    // The password reaches the program on standard input followed by a newline; the setting is
    // taken as saved only on exit code 0.
    ASSERT_EQ(run({QStringLiteral("--set-login"), QStringLiteral("alice"),
                   QStringLiteral("--password-stdin"),
                   autologin ? QStringLiteral("--autologin") : QStringLiteral("--no-autologin")},
                  password + '\n'),
              0);
}

bool XvfbFixture::xdotool(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    // True only when xdotool ends within 10 s, normally, with exit code 0.
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool XvfbFixture::closeWindow(const QString& title, int ms) {
    const QDeadlineTimer deadline(ms);
    // Each pass asks the window to close and waits up to 1 s for it to stop being viewable. A
    // missing or already hidden window counts as closed, and after the deadline one last look
    // decides.
    while (!deadline.hasExpired()) {
        const XWindow w = window(title);
        if (w.id == XCB_WINDOW_NONE || !w.viewable)
            return true;
        requestClose(display, w.id);
        waitFor([&] { return !window(title).viewable; }, 1000);
    }
    return !window(title).viewable;
}

QJsonObject XvfbFixture::status() {
    // A failed request or a body that is not JSON gives an empty object.
    return QJsonDocument::fromJson(httpGet(port, "/status?format=json")).object();
}

QString XvfbFixture::stateOfAlice() {
    const QJsonArray names = status().value(QStringLiteral("names")).toArray();
    // Only the first entry of the service's names is read; no names gives an empty string.
    return names.isEmpty() ? QString()
                           : names[0].toObject().value(QStringLiteral("state")).toString();
}

QByteArray XvfbFixture::fileText(const char* name) {
    QFile f(tmp.filePath(QString::fromLatin1(name)));
    // A missing file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace zarq::test
