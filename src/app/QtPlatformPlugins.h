#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarq {

// Finds the plugin Qt would load for a platform name, in the folders Qt searches, and loads
// it. Qt ends the process when no platform can be set up, so a plugin that is missing (the
// Wayland one is a package of its own) or does not load is found out before Qt is asked.
class QtPlatformPlugins {
public:
    // Replaces the folders below with one folder, for the tests: the machine's own plugins
    // cannot be taken away otherwise.
    static constexpr const char* kTestFolderVariable = "ZARQ_TEST_QT_PLUGIN_DIR";

    // Where Qt looks: QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" under each QT_PLUGIN_PATH
    // entry, Qt's own plugin folder and the program's folder.
    static QStringList standardFolders();

    // `load` off: a plugin found counts as loading. For a process that only passes the window
    // on to another one, which checks again with loading (and loads the plugin anyway).
    explicit QtPlatformPlugins(QStringList folders, bool load = true)
        : m_folders(std::move(folders)), m_load(load) {}

    enum class Availability { Loads, Missing, DoesNotLoad };
    struct Lookup {
        Availability availability = Availability::Missing;
        QString error; // with DoesNotLoad: the loader's reason
    };

    // Whether a plugin for `platform` (a name without ':' options) is installed and loads.
    Lookup find(const QByteArray& platform) const;

private:
    QStringList m_folders;
    bool m_load = true;
};

} // namespace zarq
