// The built program on a Wayland compositor (Weston's headless back-end) with no X display at
// all, against the reference service: it starts on Qt's Wayland platform, signs in, a second
// start hands over to it and ends, and SIGTERM signs out.
#include "XvfbFixture.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <csignal>

using namespace zarq::test;

namespace {

// The shared libraries a running process has mapped.
QByteArray mappedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

class WestonRunTest : public XvfbFixture {
protected:
    bool wantsWayland() const override { return true; }
};

TEST_F(WestonRunTest, RunsOnWaylandSignsInHandsOverAndSignsOutOnSigterm) {
    saveLogin("pw123", true);
    startProgram();
    ASSERT_TRUE(waitFor([&] { return stateOfAlice() == QStringLiteral("signed in"); }))
        << "status: " << QJsonDocument(status()).toJson().constData()
        << "log: " << fileText("zarq.log").constData()
        << "weston: " << fileText("weston.log").constData();
    // The window program, on Qt's Wayland platform: X is not even loaded.
    const QByteArray libraries = mappedLibraries(zarq.processId());
    EXPECT_TRUE(libraries.contains("libqwayland-generic.so")) << libraries.constData();
    EXPECT_FALSE(libraries.contains("libqxcb.so"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(zarq.processId()))
                    .symLinkTarget()
                    .endsWith(QStringLiteral("zarq-desktop")));

    // A second start, with the token a launcher would give it, asks the first to come
    // forward and ends at once, signing nothing in.
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("zarq-test-token"));
    EXPECT_EQ(run({}), 0);
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    const QJsonObject requests = status().value(QStringLiteral("requests")).toObject();
    EXPECT_EQ(requests.value(QStringLiteral("echo")).toInt(), 1);
    EXPECT_EQ(requests.value(QStringLiteral("auth")).toInt(), 1);
    EXPECT_EQ(zarq.state(), QProcess::Running);

    ::kill(pid_t(zarq.processId()), SIGTERM);
    ASSERT_TRUE(zarq.waitForFinished(30000));
    EXPECT_EQ(zarq.exitStatus(), QProcess::NormalExit) << "ended through its event loop";
    EXPECT_EQ(zarq.exitCode(), 0);
    EXPECT_TRUE(events().contains("signout alice.dyn.tervan.com")) << events().constData();
    EXPECT_EQ(stateOfAlice(), QStringLiteral("signed out"));
    // Qt's tray code for X asks for a signal only Qt's X11 support has; that warning says
    // nothing to a user and is kept out of the log.
    EXPECT_FALSE(fileText("zarq.log").contains("systemTrayWindowChanged"))
        << fileText("zarq.log").constData();
}

} // namespace
