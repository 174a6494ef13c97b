#include "shell/SystemTrayBackend.h"

#include "shell/StatusNotifierItemProbe.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

namespace zarq {

namespace {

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

bool SystemTrayBackend::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::setIcon(const QIcon& icon) {
    m_icon.setIcon(icon);
}

void SystemTrayBackend::setToolTip(const QString& tip) {
    m_icon.setToolTip(tip);
}

void SystemTrayBackend::setMenu(QMenu* menu) {
    m_icon.setContextMenu(menu);
}

void SystemTrayBackend::popUpMenu(QMenu*, const QPoint&) {
    // QSystemTrayIcon shows its context menu on the right press by itself (and a
    // StatusNotifierItem host draws it itself); popping it up again would show it twice.
}

void SystemTrayBackend::show() {
    // A visible QSystemTrayIcon docks itself again whenever a tray host (re)appears.
    m_icon.show();
}

void SystemTrayBackend::hide() {
    m_icon.hide();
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
        emit mouseEvent(Event::LeftPress, pos);
        emit mouseEvent(Event::LeftRelease, pos);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit mouseEvent(Event::LeftDoubleClick, pos);
        emit mouseEvent(Event::LeftRelease, pos);
        break;
    case QSystemTrayIcon::Context:
        emit mouseEvent(Event::RightPress, pos);
        emit mouseEvent(Event::RightRelease, pos);
        break;
    case QSystemTrayIcon::MiddleClick:
        emit mouseEvent(Event::MiddlePress, pos);
        emit mouseEvent(Event::MiddleRelease, pos);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace zarq
