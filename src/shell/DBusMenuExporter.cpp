/*
 * Serves the top-level actions of one QMenu over dbusmenu as a flat list under the root id 0. idOf
 * hands out ids on demand and keeps each one stable while its action lives, and actionOf accepts
 * an id only while its action is still exported. propertiesOf builds every reply from the action's
 * current state. The event filter and setMenu restart a zero-delay single-shot timer, whose
 * timeout raises the revision and sends one LayoutUpdated. Clicks arrive through Event and
 * EventGroup and trigger their action later from the event loop.
 */
#include "shell/DBusMenuExporter.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusError>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace zarq {

DBusMenuExporter::DBusMenuExporter(QObject* parent) : QObject(parent) {
    registerDBusTrayTypes();
    // A zero interval fires on the next pass of the event loop, so a burst of ActionChanged events
    // raises the revision by one, not once per event.
    m_changed.setSingleShot(true);
    m_changed.setInterval(0);
    connect(&m_changed, &QTimer::timeout, this, [this] {
        ++m_revision;
        emit LayoutUpdated(m_revision, 0);
    });
}

// Moves the event filter from the old menu to the new one and announces a new layout; setting the
// same menu again does nothing.
void DBusMenuExporter::setMenu(QMenu* menu) {
    if (m_menu == menu)
        return;
    if (m_menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    m_watchedMenu = menu;
    if (m_menu)
        m_menu->installEventFilter(this);
    m_changed.start();
}

QString DBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

QString DBusMenuExporter::dbusLabel(const QString& text) {
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'&') {
            // "&&" is a literal ampersand; a single one marks the next character.
            if (i + 1 < text.size() && text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else if (c == u'_') {
            // An underscore would read as a mnemonic marker, so a literal one is doubled.
            label += QStringLiteral("__");
        } else {
            label += c;
        }
    }
    return label;
}

bool DBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    // Compared as a plain object: a menu being destroyed still sends its events while it is no
    // longer a QMenu, and reading it through the QMenu pointer would be undefined.
    if (watched == m_watchedMenu &&
        (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved ||
         event->type() == QEvent::ActionChanged))
        m_changed.start();
    return QObject::eventFilter(watched, event);
}

// An action that carries a submenu is skipped, so its entries never receive ids.
QList<QAction*> DBusMenuExporter::exportedActions() const {
    QList<QAction*> actions;
    if (!m_menu)
        return actions;
    for (QAction* action : m_menu->actions())
        if (!action->menu())
            actions << action;
    return actions;
}

// An id is reused only while m_actions still maps it to this very action. The QPointer there turns
// null when the action is destroyed, so a new action at the same address gets a fresh id. Ids only
// grow.
int DBusMenuExporter::idOf(QAction* action) {
    auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd() && m_actions.value(*it) == action)
        return *it;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    return id;
}

// The id of a removed action, or of one that now carries a submenu, reads as no entry.
QAction* DBusMenuExporter::actionOf(int id) const {
    QAction* action = m_actions.value(id);
    return action && exportedActions().contains(action) ? action : nullptr;
}

// The root carries only children-display, and an unknown id gives an empty map. A non-empty names
// list keeps only the requested properties that exist, so asking a separator for "label" returns
// nothing.
QVariantMap DBusMenuExporter::propertiesOf(int id, const QStringList& names) const {
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction* action = actionOf(id)) {
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            properties.insert(QStringLiteral("label"), dbusLabel(action->text()));
            if (action->isCheckable()) {
                const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
                properties.insert(QStringLiteral("toggle-type"),
                                  radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        properties.insert(QStringLiteral("enabled"), action->isEnabled());
        properties.insert(QStringLiteral("visible"), action->isVisible());
    }
    if (names.isEmpty())
        return properties;
    QVariantMap asked;
    for (const QString& name : names)
        if (properties.contains(name))
            asked.insert(name, properties.value(name));
    return asked;
}

// In a direct in-process call the error is dropped; in a D-Bus call, the error reply replaces the
// method's return value.
void DBusMenuExporter::invalidArgs(const QString& message) {
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, message);
}

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayoutItem& layout) {
    // An unknown parent answers with an error and the current revision, leaving layout unfilled.
    if (parentId != 0 && !actionOf(parentId)) {
        invalidArgs(QStringLiteral("no menu entry %1").arg(parentId));
        return m_revision;
    }
    layout.id = parentId;
    layout.properties = propertiesOf(parentId, propertyNames);
    layout.children.clear();
    // Only the root has children here; a depth of 0 asks for the parent alone.
    if (parentId == 0 && recursionDepth != 0) {
        for (QAction* action : exportedActions()) {
            const int id = idOf(action);
            // The children are one level deep and have no children of their own.
            layout.children.push_back({id, propertiesOf(id, propertyNames), {}});
        }
    }
    return m_revision;
}

DBusMenuItemList DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                      const QStringList& propertyNames) {
    QList<int> wanted = ids;
    if (wanted.isEmpty()) {
        // No ids: every entry.
        wanted << 0;
        for (QAction* action : exportedActions())
            wanted << idOf(action);
    }
    DBusMenuItemList items;
    // Unknown ids are left out of the reply rather than failing the call.
    for (int id : wanted)
        if (id == 0 || actionOf(id))
            items << DBusMenuItem{id, propertiesOf(id, propertyNames)};
    return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name) {
    const QVariantMap properties = propertiesOf(id, {name});
    if (!properties.contains(name)) {
        invalidArgs(QStringLiteral("menu entry %1 has no property %2").arg(id).arg(name));
        return QDBusVariant(QString());
    }
    return QDBusVariant(properties.value(name));
}

// Id 0 is accepted but does nothing, and only a "clicked" on an enabled action that is not a
// separator triggers it. Returns false only for an unknown id that is not the root.
bool DBusMenuExporter::handleEvent(int id, const QString& eventId) {
    QAction* action = actionOf(id);
    if (id != 0 && !action)
        return false;
    if (action && eventId == u"clicked" && action->isEnabled() && !action->isSeparator()) {
        // After the reply: the action may end the program, and the host waits for its answer.
        QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
    }
    return true;
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (!handleEvent(id, eventId))
        invalidArgs(QStringLiteral("no menu entry %1").arg(id));
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEventList& events) {
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events)
        if (!handleEvent(event.id, event.eventId))
            idErrors << event.id;
    // Fails only when every event named an unknown entry; otherwise the unknown ids are returned
    // and the rest are handled. An empty list is not an error.
    if (!events.isEmpty() && idErrors.size() == events.size())
        invalidArgs(QStringLiteral("none of the menu entries exists"));
    return idErrors;
}

bool DBusMenuExporter::AboutToShow(int) {
    // The menu is always up to date: LayoutUpdated tells of every change.
    return false;
}

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    for (int id : ids)
        if (id != 0 && !actionOf(id))
            idErrors << id;
    // No entry needs an update, for the same reason as AboutToShow; only unknown ids are reported.
    return {};
}

} // namespace zarq
