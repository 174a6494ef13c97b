// The choice of the Qt platform before the window program starts: which display and plugin
// are taken, in what order, and the sentence that explains a headless run. The displays are
// stand-in listening sockets; the plugin check is a table, or the machine's real plugins copied
// into a folder of the test's own.
#include "app/PlatformChoice.h"

#include "ListeningSocket.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zarq::DisplayProbe;
using zarq::PlatformChoice;
using zarq::QtPlatformPlugins;
using Availability = QtPlatformPlugins::Availability;

namespace {

using Listener = zarq::test::ListeningSocket;

class PlatformChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_wayland.ok());
        ASSERT_TRUE(m_x.ok());
    }
    QByteArray path(const char* leaf) const { return QFile::encodeName(m_dir.filePath(leaf)); }
    // Both displays answer: Wayland "wayland-1", X ":1".
    DisplayProbe::Environment env() const {
        DisplayProbe::Environment e;
        e.runtimeDir = m_dir.path();
        e.x11SocketDir = m_dir.path();
        e.display = ":1";
        e.waylandDisplay = "wayland-1";
        return e;
    }
    // The plugin check of a machine where the named platforms' plugins are missing, "broken"
    // ones do not load and all others load.
    static PlatformChoice::PluginCheck plugins(QList<QByteArray> missing,
                                               QList<QByteArray> broken = {}) {
        return [missing, broken](const QByteArray& name) {
            if (missing.contains(name))
                return QtPlatformPlugins::Lookup{Availability::Missing, {}};
            if (broken.contains(name))
                return QtPlatformPlugins::Lookup{Availability::DoesNotLoad,
                                                 QStringLiteral("libwayland-client.so.0: cannot "
                                                                "open shared object file")};
            return QtPlatformPlugins::Lookup{Availability::Loads, {}};
        };
    }

    QTemporaryDir m_dir;
    Listener m_wayland{QFile::encodeName(m_dir.filePath(QStringLiteral("wayland-1")))};
    Listener m_x{QFile::encodeName(m_dir.filePath(QStringLiteral("X1")))};
};

TEST_F(PlatformChoiceTest, TheDisplaysAndPluginsThereDecideThePlatform) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* desktop;
        QList<QByteArray> missing;
        QByteArray platform;
        QString why;
    };
    const QString noWaylandSupport =
        QStringLiteral("the Wayland display wayland-1 answers but Qt's Wayland support is missing "
                       "(Debian package qt6-wayland)");
    const Case cases[] = {
        {":1", "wayland-1", "KDE", {}, "wayland", {}},
        // GNOME's own decorations are missing from Qt's Wayland windows: X first, as Qt does.
        {":1", "wayland-1", "ubuntu:GNOME", {}, "xcb", {}},
        {":1", "wayland-1", "GNOME", {"xcb"}, "wayland", {}},
        // Without Qt's Wayland support the X display (XWayland) is taken.
        {":1", "wayland-1", "KDE", {"wayland"}, "xcb", {}},
        {nullptr, "wayland-1", "KDE", {}, "wayland", {}},
        {nullptr, "wayland-1", "KDE", {"wayland"}, {}, noWaylandSupport},
        // A dead X display beside it: both reasons.
        {":2",
         "wayland-1",
         "KDE",
         {"wayland"},
         {},
         noWaylandSupport + QStringLiteral("; the display :2 does not answer (%1/X2: No such "
                                           "file or directory)")
                                .arg(m_dir.path())},
        {":1",
         nullptr,
         nullptr,
         {"xcb"},
         {},
         QStringLiteral("the display :1 answers but Qt's X11 support is missing (Debian package "
                        "libqt6gui6)")},
        {nullptr,
         nullptr,
         nullptr,
         {},
         {},
         QStringLiteral("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
                     << (c.desktop ? c.desktop : "-"));
        DisplayProbe::Environment e = env();
        e.display = c.display;
        e.waylandDisplay = c.wayland;
        e.currentDesktop = c.desktop;
        const PlatformChoice::Result r = PlatformChoice::decide(e, plugins(c.missing));
        EXPECT_EQ(r.platform, c.platform);
        EXPECT_EQ(r.why, c.why);
    }
}

