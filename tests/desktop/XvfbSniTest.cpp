// The program on a real X display whose tray is a StatusNotifierItem host, as on KDE Plasma,
// GNOME with the AppIndicator extension and most current panels. The host is this test: on a
// private session bus (dbus-daemon) it plays org.kde.StatusNotifierWatcher, takes the item's
// registration and then calls the item as a panel does: Activate for a click on the icon, and
// the exported menu's items (com.canonical.dbusmenu) for the right-click menu. The same host
// serves the program on a Wayland compositor.
#include "XvfbFixture.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QStandardPaths>

using namespace zarq::test;

namespace {

const QString kMainTitle = QStringLiteral("TERVAN 蓝杉果动态域名客户端 1.0");
const QString kExitEntry = QStringLiteral("退出动态域名系统(_E)");

// The panel's watcher: one host (the panel), the items that registered.
class StandInWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    bool hostRegistered() const { return true; }
    QStringList items() const { return registered; }
    int protocolVersion() const { return 0; }

    QStringList registered; // the items' bus names

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item names its bus name, or only its object path on the caller's connection.
        registered << (service.startsWith(u'/') ? message.service() : service);
        emit StatusNotifierItemRegistered(registered.last());
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
};

// The menu's items with their labels (mnemonics as dbusmenu writes them, with "_").
void collectItems(const QDBusArgument& node, QMap<QString, int>& items) {
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        collectItems(qvariant_cast<QDBusArgument>(child.variant()), items);
    }
    node.endArray();
    node.endStructure();
    if (properties.contains(QStringLiteral("label")))
        items.insert(properties.value(QStringLiteral("label")).toString(), id);
}

class XvfbSniTest : public XvfbFixture {
protected:
    bool wantsTrayHost() const override { return false; }

