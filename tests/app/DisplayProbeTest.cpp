// The display check that comes before the window program: stand-in X and Wayland servers are
// plain listening sockets (the check only connects), and a real Xvfb when the machine has one.
#include "app/DisplayProbe.h"
#include "app/PlatformChoice.h"

#include "ListeningSocket.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zarq::DisplayProbe;
using zarq::PlatformChoice;
using zarq::QtPlatformPlugins;

namespace {

using Listener = zarq::test::ListeningSocket;

// Why no window can be shown when every platform plugin is there and loads: the display's
// reason alone; empty when one answers.
QString displayReason(const DisplayProbe::Environment& e) {
    // The lookup reports every platform plugin as loading, so only the display checks can produce
    // a reason; .why holds that reason.
    return PlatformChoice::decide(
               e,
               [](const QByteArray&) {
                   return QtPlatformPlugins::Lookup{QtPlatformPlugins::Availability::Loads, {}};
               })
        .why;
}

// Each test gets a fresh temporary folder that serves as both the runtime folder and the X socket
// folder. Sockets named X<n> or wayland-<n> created there are what the probe connects to.
class DisplayProbeTest : public testing::Test {
protected:
    // If the temporary folder cannot be made, the test stops before it uses the folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    DisplayProbe::Environment env() const {
        DisplayProbe::Environment e;
        e.runtimeDir = m_dir.path();
        e.x11SocketDir = m_dir.path();
        e.tcpTimeoutMs = 3000;
        return e;
    }
    // The file system's byte form of the path, which is what the listening socket takes.
    QByteArray path(const char* leaf) const { return QFile::encodeName(m_dir.filePath(leaf)); }

    QTemporaryDir m_dir;
};

TEST_F(DisplayProbeTest, AnX11DisplayThatAnswersIsUsed) {
    // Display 7 through the abstract socket, 8 through the socket file, over TCP a port
    // chosen by the system, written as the display number 6000 below it.
    Listener abstractSeven('\0' + path("X7"));
    // Display 7 has only the abstract socket and display 8 only the socket file, so the probe's
    // two local ways of reaching a display are each tested alone.
    Listener fileEight(path("X8"));
    ASSERT_TRUE(abstractSeven.ok());
    ASSERT_TRUE(fileEight.ok());
    QTcpServer tcp;
    ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost));
    if (tcp.serverPort() < 6000)
        GTEST_SKIP() << "the system gave a port below 6000";
    const QByteArray overTcp = "127.0.0.1:" + QByteArray::number(tcp.serverPort() - 6000);

    // Each name and its ".screen" form must reach the same server: ":7", "unix:7" and "unix/:7"
    // are local, and overTcp goes through the loopback port.
    for (const QByteArray& display :
         {QByteArray(":7"), QByteArray(":7.0"), QByteArray("unix:7"), QByteArray("unix/:7"),
          QByteArray(":8"), QByteArray(":8.1"), overTcp, overTcp + ".0"}) {
        SCOPED_TRACE(display.constData());
        DisplayProbe::Environment e = env();
        e.display = display;
        EXPECT_EQ(displayReason(e), QString());
    }
}

