#pragma once

#include "shell/DBusTrayTypes.h"

#include <QDBusContext>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class QAction;

namespace zarq {

// A QMenu as a com.canonical.dbusmenu object, the menu a StatusNotifierItem host draws itself
// on a right click. Exported by StatusNotifierItem with the scriptable slots, signals and
// properties below.
//
// The root (id 0) holds the menu's actions in their order, each with a stable id of its own:
// "label" (the mnemonic '&' written as '_'), "enabled", "visible", a checkable one also its
// "toggle-type" and "toggle-state"; a separator is an entry of "type" "separator". The tray
// menu is a handful of plain actions: an action that opens a submenu is left out. A "clicked"
// event triggers the action, once the call has been answered. Any change to the menu's
// actions sends LayoutUpdated with a new revision.
class DBusMenuExporter : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuExporter(QObject* parent = nullptr);

    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    uint revision() const { return m_revision; }

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // A label as dbusmenu writes it: "&Exit" -> "_Exit", "a && b" -> "a & b", "a_b" -> "a__b".
    static QString dbusLabel(const QString& text);

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                zarq::DBusMenuLayoutItem& layout);
    Q_SCRIPTABLE zarq::DBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                           const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data,
                            uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const zarq::DBusMenuEventList& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAction*> exportedActions() const;
    int idOf(QAction* action);
    QAction* actionOf(int id) const;
    QVariantMap propertiesOf(int id, const QStringList& names) const;
    bool handleEvent(int id, const QString& eventId);
    void invalidArgs(const QString& message);

    QPointer<QMenu> m_menu;
    QObject* m_watchedMenu = nullptr; // the same menu, for the event filter's comparison
    QHash<QAction*, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextId = 1;
    uint m_revision = 1;
    // Coalesces a burst of changes (a retranslated menu) into one LayoutUpdated.
    QTimer m_changed;
};

} // namespace zarq