    void SetUp() override {
        XvfbFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon); no "
                            "session bus for a StatusNotifierItem host here";
        bus.setStandardErrorFile(tmp.filePath(QStringLiteral("dbus.log")));
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(10000));
        QByteArray address;
        ASSERT_TRUE(waitFor([&] {
            address += bus.readAllStandardOutput();
            return address.contains('\n') || bus.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(bus.state(), QProcess::Running) << fileText("dbus.log").constData();
        busAddress = QString::fromLocal8Bit(address.trimmed());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("zarq-sni-test")));
        ASSERT_TRUE(connection->isConnected()) << connection->lastError().message().toStdString();
        if (watcherAtStart()) {
            ASSERT_TRUE(playWatcher(*connection));
        }
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    }

    void TearDown() override {
        XvfbFixture::TearDown();
        if (connection) {
            connection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("zarq-sni-test"));
        }
        if (nextConnection) {
            nextConnection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("zarq-sni-test-next"));
        }
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    // Whether the panel's watcher is on the bus before the program starts.
    virtual bool watcherAtStart() const { return true; }

    // Serves the watcher on `bus` and takes its name there: the object first, as a panel does,
    // for an item calls it as soon as the name appears.
    bool playWatcher(QDBusConnection& bus) {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals |
                                      QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    // The panel restarts: its watcher leaves the bus and comes back on a new connection.
    void restartWatcher() {
        ASSERT_TRUE(connection->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        nextConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, QStringLiteral("zarq-sni-test-next")));
        ASSERT_TRUE(nextConnection->isConnected());
        ASSERT_TRUE(playWatcher(*nextConnection));
    }

    bool shown() {
        const XWindow w = window(kMainTitle);
        return w.id != XCB_WINDOW_NONE && w.viewable;
    }

    QDBusMessage callItem(const QString& interface, const QString& path, const QString& method,
                          const QVariantList& args) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(watcher.registered.value(0), path, interface, method);
        call.setArguments(args);
        return connection->call(call, QDBus::Block, 10000);
    }

    // The item's exported menu: label -> id.
    QMap<QString, int> menuItems() {
        const QDBusMessage menuPath =
            callItem(QStringLiteral("org.freedesktop.DBus.Properties"),
                     QStringLiteral("/StatusNotifierItem"), QStringLiteral("Get"),
                     {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        if (menuPath.type() != QDBusMessage::ReplyMessage)
            return {};
        menu = qvariant_cast<QDBusObjectPath>(
                   qvariant_cast<QDBusVariant>(menuPath.arguments().value(0)).variant())
                   .path();
        const QDBusMessage layout = callItem(QStringLiteral("com.canonical.dbusmenu"), menu,
                                             QStringLiteral("GetLayout"), {0, -1, QStringList()});
        QMap<QString, int> items;
        if (layout.type() == QDBusMessage::ReplyMessage && layout.arguments().size() == 2)
            collectItems(qvariant_cast<QDBusArgument>(layout.arguments()[1]), items);
        return items;
    }

    bool clickMenuItem(int id) {
        const QDBusMessage reply =
            callItem(QStringLiteral("com.canonical.dbusmenu"), menu, QStringLiteral("Event"),
                     {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // Clicks the menu's exit entry: the program signs out (when `signOut` names the sign-out
    // the service must have seen) and ends with 0.
    void exitThroughTheMenu(const char* signOut = "signout") {
        const QMap<QString, int> items = menuItems();
        ASSERT_TRUE(items.contains(kExitEntry))
            << QStringList(items.keys()).join(u'|').toStdString();
        ASSERT_TRUE(clickMenuItem(items.value(kExitEntry)));
        ASSERT_TRUE(zarq.waitForFinished(30000));
        EXPECT_EQ(zarq.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zarq.exitCode(), 0);
        if (signOut) {
            EXPECT_TRUE(events().contains(signOut)) << events().constData();
        }
    }

    // Starts the program, waits for its item and closes its window into the tray.
    void startInTheTray() {
        startProgram();
        ASSERT_TRUE(waitFor([&] { return !watcher.registered.isEmpty() && shown(); }))
            << "registered: " << watcher.registered.join(u' ').toStdString()
            << "; log: " << fileText("zarq.log").constData();
        ASSERT_TRUE(closeWindow(kMainTitle))
            << "with a StatusNotifierItem host there is a tray: closing hides";
    }

    QProcess bus;
    QString busAddress;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<QDBusConnection> nextConnection; // the restarted panel's
    StandInWatcher watcher;
    QString menu;
};

TEST_F(XvfbSniTest, TheHostsActivationBringsTheClosedWindowBack) {
    startInTheTray();
    const QDBusMessage reply =
        callItem(QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("/StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return shown(); })) << fileText("zarq.log").constData();
}

TEST_F(XvfbSniTest, TheMenuTheHostShowsOnRightClickShowsTheWindowAndExits) {
    startInTheTray();
    const QMap<QString, int> items = menuItems();
    ASSERT_TRUE(items.contains(QStringLiteral("显示主界面(_S)")))
        << QStringList(items.keys()).join(u'|').toStdString();
    ASSERT_TRUE(clickMenuItem(items.value(QStringLiteral("显示主界面(_S)"))));
    EXPECT_TRUE(waitFor([&] { return shown(); }));
    exitThroughTheMenu();
}

// The panel comes only after the program has shown its window (a panel restarted, or slow at
// log-in). Qt has settled on the XEmbed tray by then, which is not there; the program's own item
// registers with the watcher and serves the icon, its activation and its menu.
class XvfbLateSniTest : public XvfbSniTest {
protected:
    bool watcherAtStart() const override { return false; }

    void startBeforeThePanel() {
        startProgram();
        ASSERT_TRUE(waitFor([&] { return shown(); })) << fileText("zarq.log").constData();
        ASSERT_TRUE(playWatcher(*connection));
        ASSERT_TRUE(waitFor([&] { return !watcher.registered.isEmpty(); }, 10000))
            << "log: " << fileText("zarq.log").constData();
    }
};

TEST_F(XvfbLateSniTest, ALatePanelGetsTheIconWhichBringsTheWindowBackAndExits) {
    startBeforeThePanel();
    ASSERT_TRUE(closeWindow(kMainTitle)) << "the late panel is a tray: closing hides";
    const QDBusMessage reply =
        callItem(QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("/StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return shown(); })) << fileText("zarq.log").constData();

    exitThroughTheMenu(nullptr);
}

// An XEmbed tray holds the icon when a StatusNotifierItem panel comes too: the icon stays where
// it is, and the panel gets no second one.
class XvfbTrayThenSniTest : public XvfbLateSniTest {
protected:
    bool wantsTrayHost() const override { return true; }

    bool docked() {
        for (const XWindow& w : windows()) {
            if (!w.topLevel && w.viewable && !w.rootGeometry.isEmpty())
                return true;
        }
        return false;
    }
};

TEST_F(XvfbTrayThenSniTest, ALatePanelGetsNoSecondIconBesideTheXEmbedTray) {
    startProgram();
    ASSERT_TRUE(waitFor([&] { return shown() && docked(); })) << fileText("zarq.log").constData();
    ASSERT_TRUE(playWatcher(*connection));
    EXPECT_FALSE(waitFor([&] { return !watcher.registered.isEmpty(); }, 3000))
        << watcher.registered.join(u' ').toStdString();
    EXPECT_TRUE(docked());
}

// The panel restarts while the program runs: whichever item serves the icon (Qt's own when the
// panel was there at the start, the program's own when it came later) registers once with the
// new watcher, and only that one item.
class XvfbSniRestartTest : public XvfbLateSniTest, public testing::WithParamInterface<bool> {
protected:
    bool watcherAtStart() const override { return GetParam(); }
};

TEST_P(XvfbSniRestartTest, TheItemRegistersAgainWithTheRestartedPanel) {
    if (watcherAtStart()) {
        startInTheTray();
    } else {
        startBeforeThePanel();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(closeWindow(kMainTitle));
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(watcher.registered.size(), 1);
    restartWatcher();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return watcher.registered.size() >= 2; }, 10000))
        << "log: " << fileText("zarq.log").constData();
    // A second item registering would show a second icon; give it the time the first one took.
    EXPECT_FALSE(waitFor([&] { return watcher.registered.size() > 2; }, 2000));
    EXPECT_EQ(watcher.registered.value(1), watcher.registered.value(0))
        << watcher.registered.join(u' ').toStdString();
    const QDBusMessage reply =
        callItem(QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("/StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(waitFor([&] { return shown(); })) << fileText("zarq.log").constData();
}

INSTANTIATE_TEST_SUITE_P(PanelAtStart, XvfbSniRestartTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "PanelBeforeTheProgram" : "PanelAfterTheProgram";
                         });

// On a Wayland compositor there is no XEmbed tray at all: the icon is the StatusNotifierItem, and
// the host drives the program through it as on X.
class WestonSniTest : public XvfbSniTest {
protected:
    bool wantsWayland() const override { return true; }
};

TEST_F(WestonSniTest, OnWaylandTheTrayIsTheItemAndItsMenuSignsOutAndExits) {
    saveLogin("pw123", true);
    startProgram();
    ASSERT_TRUE(waitFor([&] {
        return !watcher.registered.isEmpty() && stateOfAlice() == QStringLiteral("signed in");
    })) << "registered: "
        << watcher.registered.join(u' ').toStdString()
        << "; log: " << fileText("zarq.log").constData();
    const QDBusMessage activated =
        callItem(QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("/StatusNotifierItem"), QStringLiteral("Activate"), {0, 0});
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage)
        << activated.errorMessage().toStdString();
    exitThroughTheMenu("signout alice.dyn.tervan.com");
}

// On Wayland Qt has no other tray to fall back on: without a panel at the start there is no icon
// at all until the program's own item serves the panel that comes later.
class WestonLateSniTest : public WestonSniTest {
protected:
    bool watcherAtStart() const override { return false; }
};

TEST_F(WestonLateSniTest, OnWaylandALatePanelGetsTheItemAndItsMenuExits) {
    saveLogin("pw123", true);
    startProgram();
    ASSERT_TRUE(waitFor([&] { return stateOfAlice() == QStringLiteral("signed in"); }))
        << fileText("zarq.log").constData();
    ASSERT_TRUE(playWatcher(*connection));
    ASSERT_TRUE(waitFor([&] { return !watcher.registered.isEmpty(); }, 10000))
        << "log: " << fileText("zarq.log").constData();
    exitThroughTheMenu("signout alice.dyn.tervan.com");
}

} // namespace

#include "XvfbSniTest.moc"
