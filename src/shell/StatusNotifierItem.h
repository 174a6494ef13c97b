#pragma once

#include "shell/DBusMenuExporter.h"
#include "shell/DBusTrayTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>
#include <QPoint>

class QMenu;

namespace zarq {

// The program's own StatusNotifierItem, for when Qt's tray icon cannot be one (see
// SystemTrayBackend): the object "/StatusNotifierItem" (org.kde.StatusNotifierItem) and its
// menu "/MenuBar" (DBusMenuExporter) on a session bus connection of their own, under the bus
// name "org.kde.StatusNotifierItem-<pid>-<n>", n counting the items the process made.
//
// show() puts both on the bus and registers the item with the StatusNotifierWatcher;
// hide() takes them off again, which tells the watcher and the host the item is gone.
// registerWithWatcher() registers it again, for a watcher that has just come (back). The
// host's calls come out as the signals activated (Activate), secondaryActivated and
// contextMenuRequested.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ noName)
    Q_PROPERTY(QString IconName READ noName)
    Q_PROPERTY(zarq::DBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noName)
    Q_PROPERTY(zarq::DBusImageList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ noName)
    Q_PROPERTY(zarq::DBusImageList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ noName)
    Q_PROPERTY(zarq::DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
public:
    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& tip);
    void setMenu(QMenu* menu);

    void show();
    void hide();
    bool isShown() const { return m_shown; }
    void registerWithWatcher();

    QString serviceName() const { return m_serviceName; }
    DBusMenuExporter* menuExporter() { return &m_menu; }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const;
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString noName() const { return {}; }
    DBusImageList iconPixmap() const { return m_pixmaps; }
    DBusImageList noPixmap() const { return {}; }
    DBusToolTip toolTip() const;
    QDBusObjectPath menu() const;
    bool itemIsMenu() const { return false; }

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    void activated(QPoint pos);
    void secondaryActivated(QPoint pos);
    void contextMenuRequested(QPoint pos);

private:
    // Connected at the first show(): an item never shown never touches the bus.
    QString m_connectionName;
    QDBusConnection m_connection;
    QString m_serviceName;
    DBusMenuExporter m_menu;
    QIcon m_icon;
    DBusImageList m_pixmaps;
    QString m_tip;
    bool m_shown = false;
};

} // namespace zarq
