#include "shell/WindowActivation.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zarq {

namespace {
// How long the desktop may take to hand the focus over before the window asks for attention.
constexpr int kFocusGraceMs = 500;

void bringUp(QWidget* window) {
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

void showAndRaise(QWidget* window, const QByteArray& activationToken) {
    if (!window)
        return;
    // A Wayland compositor gives the focus only to a request that carries a token from a launch
    // the user made; Qt's Wayland support sends the one in this variable with its next
    // activation request. Qt's X11 support reads the launch's id only when it starts, so there
    // the token is not used and the window manager decides as for any activation.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    bringUp(window);
    // A dialog or box open over the window comes back with it and keeps the focus. Some window
    // managers minimise a dialog on its own (its owner goes to the tray with it): the window
    // alone would come back unable to take any input, the dialog out of sight.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window)
        bringUp(modal);
    QTimer::singleShot(kFocusGraceMs, window, [window = QPointer<QWidget>(window)] {
        if (window && window->isVisible() && !window->isActiveWindow())
            QApplication::alert(window);
    });
}

} // namespace zarq
