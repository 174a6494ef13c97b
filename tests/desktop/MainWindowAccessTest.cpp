// The window and the login dialog to a user of the keyboard alone and of a screen reader:
// where the focus is shows, every control has the name of the label that stands for it, and
// links are links a screen reader can press.
#include "DesktopFixture.h"
#include "shell/NameEdit.h"
#include "shell/PasswordEdit.h"
#include "shell/SkinStyle.h"
#include "shell/TSkinLinkLabel.h"
#include "support/ScopedStyle.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace zarq;
using namespace zarq::test;

namespace {

class MainWindowAccessTest : public DesktopFixture {};

struct Spoken {
    QString name;
    QAccessible::Role role;
};

Spoken spoken(QWidget* widget) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    if (!a)
        return {QStringLiteral("(no interface)"), QAccessible::NoRole};
    return {a->text(QAccessible::Name), a->role()};
}

TEST_F(MainWindowAccessTest, EveryControlHasTheNameOfItsLabel) {
    TForm1 form(windowEnvironment());
    form.zArqLogin->Timer2->stop();
    struct Row {
        QWidget* widget;
        QString name;
        QAccessible::Role role;
    };
    const Row rows[] = {
        {form.domainInfo1, QStringLiteral("公网域名"), QAccessible::EditableText},
        {form.IpInfo, QStringLiteral("公网 IP"), QAccessible::EditableText},
        {form.domainInfo2, QStringLiteral("内网域名"), QAccessible::EditableText},
        {form.ipinfo2, QStringLiteral("内网 IP"), QAccessible::EditableText},
        {form.zArqLogin->Edit1, QStringLiteral("域名："), QAccessible::EditableText},
        {form.zArqLogin->PasswordEdit1, QStringLiteral("密码："), QAccessible::EditableText},
        {form.SkinLinkLabel1, QStringLiteral("免费注册"), QAccessible::Link},
        {form.SkinLinkLabel2, QStringLiteral("公网域名"), QAccessible::Link},
        {form.SkinLinkLabel3, QStringLiteral("IP:"), QAccessible::Link},
        {form.zArqLogin->SkinLinkLabel1, QStringLiteral("注册"), QAccessible::Link},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.widget->objectName().toStdString());
        const Spoken s = spoken(row.widget);
        EXPECT_EQ(s.name, row.name);
        EXPECT_EQ(s.role, row.role);
    }
    // The zone box says what it holds beside its value (on Linux Qt names it by the value).
    QAccessibleInterface* zone = QAccessible::queryAccessibleInterface(form.zArqLogin->ComboBox1);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->role(), QAccessible::ComboBox);
    EXPECT_TRUE(zone->text(QAccessible::Name) == QStringLiteral("域名后缀") ||
                zone->text(QAccessible::Description) == QStringLiteral("域名后缀"));
}

TEST_F(MainWindowAccessTest, ALinkIsPressedThroughItsPressActionAndAPlainLabelHasNone) {
    TSkinLinkLabel link(QStringLiteral("免费注册"));
    QSignalSpy clicked(&link, &TSkinLinkLabel::clicked);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_EQ(a->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    // The progress line is a link only while its caption leads somewhere.
    link.setLink(false);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
}

// The window starts with the focus on its tab bar: the current tab shows it.
TEST_F(MainWindowAccessTest, TheTabBarShowsTheKeyboardFocus) {
    const ScopedStyle skin(new SkinStyle);
    TForm1 form(windowEnvironment());
    form.zArqLogin->Timer2->stop();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTabBar* bar = form.SkinPageControl1->tabBar();
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->hasFocus(); }));
    const QImage focused = bar->grab().toImage();
    form.SkinButton2->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->hasFocus(); }));
    const QImage plain = bar->grab().toImage();
    ASSERT_EQ(focused.size(), plain.size());
    int orange = 0; // the skin's focus colour, where the two differ
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const QColor c = focused.pixelColor(x, y);
            if (c != plain.pixelColor(x, y) && c.red() > 200 && c.blue() < 80)
                ++orange;
        }
    }
    EXPECT_GT(orange, 20);
}

} // namespace

namespace {

// The window keeps its pixel sizes, but a larger desktop font widens what would cut its text:
// the login dialog's labels and zone box, the status bar's button.
TEST_F(MainWindowAccessTest, ALargerDesktopFontCutsNoText) {
    const ScopedStyle skin(new SkinStyle);
    const QFont before = QApplication::font();
    for (const int points : {9, 11, 14}) {
        SCOPED_TRACE(points);
        QFont larger = before;
        larger.setPointSize(points);
        QApplication::setFont(larger);
        TForm1 form(windowEnvironment());
        form.zArqLogin->Timer2->stop();
        TzArqLogin& login = *form.zArqLogin;
        for (QLabel* label : {login.SkinLabel1, login.SkinLabel2}) {
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        EXPECT_GE(login.ComboBox1->width(), login.ComboBox1->sizeHint().width());
        EXPECT_GE(form.SkinStatusBar1->height(), form.SkinButton2->sizeHint().height());
        // Never narrower than drawn.
        EXPECT_GE(login.SkinLabel1->width(), 40);
        EXPECT_GE(login.ComboBox1->width(), 121);
        EXPECT_GE(form.SkinStatusBar1->height(), 27);
    }
    QApplication::setFont(before);
}

} // namespace