TEST_F(DisplayProbeTest, ADisplayThatDoesNotAnswerIsNamedWithTheReason) {
    const QString dir = m_dir.path();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Closing the listener leaves a port with nothing behind it, so a connection is refused rather
    // than left waiting out the timeout.
    closed.close(); // the port now refuses
    if (port < 6000)
        GTEST_SKIP() << "the system gave a port below 6000";
    const QByteArray overTcp = "127.0.0.1:" + QByteArray::number(port - 6000);
    struct Case {
        QByteArray display;
        QByteArray wayland;
        QString expected;
    };
    // When both Wayland and X fail, the expected reason puts the Wayland reason first, then "; ",
    // then the X reason. A name with no display number, or with two colons, is refused without any
    // connection attempt.
    const Case cases[] = {
        {":9",
         {},
         QStringLiteral("the display :9 does not answer (%1/X9: No such file or directory)")
             .arg(dir)},
        {overTcp,
         {},
         QStringLiteral("the display %1 does not answer (127.0.0.1 port %2: Connection refused)")
             .arg(QString::fromLatin1(overTcp))
             .arg(port)},
        {"nonsense",
         {},
         QStringLiteral("the display nonsense is not a name this program can reach")},
        {"host::0", {}, QStringLiteral("the display host::0 is not a name this program can reach")},
        {{},
         "wayland-9",
         QStringLiteral("the Wayland display wayland-9 does not answer (%1/wayland-9: No such "
                        "file or directory)")
             .arg(dir)},
        {":9", "wayland-9",
         QStringLiteral("the Wayland display wayland-9 does not answer (%1/wayland-9: No such "
                        "file or directory); the display :9 does not answer (%1/X9: No such "
                        "file or directory)")
             .arg(dir)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        DisplayProbe::Environment e = env();
        e.display = c.display;
        e.waylandDisplay = c.wayland;
        EXPECT_EQ(displayReason(e), c.expected);
    }
}

// A bare Wayland name is looked up in the runtime folder, and a full path is used as given even
// with no runtime folder. A bare name with no runtime folder fails, and the X reason is added.
TEST_F(DisplayProbeTest, WaylandIsFoundInTheRuntimeFolderOrByItsPath) {
    Listener wayland(path("wayland-5"));
    ASSERT_TRUE(wayland.ok());
    DisplayProbe::Environment e = env();
    e.display = ":9"; // dead, but Wayland answers
    e.waylandDisplay = "wayland-5";
    EXPECT_EQ(displayReason(e), QString());
    // The socket's full path, so the probe needs no runtime folder.
    e.waylandDisplay = path("wayland-5");
    e.runtimeDir.clear();
    EXPECT_EQ(displayReason(e), QString());
    e.waylandDisplay = "wayland-5";
    EXPECT_EQ(displayReason(e),
              QStringLiteral("the Wayland display wayland-5 cannot be found: XDG_RUNTIME_DIR is "
                             "not set; the display :9 does not answer (%1/X9: No such file or "
                             "directory)")
                  .arg(m_dir.path()));
}

// Platforms that need no display server pass even though :9 is dead. "xcb", or a list that
// includes it, still needs an answering display.
TEST_F(DisplayProbeTest, APlatformWithoutADisplayServerNeedsNoCheck) {
    for (const char* platform : {"offscreen", "vnc", "minimal"}) {
        DisplayProbe::Environment e = env();
        e.display = ":9";
        e.qpaPlatform = platform;
        EXPECT_EQ(displayReason(e), QString()) << platform;
    }
    for (const char* platform : {"xcb", "wayland;xcb"}) {
        DisplayProbe::Environment e = env();
        e.display = ":9";
        e.qpaPlatform = platform;
        EXPECT_NE(displayReason(e), QString()) << platform;
    }
}

TEST(DisplayProbeXvfb, ARealXServerAnswersAndStopsAnsweringWhenItEnds) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    // "-displayfd 1" makes Xvfb choose a free display and write its number to standard output;
    // "-nolisten tcp" leaves only the local socket.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(30000));
    QByteArray number;
    // Reads standard output until a whole line has arrived, or until 30 seconds pass with nothing
    // new.
    while (!number.contains('\n') && server.waitForReadyRead(30000))
        number += server.readAllStandardOutput();
    number = number.trimmed();
    ASSERT_FALSE(number.isEmpty()) << server.readAllStandardError().constData();
    const QByteArray display = ':' + number;
    // The X socket folder is the system's usual one, where the real server creates its socket.
    EXPECT_EQ(DisplayProbe::probeX11(display, QStringLiteral("/tmp/.X11-unix"), 3000), QString());
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    // Once the server has ended, the same display must be reported as not answering.
    EXPECT_TRUE(DisplayProbe::probeX11(display, QStringLiteral("/tmp/.X11-unix"), 3000)
                    .startsWith(QStringLiteral("the display %1 does not answer")
                                    .arg(QString::fromLatin1(display))));
}

} // namespace
