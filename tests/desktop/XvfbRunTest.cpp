// The built program on a real X display (Xvfb) with a tray host (trayer), against the
// reference service: auto-login at start, a second start that only raises the first, a
// signal that signs out before the program ends, and the tray icon coming back when the tray
// host restarts.
#include "BuildPaths.h"
#include "XvfbFixture.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <csignal>

using namespace zarq::test;

namespace {

// Whether the program's tray icon sits inside another window: the display has no window
// manager, so only an icon that the tray host docked (reparented into its panel) is found
// below the top level.
bool trayIconDocked(const QString& display, qint64 pid) {
    for (const XWindow& w : windowsOf(display, pid)) {
        if (!w.topLevel)
            return true;
    }
    return false;
}

class XvfbRunTest : public XvfbFixture, public testing::WithParamInterface<int> {};

TEST_P(XvfbRunTest, AutoLogsInIgnoresASecondStartAndSignsOutOnTheSignal) {
    saveLogin("pw123", true);
    startProgram();
    ASSERT_TRUE(waitFor([&] { return stateOfAlice() == QStringLiteral("signed in"); }))
        << "status: " << QJsonDocument(status()).toJson().constData();
    // The start-up update run fetched through helper processes: neither libcurl nor the TLS
    // libraries it pulls in (which would stay for good) ever entered the window program.
    waitFor([] { return false; }, 1000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(zarq.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libcurl") || mapped.contains("libssl")) << mapped.constData();
    // The entry starts the program the user starts, not the desktop companion it runs in.
    QFile entry(tmp.filePath(QStringLiteral("config/autostart/TervanZarq.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray entryText = entry.readAll();
    const QString exec = QString::fromUtf8(entryText)
                             .split(u'\n')
                             .filter(QRegularExpression(QStringLiteral("^Exec=")))
                             .value(0);
    EXPECT_EQ(exec.toStdString(),
              "Exec=" +
                  QFileInfo(buildpaths::binary(ZARQ_PROGRAM)).canonicalFilePath().toStdString());

    // A second start asks the first to come forward and ends, signing nothing in.
    EXPECT_EQ(run({}), 0);
    const QJsonObject requests = status().value(QStringLiteral("requests")).toObject();
    EXPECT_EQ(requests.value(QStringLiteral("echo")).toInt(), 1);
    EXPECT_EQ(requests.value(QStringLiteral("auth")).toInt(), 1);
    EXPECT_EQ(zarq.state(), QProcess::Running);

    ::kill(pid_t(zarq.processId()), GetParam());
    ASSERT_TRUE(zarq.waitForFinished(30000));
    EXPECT_EQ(zarq.exitStatus(), QProcess::NormalExit) << "ended through its event loop";
    EXPECT_EQ(zarq.exitCode(), 0);
    EXPECT_TRUE(events().contains("signout alice.dyn.tervan.com")) << events().constData();
    EXPECT_EQ(stateOfAlice(), QStringLiteral("signed out"));
}

// The tray host forgets its icons when it restarts; the program's icon is docked again without
// any action by the user.
TEST_F(XvfbRunTest, TheTrayIconComesBackWhenTheTrayHostRestarts) {
    ASSERT_TRUE(waitFor([&] { return trayHostRunning(display); }))
        << "trayer: " << fileText("trayer.log").constData()
        << "Xvfb: " << fileText("xvfb.log").constData();
    startProgram();
    ASSERT_TRUE(waitFor([&] { return trayIconDocked(display, zarq.processId()); }));

    tray.terminate();
    ASSERT_TRUE(tray.waitForFinished(10000));
    ASSERT_TRUE(waitFor([&] { return !trayIconDocked(display, zarq.processId()); }));

    startTrayHost();
    ASSERT_TRUE(waitFor([&] { return trayHostRunning(display); }));
    EXPECT_TRUE(waitFor([&] { return trayIconDocked(display, zarq.processId()); }));
    EXPECT_EQ(zarq.state(), QProcess::Running);
}

class XvfbLanguageTest : public XvfbFixture {
    bool wantsTrayHost() const override { return false; }
};

// The program takes the desktop's language at start, and the saved one over it, both ways.
TEST_F(XvfbLanguageTest, TheWindowIsInTheDesktopsLanguageUnlessAnotherIsSaved) {
    const QString english = QStringLiteral("TERVAN Dynamic DNS Client 1.0");
    const QString chinese = QStringLiteral("TERVAN 蓝杉果动态域名客户端 1.0");
    const struct {
        const char* lang;
        const char* saved;
        QString title;
    } cases[] = {
        {"en_US.UTF-8", "auto", english},
        {"en_US.UTF-8", "zh", chinese},
        {"zh_CN.UTF-8", "en", english},
        {"zh_CN.UTF-8", "auto", chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " saved " + c.saved);
        env.insert(QStringLiteral("LANG"), QLatin1String(c.lang));
        ASSERT_EQ(run({QStringLiteral("--set-service"), QStringLiteral("--language"),
                       QLatin1String(c.saved)}),
                  0);
        startProgram();
        EXPECT_TRUE(waitFor([&] { return window(c.title).id != XCB_WINDOW_NONE; }))
            << zarq.readAllStandardError().constData();
        zarq.terminate();
        ASSERT_TRUE(zarq.waitForFinished(30000));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, XvfbRunTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
