#pragma once

#include <QByteArray>

class QWidget;

namespace zarq {

// Brings a top-level window on screen for the user: shows it when hidden (in the tray),
// restores it when minimised, raises it above the other windows and gives it the focus; a
// modal dialog or box open at the time is restored and raised over it and keeps the focus.
// The main window uses it for the tray's double click and "显示主界面(&S)", and for a second
// start of the program (TSingleInstance::showRequested), which passes on the activation token
// its launcher gave it. A window the desktop does not let take the focus asks for the user's
// attention instead.
void showAndRaise(QWidget* window, const QByteArray& activationToken = {});

} // namespace zarq