TEST_F(PlatformChoiceTest, APlatformTheUserChoseIsKeptOrExplained) {
    struct Case {
        QByteArray qpa;
        QList<QByteArray> missing;
        QList<QByteArray> broken;
        QByteArray platform;
        QString why;
    };
    const Case cases[] = {
        {"xcb", {}, {}, "xcb", {}},
        // Its options stay with it, and the first entry that works is taken.
        {"wayland:nohighdpi;xcb", {}, {}, "wayland:nohighdpi", {}},
        {"wayland;xcb", {"wayland"}, {}, "xcb", {}},
        {"offscreen", {}, {}, "offscreen", {}},
        {"wayland-egl",
         {},
         {"wayland-egl"},
         {},
         QStringLiteral("QT_QPA_PLATFORM=wayland-egl cannot be used: the Wayland display "
                        "wayland-1 answers but Qt's Wayland support does not load "
                        "(libwayland-client.so.0: cannot open shared object file)")},
        {"vnc",
         {"vnc"},
         {},
         {},
         QStringLiteral("QT_QPA_PLATFORM=vnc cannot be used: Qt's platform vnc is not "
                        "installed")},
        {"wayland;xcb",
         {"wayland", "xcb"},
         {},
         {},
         QStringLiteral("QT_QPA_PLATFORM=wayland;xcb cannot be used: the Wayland display "
                        "wayland-1 answers but Qt's Wayland support is missing (Debian package "
                        "qt6-wayland); the display :1 answers but Qt's X11 support is missing "
                        "(Debian package libqt6gui6)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qpa.constData());
        DisplayProbe::Environment e = env();
        e.qpaPlatform = c.qpa;
        const PlatformChoice::Result r = PlatformChoice::decide(e, plugins(c.missing, c.broken));
        EXPECT_EQ(r.platform, c.platform);
        EXPECT_EQ(r.why, c.why);
    }
    // A display platform chosen by hand still needs its display.
    DisplayProbe::Environment e = env();
    e.display.clear();
    e.qpaPlatform = "xcb";
    EXPECT_EQ(PlatformChoice::decide(e, plugins({})).why,
              QStringLiteral("QT_QPA_PLATFORM=xcb cannot be used: the X11 platform needs "
                             "DISPLAY, which is empty"));
}

// The real lookup, on this machine's Qt: a plugin is found by the keys in its metadata (not by
// its file name) and loaded; other files in the folder are passed over.
TEST(QtPlatformPluginsTest, APluginIsFoundByItsKeysAndLoaded) {
    const QString system =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString offscreen = system + QStringLiteral("/libqoffscreen.so");
    if (!QFile::exists(offscreen))
        GTEST_SKIP() << "Qt's offscreen platform plugin is not installed in "
                     << system.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(offscreen, dir.filePath(QStringLiteral("renamed.so"))));
    QFile notAPlugin(dir.filePath(QStringLiteral("libqwayland-generic.so")));
    ASSERT_TRUE(notAPlugin.open(QIODevice::WriteOnly));
    notAPlugin.write("not a shared object");
    notAPlugin.close();

    const QtPlatformPlugins plugins({dir.path()});
    EXPECT_EQ(plugins.find("offscreen").availability, Availability::Loads);
    EXPECT_EQ(plugins.find("wayland").availability, Availability::Missing);
    EXPECT_EQ(
        QtPlatformPlugins({dir.filePath(QStringLiteral("none"))}).find("offscreen").availability,
        Availability::Missing);
    // Only files named *.so count: a plugin put aside under another name is no plugin.
    QTemporaryDir aside;
    ASSERT_TRUE(QFile::copy(offscreen, aside.filePath(QStringLiteral("libqoffscreen.so.old"))));
    EXPECT_EQ(QtPlatformPlugins({aside.path()}).find("offscreen").availability,
              Availability::Missing);
}

} // namespace
