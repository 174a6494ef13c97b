// The tray menu as a StatusNotifierItem host reads it (com.canonical.dbusmenu), called here
// the way QtDBus calls the exporter's slots for the host.
#include "shell/DBusMenuExporter.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusMetaType>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zarq;

namespace {

// An ampersand mnemonic becomes '_', "&&" becomes a literal '&', and a literal '_' is doubled. For
// "&&&Both", the "&&" gives "&" and "&B" gives "_B", which makes "&_Both".
TEST(DBusMenuExporter, WritesMnemonicsAsDBusMenuDoes) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"&Exit", "_Exit"},
        {"显示主界面(&S)", "显示主界面(_S)"},
        {"Salt && pepper", "Salt & pepper"},
        {"snake_case", "snake__case"},
        {"&&&Both", "&_Both"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DBusMenuExporter::dbusLabel(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.label))
            << c.text;
}

TEST(DBusMenuExporter, TheTypesHaveTheProtocolsSignatures) {
    // The types must be registered before QtDBus can report their signatures.
    registerDBusTrayTypes();
    const struct {
        QMetaType type;
        const char* signature;
    } cases[] = {
        {QMetaType::fromType<DBusImageList>(), "a(iiay)"},
        {QMetaType::fromType<DBusToolTip>(), "(sa(iiay)ss)"},
        {QMetaType::fromType<DBusMenuLayoutItem>(), "(ia{sv}av)"},
        {QMetaType::fromType<DBusMenuItemList>(), "a(ia{sv})"},
        {QMetaType::fromType<DBusMenuEventList>(), "a(isvu)"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(QDBusMetaType::typeToSignature(c.type), c.signature) << c.type.name();
}

// The menu holds Show, a separator, a disabled Exit, an invisible Hidden, a checked Check and the
// submenu Sub. processEvents lets the menu settle before any test queries it.
class DBusMenuExporterTest : public testing::Test {
protected:
    void SetUp() override {
        show = menu.addAction(QStringLiteral("&Show"));
        menu.addSeparator();
        exit = menu.addAction(QStringLiteral("E&xit"));
        exit->setEnabled(false);
        hidden = menu.addAction(QStringLiteral("Hidden"));
        hidden->setVisible(false);
        check = menu.addAction(QStringLiteral("Check"));
        check->setCheckable(true);
        check->setChecked(true);
        menu.addMenu(QStringLiteral("Sub"))->addAction(QStringLiteral("Inner"));
        exporter.setMenu(&menu);
        QCoreApplication::processEvents();
    }

    // Parent 0 with depth -1 asks for the whole tree. The revision it returns is kept so it can be
    // compared with LayoutUpdated.
    DBusMenuLayoutItem layout(const QStringList& names = {}) {
        DBusMenuLayoutItem root;
        revision = exporter.GetLayout(0, -1, names, root);
        return root;
    }

    // label -> id of the root's children.
    QMap<QString, int> ids() {
        QMap<QString, int> byLabel;
        // Items are keyed by label; the separator has no label, so it is stored under the empty
        // string.
        for (const DBusMenuLayoutItem& item : layout().children)
            byLabel.insert(item.properties.value(QStringLiteral("label")).toString(), item.id);
        return byLabel;
    }

    QMenu menu;
    QAction* show = nullptr;
    QAction* exit = nullptr;
    QAction* hidden = nullptr;
    QAction* check = nullptr;
    DBusMenuExporter exporter;
    uint revision = 0;
};

// Root id 0 is the only container. The submenu is not exported, which leaves five flat children
// with distinct non-zero ids.
TEST_F(DBusMenuExporterTest, TheRootHoldsEveryPlainActionWithItsState) {
    const DBusMenuLayoutItem root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(),
              QStringLiteral("submenu"));
    ASSERT_EQ(root.children.size(), 5u) << "the submenu is left out";
    QSet<int> seen{0};
    for (const DBusMenuLayoutItem& item : root.children) {
        EXPECT_FALSE(seen.contains(item.id)) << item.id;
        seen.insert(item.id);
        EXPECT_TRUE(item.children.empty());
    }
    // p(i) gives the properties of the i-th child in menu order.
    const auto& p = [&](int i) { return root.children[size_t(i)].properties; };
    EXPECT_EQ(p(0).value(QStringLiteral("label")).toString(), QStringLiteral("_Show"));
    EXPECT_TRUE(p(0).value(QStringLiteral("enabled")).toBool());
    EXPECT_TRUE(p(0).value(QStringLiteral("visible")).toBool());
    // toggle-type is only sent for checkable actions; a checked action reports toggle-state 1.
    EXPECT_FALSE(p(0).contains(QStringLiteral("toggle-type")));
    EXPECT_EQ(p(1).value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
    EXPECT_FALSE(p(1).contains(QStringLiteral("label")));
    EXPECT_EQ(p(2).value(QStringLiteral("label")).toString(), QStringLiteral("E_xit"));
    EXPECT_FALSE(p(2).value(QStringLiteral("enabled")).toBool());
    EXPECT_FALSE(p(3).value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(p(4).value(QStringLiteral("toggle-type")).toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(p(4).value(QStringLiteral("toggle-state")).toInt(), 1);
}

// A property filter limits each item to the named keys. Depth 0 gives the item without its
// children, and asking for a child id returns that item itself.
TEST_F(DBusMenuExporterTest, OnlyTheAskedPropertiesAndDepthAreGiven) {
    for (const DBusMenuLayoutItem& item : layout({QStringLiteral("label")}).children)
        for (const QString& key : item.properties.keys())
            EXPECT_EQ(key, QStringLiteral("label"));
    DBusMenuLayoutItem alone;
    exporter.GetLayout(0, 0, {}, alone);
    EXPECT_TRUE(alone.children.empty());
    const int showId = ids().value(QStringLiteral("_Show"));
    DBusMenuLayoutItem item;
    exporter.GetLayout(showId, -1, {}, item);
    EXPECT_EQ(item.id, showId);
    EXPECT_EQ(item.properties.value(QStringLiteral("label")).toString(), QStringLiteral("_Show"));

    const DBusMenuItemList one = exporter.GetGroupProperties({showId}, {});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].id, showId);
    EXPECT_EQ(one[0].properties.value(QStringLiteral("label")).toString(), QStringLiteral("_Show"));
    // Empty id and property lists mean everything: the root plus its five children.
    EXPECT_EQ(exporter.GetGroupProperties({}, {}).size(), 6) << "the root and its five entries";
    EXPECT_EQ(exporter.GetProperty(showId, QStringLiteral("label")).variant().toString(),
              QStringLiteral("_Show"));
}

// The click is delivered after the event loop runs, not inside the D-Bus call, and "hovered"
// triggers nothing. EventGroup and AboutToShowGroup return the ids they do not know, here 999.
// AboutToShowGroup reports no items needing an update.
TEST_F(DBusMenuExporterTest, AClickTriggersItsActionOnceTheCallIsAnswered) {
    const QMap<QString, int> byLabel = ids();
    QSignalSpy shown(show, &QAction::triggered);
    QSignalSpy exited(exit, &QAction::triggered);
    exporter.Event(byLabel.value(QStringLiteral("_Show")), QStringLiteral("hovered"),
                   QDBusVariant(0), 0);
    exporter.Event(byLabel.value(QStringLiteral("_Show")), QStringLiteral("clicked"),
                   QDBusVariant(0), 0);
    EXPECT_EQ(shown.count(), 0) << "not inside the host's call";
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 1);
    exporter.Event(byLabel.value(QStringLiteral("E_xit")), QStringLiteral("clicked"),
                   QDBusVariant(0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(exited.count(), 0) << "a disabled entry does nothing";

    const QList<int> errors = exporter.EventGroup(
        {{byLabel.value(QStringLiteral("_Show")), QStringLiteral("clicked"), QDBusVariant(0), 0},
         {999, QStringLiteral("clicked"), QDBusVariant(0), 0}});
    EXPECT_EQ(errors, QList<int>{999});
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 2);

    QList<int> idErrors;
    EXPECT_TRUE(exporter.AboutToShowGroup({0, 999}, idErrors).isEmpty());
    EXPECT_EQ(idErrors, QList<int>{999});
}

// Several changes made before the event loop runs produce a single LayoutUpdated with a higher
// revision for parent 0. The next GetLayout returns that same revision. Renamed items keep their
// ids, and a removed item's id no longer triggers anything.
TEST_F(DBusMenuExporterTest, ChangesToTheActionsSendANewLayout) {
    const QMap<QString, int> before = ids();
    const uint first = revision;
    QSignalSpy updated(&exporter, &DBusMenuExporter::LayoutUpdated);

    show->setText(QStringLiteral("&Open"));
    show->setText(QStringLiteral("&Open window"));
    QCoreApplication::processEvents();
    ASSERT_EQ(updated.count(), 1) << "one update for a burst of changes";
    EXPECT_GT(updated[0][0].toUInt(), first);
    EXPECT_EQ(updated[0][1].toInt(), 0);
    const QMap<QString, int> renamed = ids();
    EXPECT_EQ(revision, updated[0][0].toUInt());
    EXPECT_EQ(renamed.value(QStringLiteral("_Open window")), before.value(QStringLiteral("_Show")))
        << "an entry keeps its id";

    QAction* added = menu.addAction(QStringLiteral("Added"));
    QCoreApplication::processEvents();
    EXPECT_EQ(updated.count(), 2);
    EXPECT_TRUE(ids().contains(QStringLiteral("Added")));

    const int removedId = ids().value(QStringLiteral("Added"));
    QSignalSpy triggered(added, &QAction::triggered);
    menu.removeAction(added);
    QCoreApplication::processEvents();
    EXPECT_EQ(updated.count(), 3);
    EXPECT_FALSE(ids().contains(QStringLiteral("Added")));
    exporter.Event(removedId, QStringLiteral("clicked"), QDBusVariant(0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(triggered.count(), 0) << "an entry no longer in the menu does nothing";
    // removeAction does not delete the action, so it is deleted here.
    delete added;
}

} // namespace
