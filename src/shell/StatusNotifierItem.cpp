#include "shell/StatusNotifierItem.h"

#include "session/ApplicationTitle.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace zarq {

namespace {

int itemCount = 0;

constexpr QDBusConnection::RegisterOptions kExported = QDBusConnection::ExportScriptableSlots |
                                                       QDBusConnection::ExportScriptableSignals |
                                                       QDBusConnection::ExportAllProperties;

QString connectionName(int n) {
    return QStringLiteral("zarq-status-notifier-item-%1").arg(n);
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QObject* parent)
    : QObject(parent), m_connectionName(connectionName(++itemCount)),
      m_connection(m_connectionName),
      m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                        .arg(QCoreApplication::applicationPid())
                        .arg(itemCount)) {
    registerDBusTrayTypes();
}

StatusNotifierItem::~StatusNotifierItem() {
    hide();
    m_connection = QDBusConnection(QString());
    // Also when the connection failed: connectToBus keeps a name it could not connect.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString StatusNotifierItem::id() const {
    return QCoreApplication::applicationName();
}

QString StatusNotifierItem::title() const {
    // What panels show as the item's name: the title the window carries, in its language.
    return shownApplicationTitle();
}

DBusToolTip StatusNotifierItem::toolTip() const {
    return {QString(), {}, m_tip, QString()};
}

QDBusObjectPath StatusNotifierItem::menu() const {
    return QDBusObjectPath(QStringLiteral("/MenuBar"));
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    if (!m_pixmaps.isEmpty() && icon.cacheKey() == m_icon.cacheKey())
        return;
    m_icon = icon;
    m_pixmaps = dbusImages(icon);
    emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& tip) {
    if (tip == m_tip)
        return;
    m_tip = tip;
    emit NewToolTip();
}

void StatusNotifierItem::setMenu(QMenu* menu) {
    m_menu.setMenu(menu);
}

void StatusNotifierItem::show() {
    if (m_shown)
        return;
    if (!m_connection.isConnected())
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!m_connection.isConnected())
        return;
    m_connection.registerObject(QStringLiteral("/StatusNotifierItem"), this, kExported);
    m_connection.registerObject(menu().path(), &m_menu, kExported);
    m_connection.registerService(m_serviceName);
    m_shown = true;
    registerWithWatcher();
}

void StatusNotifierItem::hide() {
    if (!m_shown)
        return;
    m_shown = false;
    // The watcher and the host follow the bus name: once it is gone, so is the item.
    m_connection.unregisterService(m_serviceName);
    m_connection.unregisterObject(menu().path());
    m_connection.unregisterObject(QStringLiteral("/StatusNotifierItem"));
}

void StatusNotifierItem::registerWithWatcher() {
    if (!m_shown)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Nothing waits for the answer: a watcher that refuses leaves the item unseen either way.
    m_connection.asyncCall(call);
}

void StatusNotifierItem::Activate(int x, int y) {
    emit activated(QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    emit secondaryActivated(QPoint(x, y));
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    emit contextMenuRequested(QPoint(x, y));
}

void StatusNotifierItem::Scroll(int, const QString&) {
    // The icon has nothing to scroll through.
}

} // namespace zarq
