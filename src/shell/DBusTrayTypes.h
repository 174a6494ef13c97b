#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <vector>

class QIcon;

namespace zarq {

// The D-Bus structures of the StatusNotifierItem and com.canonical.dbusmenu protocols, with their
// marshalling. registerDBusTrayTypes() makes them known to QtDBus; it must run before an object
// using them is exported.

// One picture of an icon, "(iiay)": width, height and ARGB32 pixels, each in network byte order.
struct DBusImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using DBusImageList = QList<DBusImage>;

// The item's tooltip, "(sa(iiay)ss)": icon name, icon pictures, title, description.
struct DBusToolTip {
    QString iconName;
    DBusImageList image;
    QString title;
    QString description;
};

// One menu entry with its children, "(ia{sv}av)"; each child travels wrapped in a variant.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    std::vector<DBusMenuLayoutItem> children;
};

// One entry's properties, "(ia{sv})".
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// One event of EventGroup, "(isvu)".
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

void registerDBusTrayTypes();

// The icon's pictures at a few tray sizes (the sizes it has up to 64 pixels, or the usual
// 16 to 48 when it names none).
DBusImageList dbusImages(const QIcon& icon);

QDBusArgument& operator<<(QDBusArgument& arg, const DBusImage& image);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusImage& image);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

} // namespace zarq

Q_DECLARE_METATYPE(zarq::DBusImage)
Q_DECLARE_METATYPE(zarq::DBusToolTip)
Q_DECLARE_METATYPE(zarq::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(zarq::DBusMenuItem)
Q_DECLARE_METATYPE(zarq::DBusMenuEvent)
