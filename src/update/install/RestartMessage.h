#pragma once

#include <QCoreApplication>
#include <QString>

namespace zarq {

// The program's notice before it ends for the updater, in the window's language: the new
// version (empty in this program's forced configuration, which never compares versions) in
// its middle. Without a version the text is the one with nothing between the two halves.
class RestartMessage {
public:
    static QString text(const QString& newVersion) {
        if (newVersion.isEmpty())
            return QCoreApplication::translate(
                "zarq::RestartMessage",
                "温馨提示：本软件已升级至最新版本，需要重新运行后才能继续使用!");
        return QCoreApplication::translate(
                   "zarq::RestartMessage",
                   "温馨提示：本软件已升级至最新%1版本，需要重新运行后才能继续使用!")
            .arg(newVersion);
    }
};

} // namespace zarq
