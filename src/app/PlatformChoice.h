#pragma once

#include "app/DisplayProbe.h"
#include "app/QtPlatformPlugins.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace zarq {

// Which Qt platform the window program runs on, decided before any GUI library is loaded:
// Qt ends the process (a core dump, no sign-in) when its display connection fails or no
// platform plugin can be loaded, so both are checked here and the program runs headless
// instead, saying why.
//
// A platform the user chose (QT_QPA_PLATFORM, one name or several separated by ';') is kept:
// the first of its entries that can be used is taken. Otherwise the Wayland display is taken
// when it answers and Qt's Wayland support loads, else the X display (XWayland too); on GNOME
// the X display comes first, as in Qt itself (its Wayland windows lack the desktop's title
// bars there).
class PlatformChoice {
public:
    // Whether the plugin for a platform name is there and loads.
    using PluginCheck = std::function<QtPlatformPlugins::Lookup(const QByteArray& platform)>;

    struct Result {
        QByteArray platform; // the QT_QPA_PLATFORM entry to start on; empty: no window
        QString why;         // with no platform: one sentence saying why and what to install
    };

    static Result decide(const DisplayProbe::Environment& env, const PluginCheck& plugins);
};

} // namespace zarq
