#include "shell/SystemTrayBackend.h"

#include "shell/StatusNotifierItem.h"
#include "shell/StatusNotifierItemProbe.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>

namespace zarq {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

QtMessageHandler previousHandler = nullptr;

// Qt's tray code for X connects, by name, to a signal that only Qt's X11 support has. On any
// other platform (Wayland) the connect fails with a warning at the first show, while the icon
// is served as a StatusNotifierItem all the same: the warning is about Qt's internals, not
// about anything a user could act on, so exactly that one is dropped.
void dropForeignTraySignalWarning(QtMsgType type, const QMessageLogContext& context,
                                  const QString& message) {
    if (type == QtWarningMsg &&
        message.contains(u"No such signal QPlatformNativeInterface::systemTrayWindowChanged"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

void installTrayWarningFilter() {
    static const bool installed = [] {
        if (!QGuiApplication::platformName().startsWith(u"xcb"))
            previousHandler = qInstallMessageHandler(dropForeignTraySignalWarning);
        return true;
    }();
    (void)installed;
}

} // namespace

SystemTrayBackend::SystemTrayBackend(QObject* parent, HostProbe dockedAsStatusNotifierItem)
    : TrayBackend(parent), m_hostProbe(std::move(dockedAsStatusNotifierItem)) {
    installTrayWarningFilter();
    if (!m_hostProbe)
        m_hostProbe = &zarq::dockedAsStatusNotifierItem;
    connect(&m_icon, &QSystemTrayIcon::activated, this, &SystemTrayBackend::onActivated);
}

SystemTrayBackend::~SystemTrayBackend() = default;

bool SystemTrayBackend::isAvailable() const {
    if (m_ownItem)
        return !m_watcherOwner.isEmpty();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::setIcon(const QIcon& icon) {
    m_iconImage = icon;
    m_icon.setIcon(icon);
    if (m_ownItem)
        m_ownItem->setIcon(icon);
}

void SystemTrayBackend::setToolTip(const QString& tip) {
    m_tip = tip;
    m_icon.setToolTip(tip);
    if (m_ownItem)
        m_ownItem->setToolTip(tip);
}

void SystemTrayBackend::setMenu(QMenu* menu) {
    m_menu = menu;
    m_icon.setContextMenu(menu);
    if (m_ownItem)
        m_ownItem->setMenu(menu);
}

void SystemTrayBackend::popUpMenu(QMenu* menu, const QPoint& pos) {
    // QSystemTrayIcon shows its context menu on the right press by itself (and a
    // StatusNotifierItem host draws it itself); popping it up again would show it twice. The
    // own item's host asks for the menu (ContextMenu) only when it draws none.
    if (m_ownItem && menu)
        menu->popup(pos);
}

void SystemTrayBackend::show() {
    m_shown = true;
    if (m_ownItem) {
        m_ownItem->show();
        return;
    }
    // A visible QSystemTrayIcon docks itself again whenever a tray host (re)appears.
    m_icon.show();
    watchForWatcher();
    takeOverIfNeeded();
}

void SystemTrayBackend::hide() {
    m_shown = false;
    if (m_ownItem)
        m_ownItem->hide();
    else
        m_icon.hide();
}

void SystemTrayBackend::watchForWatcher() {
    if (m_watcherWatch)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    m_watcherWatch = new QDBusServiceWatcher(kWatcherService, bus,
                                             QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcherWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                onWatcherOwnerChanged(owner);
            });
    // Asked after the watch begins, so no change falls between the two. A watcher may be there
    // already although Qt found none: it came after Qt looked, or had no host yet.
    m_watcherOwner = bus.interface()->serviceOwner(kWatcherService).value();
}

void SystemTrayBackend::onWatcherOwnerChanged(const QString& owner) {
    m_watcherOwner = owner;
    if (owner.isEmpty())
        return;
    if (m_ownItem) {
        // A new watcher knows nothing of the items the last one had.
        m_ownItem->registerWithWatcher();
        return;
    }
    takeOverIfNeeded();
}

void SystemTrayBackend::takeOverIfNeeded() {
    if (m_ownItem || !m_shown || m_watcherOwner.isEmpty())
        return;
    // Qt's own item registers again with every new watcher by itself; an XEmbed tray that holds
    // Qt's icon shows it already.
    if (m_hostProbe() || QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_ownItem = std::make_unique<StatusNotifierItem>();
    connect(m_ownItem.get(), &StatusNotifierItem::activated, this,
            [this](QPoint pos) { emit mouseEvent(Event::PrimaryActivation, pos); });
    connect(m_ownItem.get(), &StatusNotifierItem::secondaryActivated, this,
            [this](QPoint pos) { emitClick(Event::MiddlePress, Event::MiddleRelease, pos); });
    connect(m_ownItem.get(), &StatusNotifierItem::contextMenuRequested, this,
            [this](QPoint pos) { emitClick(Event::RightPress, Event::RightRelease, pos); });
    m_ownItem->setIcon(m_iconImage);
    m_ownItem->setToolTip(m_tip);
    m_ownItem->setMenu(m_menu);
    m_icon.hide();
    m_ownItem->show();
}

void SystemTrayBackend::emitClick(Event press, Event release, QPoint pos) {
    emit mouseEvent(press, pos);
    emit mouseEvent(release, pos);
}

bool SystemTrayBackend::onStatusNotifierHost() {
    if (!m_statusNotifierHost)
        m_statusNotifierHost = m_hostProbe();
    return *m_statusNotifierHost;
}

void SystemTrayBackend::onActivated(QSystemTrayIcon::ActivationReason reason) {
    const QPoint pos = QCursor::pos();
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (onStatusNotifierHost()) {
            emit mouseEvent(Event::PrimaryActivation, pos);
            break;
        }
        emitClick(Event::LeftPress, Event::LeftRelease, pos);
        break;
    case QSystemTrayIcon::DoubleClick:
        emitClick(Event::LeftDoubleClick, Event::LeftRelease, pos);
        break;
    case QSystemTrayIcon::Context:
        emitClick(Event::RightPress, Event::RightRelease, pos);
        break;
    case QSystemTrayIcon::MiddleClick:
        emitClick(Event::MiddlePress, Event::MiddleRelease, pos);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace zarq
