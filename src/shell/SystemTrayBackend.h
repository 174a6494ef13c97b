#pragma once

#include "shell/TrayBackend.h"

#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace zarq {

class StatusNotifierItem;

// The real notification area, through QSystemTrayIcon (StatusNotifierItem or the XEmbed
// tray, whichever the desktop offers). QSystemTrayIcon reports clicks rather than button
// presses; they are translated into the events the tray icon works on.
//
// On an XEmbed tray: a click (Trigger) is a left press and release, a double click (the
// second press of a double click) is LeftDoubleClick, the context request a right press and
// release. A StatusNotifierItem host gives only its primary activation, which Qt also calls
// Trigger; there it is PrimaryActivation. Which of the two hosts Qt docked into is asked of
// `dockedAsStatusNotifierItem` (default: the session bus, see StatusNotifierItemProbe.h) at
// the first Trigger, and kept: Qt never changes its choice while the process runs.
//
// So when the program starts before a StatusNotifierItem panel (one restarted, or slow at
// log-in), Qt's icon waits for an XEmbed tray that may never come. While the icon is shown, the
// session bus is watched for the owner of org.kde.StatusNotifierWatcher: when a watcher is there
// (at show() or later), Qt's icon is no StatusNotifierItem and no XEmbed tray holds it
// (QSystemTrayIcon::isSystemTrayAvailable() is false), the program serves its own
// StatusNotifierItem from then on and hides Qt's icon, so that an XEmbed tray appearing next to
// the panel (as a panel's XEmbed bridge does) docks no second one. The own item registers with
// every new owner of the watcher; its Activate is PrimaryActivation, its SecondaryActivate a
// middle click, its ContextMenu a right click whose menu popUpMenu() shows.
class SystemTrayBackend : public TrayBackend {
    Q_OBJECT
public:
    using HostProbe = std::function<bool()>;

    explicit SystemTrayBackend(QObject* parent = nullptr,
                               HostProbe dockedAsStatusNotifierItem = {});
    ~SystemTrayBackend() override;

    bool isAvailable() const override;
    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& tip) override;
    void setMenu(QMenu* menu) override;
    void popUpMenu(QMenu* menu, const QPoint& pos) override;
    void show() override;
    void hide() override;

    // The Qt tray icon underneath (for balloon messages, and for tests to activate it).
    QSystemTrayIcon* trayIcon() { return &m_icon; }

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    bool onStatusNotifierHost();
    void watchForWatcher();
    void onWatcherOwnerChanged(const QString& owner);
    void takeOverIfNeeded();
    void emitClick(Event press, Event release, QPoint pos);

    QSystemTrayIcon m_icon;
    HostProbe m_hostProbe;
    std::optional<bool> m_statusNotifierHost;

    bool m_shown = false;
    QIcon m_iconImage;
    QString m_tip;
    QPointer<QMenu> m_menu;
    QDBusServiceWatcher* m_watcherWatch = nullptr;
    QString m_watcherOwner;
    std::unique_ptr<StatusNotifierItem> m_ownItem;
};

} // namespace zarq
