#include "shell/Skin.h"

#include "shell/PngIconEngine.h"
#include "shell/SkinStyle.h"

#include <QApplication>
#include <QFont>

namespace zarq {

namespace {

// What the window manager and the tray host get; the installed icon theme has 256 as well.
// Every size is sent to the X server with every window the program makes, and drawn for it.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128};
constexpr int kFontPointSize = 9;

void addPicture(QIcon& icon, const QString& path) {
    icon.addPixmap(QPixmap::fromImage(PngIconEngine::readPng(path)));
}

} // namespace

void Skin::apply(QApplication& app) {
    QApplication::setStyle(new SkinStyle);
    QFont font = QApplication::font();
    font.setPointSize(kFontPointSize);
    QApplication::setFont(font);
    app.setWindowIcon(applicationIcon());
}

QString Skin::applicationIconPath(int size) {
    return QStringLiteral(":/zarq/icons/zarq-%1.png").arg(size);
}

QIcon Skin::applicationIcon() {
    QList<PngIconEngine::File> files;
    for (int size : kIconSizes)
        files.append({size, applicationIconPath(size)});
    return QIcon(new PngIconEngine(std::move(files)));
}

QIcon Skin::trayIcon() {
    // The window icon apply() set, when it ran: one decoded copy of the pictures serves both.
    const QIcon applied = QGuiApplication::windowIcon();
    return applied.isNull() ? applicationIcon() : applied;
}

QIcon Skin::icon(Picture picture) {
    QIcon icon;
    switch (picture) {
    case Picture::DomainPage:
        addPicture(icon, QStringLiteral(":/zarq/icons/tab-domain.png"));
        break;
    case Picture::NetworkPage:
        addPicture(icon, QStringLiteral(":/zarq/icons/tab-network.png"));
        break;
    case Picture::Error:
        addPicture(icon, QStringLiteral(":/zarq/icons/error-32.png"));
        addPicture(icon, QStringLiteral(":/zarq/icons/error-64.png"));
        break;
    }
    return icon;
}

QPixmap Skin::pixmap(Picture picture, int size) {
    return icon(picture).pixmap(QSize(size, size));
}

} // namespace zarq
