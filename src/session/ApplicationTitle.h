#pragma once

#include <QCoreApplication>
#include <QString>

namespace zarq {

// The application's title as written. The single-instance guard derives the name of its lock
// and local server from it, so every copy of the program must agree on it whatever its
// language: it is never translated. The autostart entry names the program with it too.
inline QString applicationTitle() {
    return QStringLiteral("TERVAN 蓝杉果动态域名客户端");
}

// The title as the user reads it, in the window's language: the caption of the application's
// error box and of plain notices.
inline QString shownApplicationTitle() {
    return QCoreApplication::translate("zarq::ApplicationTitle", "TERVAN 蓝杉果动态域名客户端");
}

} // namespace zarq
