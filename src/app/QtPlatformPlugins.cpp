#include "app/QtPlatformPlugins.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <algorithm>

namespace zarq {

QStringList QtPlatformPlugins::standardFolders() {
    if (const QString test = qEnvironmentVariable(kTestFolderVariable); !test.isEmpty())
        return {test};
    QStringList folders;
    const QString platformPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPath.isEmpty())
        folders << platformPath;
    const QStringList pluginPaths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& path : pluginPaths)
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        folders << QFileInfo(self).path() + QStringLiteral("/platforms");
    return folders;
}

QtPlatformPlugins::Lookup QtPlatformPlugins::find(const QByteArray& platform) const {
    const QString wanted = QString::fromLocal8Bit(platform).toLower();
    QString loadError;
    for (const QString& folder : m_folders) {
        // Filtered here rather than with a name filter, which Qt matches with a regular
        // expression: that would load and compile PCRE into the long-lived window program.
        QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        files.removeIf([](const QFileInfo& file) { return !file.fileName().endsWith(".so"); });
        // Qt's own plugins carry the platform in their file names (libqxcb.so,
        // libqwayland-generic.so): those are read first, which mostly spares reading the rest.
        std::stable_partition(files.begin(), files.end(), [&](const QFileInfo& file) {
            return file.fileName().contains(wanted);
        });
        for (const QFileInfo& file : files) {
            QPluginLoader loader(file.absoluteFilePath());
            // The keys come from the file's metadata section: nothing is loaded to read them.
            const QJsonArray keys = loader.metaData()
                                        .value(QStringLiteral("MetaData"))
                                        .toObject()
                                        .value(QStringLiteral("Keys"))
                                        .toArray();
            const bool matches = std::any_of(keys.begin(), keys.end(), [&](const auto& key) {
                return key.toString().toLower() == wanted;
            });
            if (!matches)
                continue;
            // Loading it pulls in every library it needs, as Qt's own load would.
            if (!m_load || loader.load())
                return {Availability::Loads, {}};
            loadError = loader.errorString();
        }
    }
    if (!loadError.isEmpty())
        return {Availability::DoesNotLoad, loadError};
    return {Availability::Missing, {}};
}

} // namespace zarq
