/*
 * Picks the Qt platform entry the window program starts on, without loading a GUI library.
 * decide() goes through either the user's QT_QPA_PLATFORM entries or candidates built from the
 * display variables. Each one goes through entryReason(): first the display must answer, then the
 * plugin must load. The first usable entry wins; otherwise every reason is joined with "; " into
 * one message.
 */
#include "app/PlatformChoice.h"

#include <QStringList>

namespace zarq {

namespace {

// A prefix match, so "wayland" and names beginning with it, such as "wayland-egl", are all treated
// as Wayland.
bool isWayland(const QByteArray& name) {
    return name.startsWith("wayland");
}

// Empty when the display a platform needs answers (or it needs none), else why not.
QString displayReason(const QByteArray& name, const DisplayProbe::Environment& env) {
    // The name arrives trimmed, lowercased and without its ":" options.
    if (name == "xcb") {
        if (env.display.isEmpty())
            return QStringLiteral("the X11 platform needs DISPLAY, which is empty");
        return DisplayProbe::probeX11(env.display, env.x11SocketDir, env.tcpTimeoutMs);
    }
    if (isWayland(name)) {
        if (env.waylandDisplay.isEmpty())
            return QStringLiteral("the Wayland platform needs WAYLAND_DISPLAY, which is empty");
        return DisplayProbe::probeWayland(env.waylandDisplay, env.runtimeDir);
    }
    return {}; // offscreen, vnc, eglfs, ...: no display server
}

// Why Qt's support for a platform whose display answers cannot be used.
QString pluginReason(const QByteArray& name, const DisplayProbe::Environment& env,
                     const QtPlatformPlugins::Lookup& plugin) {
    // Missing and DoesNotLoad get different messages: a load error is quoted, while a missing
    // Wayland or X11 plugin names the package to install.
    const bool missing = plugin.availability == QtPlatformPlugins::Availability::Missing;
    QString what;
    if (isWayland(name))
        what = QStringLiteral("the Wayland display %1 answers but Qt's Wayland support")
                   .arg(QString::fromLocal8Bit(env.waylandDisplay));
    else if (name == "xcb")
        what = QStringLiteral("the display %1 answers but Qt's X11 support")
                   .arg(QString::fromLocal8Bit(env.display));
    else
        what = QStringLiteral("Qt's platform %1").arg(QString::fromLocal8Bit(name));
    if (!missing)
        return QStringLiteral("%1 does not load (%2)").arg(what, plugin.error);
    if (isWayland(name))
        return what + QStringLiteral(" is missing (Debian package qt6-wayland)");
    if (name == "xcb")
        return what + QStringLiteral(" is missing (Debian package libqt6gui6)");
    return what + QStringLiteral(" is not installed");
}

// Empty when the entry ("name" or "name:options") can be started on, else why not.
QString entryReason(const QByteArray& entry, const DisplayProbe::Environment& env,
                    const PlatformChoice::PluginCheck& plugins) {
    // For example, the entry "Wayland:opts" gives the name "wayland"; the options matter only to
    // Qt.
    const qsizetype colon = entry.indexOf(':');
    const QByteArray name = (colon < 0 ? entry : entry.first(colon)).trimmed().toLower();
    // The display is checked first, so no plugin is looked up or loaded for a display that does
    // not answer.
    if (QString why = displayReason(name, env); !why.isEmpty())
        return why;
    if (const QtPlatformPlugins::Lookup plugin = plugins(name);
        plugin.availability != QtPlatformPlugins::Availability::Loads)
        return pluginReason(name, env, plugin);
    return {};
}

} // namespace

PlatformChoice::Result PlatformChoice::decide(const DisplayProbe::Environment& env,
                                              const PluginCheck& plugins) {
    QStringList reasons;
    // A choice the user set is never replaced by a guess. The entry that wins is returned with its
    // options, and blank entries are skipped; a value such as ";" gives "it names no platform".
    if (!env.qpaPlatform.isEmpty()) {
        for (const QByteArray& entry : env.qpaPlatform.split(';')) {
            if (entry.trimmed().isEmpty())
                continue;
            const QString why = entryReason(entry.trimmed(), env, plugins);
            if (why.isEmpty())
                return {entry.trimmed(), {}};
            reasons << why;
        }
        if (reasons.isEmpty())
            reasons << QStringLiteral("it names no platform");
        return {
            {},
            QStringLiteral("QT_QPA_PLATFORM=%1 cannot be used: %2")
                .arg(QString::fromLocal8Bit(env.qpaPlatform), reasons.join(QStringLiteral("; ")))};
    }
    // For example, with both displays set and XDG_CURRENT_DESKTOP "ubuntu:GNOME", the order is
    // xcb, then wayland.
    QList<QByteArray> candidates;
    if (!env.waylandDisplay.isEmpty())
        candidates << "wayland";
    if (!env.display.isEmpty()) {
        if (env.currentDesktop.toLower().contains("gnome"))
            candidates.prepend("xcb");
        else
            candidates << "xcb";
    }
    for (const QByteArray& name : candidates) {
        const QString why = entryReason(name, env, plugins);
        if (why.isEmpty())
            return {name, {}};
        reasons << why;
    }
    // Reasons can be empty here only when neither display variable is set, because each candidate
    // tried adds a reason.
    if (reasons.isEmpty())
        return {{}, QStringLiteral("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)")};
    return {{}, reasons.join(QStringLiteral("; "))};
}

} // namespace zarq
