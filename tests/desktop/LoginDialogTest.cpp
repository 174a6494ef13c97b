/*
 * Tests the login dialog the main window creates: its texts, sizes and tab order, the name box's
 * lower-casing, and the password box's limit. It also tests how a submit, the auto-login tick and
 * leaving without a submit use the saved settings. Each dialog gets the fixture's login
 * environment and shortened waits, and a recorder in place of the main window collects the notices
 * it is sent. The fixture's server shows whether any request went out, and settings are read and
 * written through a registry store at the fixture's path.
 */
#include "DesktopFixture.h"
#include "platform/RegistryStore.h"
#include "session/LoginSettings.h"
#include "shell/NameEdit.h"
#include "shell/PasswordEdit.h"
#include "shell/TSkinLinkLabel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zarq;
using namespace zarq::test;

namespace {

// Stands in for the main window: counts the notices it is sent.
class NoticeRecorder : public QObject {
public:
    // Notice numbers in the order they arrived; tests that run several cases clear them between
    // cases.
    QList<int> numbers;

protected:
    // Any other event goes to QObject; a session notice is recorded and reported as handled.
    bool event(QEvent* e) override {
        if (!SessionNotice::isSessionNotice(e))
            return QObject::event(e);
        numbers.append(static_cast<SessionNotice*>(e)->number());
        return true;
    }
};

class LoginDialogTest : public DesktopFixture {
protected:
    // A dialog as the main window makes it: created, MainHandle set, then the tick armed.
    std::unique_ptr<TzArqLogin> makeDialog(bool arm = false) {
        // Waits are shortened before MainHandle is set and the tick armed, the same order the main
        // window uses.
        auto dialog = std::make_unique<TzArqLogin>(&owner, loginEnvironment());
        shortenWaits(*dialog);
        dialog->state().MainHandle = &window;
        if (arm)
            dialog->armAutoLogin();
        return dialog;
    }

    // Writes the three values the dialog loads, with the auto-login flag as an integer and the key
    // as a Latin-1 string.
    void saveSettings(const QString& name, const QByteArray& key, bool autologin) {
        RegistryStore store(settingsPath());
        ASSERT_TRUE(store.OpenKey(QString::fromLatin1(LoginSettings::kRegistryKey), true));
        store.WriteString(QStringLiteral("loginname"), name);
        store.WriteString(QStringLiteral("password"), QString::fromLatin1(key));
        store.WriteInteger(QStringLiteral("autologin"), autologin ? 1 : 0);
    }

    // Submits through the password box's Enter and waits for the sign-in's outcome.
    bool signedInAfter(const std::function<void()>& submit) {
        // Returns true once a successful sign-in notice reaches the recorder, and false when
        // waitFor gives up.
        submit();
        return waitFor([this] { return window.numbers.contains(WM_LOGIN_OK); });
    }

    // The parent of every dialog; window is the recorder that MainHandle points at.
    QWidget owner;
    NoticeRecorder window;
};

TEST_F(LoginDialogTest, ControlsCarryTheirTextsWidthsAndTabOrder) {
    auto d = makeDialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("域名登录"));
    EXPECT_EQ(d->size(), QSize(351, 162));
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(d->GroupBox1->title(), QStringLiteral("请输入域名名称和密码："));
    EXPECT_EQ(d->SkinLabel1->text(), QStringLiteral("域名："));
    EXPECT_EQ(d->SkinLabel3->text(), QStringLiteral("．"));
    EXPECT_EQ(d->SkinLinkLabel1->text(), QStringLiteral("注册"));
    EXPECT_EQ(d->SkinLabel2->text(), QStringLiteral("密码："));
    EXPECT_EQ(d->CheckBox1->text(), QStringLiteral("记住密码"));
    EXPECT_EQ(d->CheckBox2->text(), QStringLiteral("自动登录"));
    EXPECT_EQ(d->Checkbox3->text(), QStringLiteral("同时获取内网动态域名"));
    EXPECT_EQ(d->SkinButton1->text(), QStringLiteral("登录"));
    EXPECT_EQ(d->Edit1->width(), 97);
    EXPECT_GE(d->ComboBox1->width(), 121); // wider only for a font larger than the skin's
    EXPECT_EQ(d->PasswordEdit1->width(), 185);
    EXPECT_FALSE(d->ComboBox1->isEditable());
    EXPECT_EQ(d->ComboBox1->count(), 1);
    EXPECT_EQ(d->ComboBox1->currentText(), QStringLiteral("dyn.tervan.com"));
    EXPECT_EQ(d->PasswordEdit1->echoMode(), QLineEdit::Password);
    // Design defaults with nothing saved (the first start).
    EXPECT_TRUE(d->CheckBox1->isChecked());
    EXPECT_TRUE(d->CheckBox2->isChecked());
    EXPECT_FALSE(d->Checkbox3->isChecked());
    EXPECT_FALSE(d->SkinButton1->isDefault());
    EXPECT_FALSE(d->SkinButton1->autoDefault());
    EXPECT_FALSE(d->Timer2->isActive());
    EXPECT_EQ(d->Timer2->interval(), 100);

    // The tab order is checked by walking the focus chain from the name box until it comes back,
    // keeping only these controls, so other widgets in the chain do not count.
    const QList<QWidget*> expected{d->Edit1,     d->PasswordEdit1, d->ComboBox1, d->CheckBox1,
                                   d->CheckBox2, d->SkinButton1,   d->Checkbox3};
    QList<QWidget*> order;
    QWidget* w = d->Edit1;
    do {
        if (expected.contains(w))
            order.append(w);
        w = w->nextInFocusChain();
    } while (w != d->Edit1);
    EXPECT_EQ(order, expected);
}

TEST_F(LoginDialogTest, NameBoxTurnsTypedAndPastedLettersIntoLowerCase) {
    auto d = makeDialog();
    QTest::keyClicks(d->Edit1, QStringLiteral("AliCE"));
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("alice"));
    // A paste is lower-cased too, including a non-ASCII capital, and boxes() reports the box's
    // text.
    QGuiApplication::clipboard()->setText(QStringLiteral("-Ü2X"));
    d->Edit1->paste();
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("alice-ü2x"));
    EXPECT_EQ(d->boxes().Edit1, QStringLiteral("alice-ü2x"));
}

TEST_F(LoginDialogTest, PasswordBoxTakesAtMost32CharactersAndRefusesALongPasteWhole) {
    // For example, 30 characters plus a paste of 3 would make 33, so the whole paste is refused
    // and 30 remain. With all 32 selected, a paste of 5 replaces them, but a paste of 33 is
    // refused and the 32 stay.
    struct Case {
        int before;     // characters already in the box
        bool selectAll; // the paste replaces them
        int pasted;     // characters pasted
        int after;      // characters in the box afterwards
    } const cases[] = {
        {30, false, 2, 32}, {30, false, 3, 30}, {0, false, 33, 0},
        {32, true, 5, 5},   {32, true, 33, 32}, {10, false, 40, 10},
    };
    auto d = makeDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " + " << c.pasted);
        d->PasswordEdit1->setText(QString(c.before, u'p'));
        // Without a selection the cursor moves to the end, so the paste appends.
        if (c.selectAll)
            d->PasswordEdit1->selectAll();
        else
            d->PasswordEdit1->end(false);
        QGuiApplication::clipboard()->setText(QString(c.pasted, u'q'));
        d->PasswordEdit1->paste();
        EXPECT_EQ(d->PasswordEdit1->text().size(), c.after);
        EXPECT_EQ(d->boxes().PasswordEdit1, d->PasswordEdit1->text());
    }
    d->PasswordEdit1->clear();
    // Typing is cut at 32 instead: the 33rd key is ignored.
    QTest::keyClicks(d->PasswordEdit1, QString(33, u'k'));
    EXPECT_EQ(d->PasswordEdit1->text(), QString(32, u'k'));
}

TEST_F(LoginDialogTest, EnterSubmitsOnlyFromThePasswordBox) {
    auto d = makeDialog();
    d->show();
    QTest::keyClicks(d->Edit1, QStringLiteral("Bob"));
    d->PasswordEdit1->setText(QStringLiteral("pw"));
    // Return and keypad Enter on every other control leave the dialog open, send no request and
    // save nothing.
    for (QWidget* w : QList<QWidget*>{d->Edit1, d->ComboBox1, d->CheckBox1, d->CheckBox2,
                                      d->Checkbox3, d->SkinButton1}) {
        SCOPED_TRACE(w->objectName().toStdString());
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
        QCoreApplication::processEvents();
        EXPECT_TRUE(d->isVisible());
    }
    EXPECT_TRUE(server.requests.isEmpty());
    {
        RegistryStore store(settingsPath());
        store.OpenKey(QString::fromLatin1(LoginSettings::kRegistryKey), false);
        EXPECT_FALSE(store.ValueExists(QStringLiteral("loginname")))
            << "nothing is saved without a submit";
    }

    // Return in the password box submits: the dialog hides, and the name plus a key derived from
    // name, zone and password are saved.
    ASSERT_TRUE(signedInAfter([&] { QTest::keyClick(d->PasswordEdit1, Qt::Key_Return); }));
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(d->state().FullDomain, "bob.dyn.tervan.com");
    RegistryStore store(settingsPath());
    ASSERT_TRUE(store.OpenKey(QString::fromLatin1(LoginSettings::kRegistryKey), false));
    EXPECT_EQ(store.ReadString(QStringLiteral("loginname")), QStringLiteral("bob"));
    EXPECT_EQ(store.ReadString(QStringLiteral("password")),
              QString::fromLatin1(LoginSettings::key(
                  QStringLiteral("bob"), QStringLiteral("dyn.tervan.com"), QStringLiteral("pw"))));
}

TEST_F(LoginDialogTest, SubmitWithEmptyBoxesStillSignsIn) {
    auto d = makeDialog();
    // With both boxes empty, the full domain is only the dot and the zone, and the second
    // request's target carries it.
    ASSERT_TRUE(signedInAfter([&] { d->SkinButton1->click(); }));
    EXPECT_EQ(d->state().FullDomain, ".dyn.tervan.com");
    ASSERT_GE(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[1].target.startsWith("/auth/?domain=.dyn.tervan.com&key="));
}

TEST_F(LoginDialogTest, AutoLoginTickSubmitsOnlyWithNamePasswordAndAutoLogin) {
    const QByteArray key = LoginSettings::key(
        QStringLiteral("carol"), QStringLiteral("dyn.tervan.com"), QStringLiteral("pw"));
    struct Case {
        const char* what;
        QString name;
        QByteArray key;
        bool autologin;
        bool signsIn;
    } const cases[] = {
        {"all present", QStringLiteral("carol"), key, true, true},
        {"auto-login off", QStringLiteral("carol"), key, false, false},
        {"no saved password", QStringLiteral("carol"), QByteArray(), true, false},
        {"no saved name", QString(), key, true, false},
    };
    // Each case starts from a fresh settings file, with the server's and the recorder's records
    // cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settingsPath());
        server.requests.clear();
        window.numbers.clear();
        saveSettings(c.name, c.key, c.autologin);
        auto d = makeDialog();
        EXPECT_FALSE(d->Timer2->isActive()) << "armed only by the main window";
        d->armAutoLogin();
        ASSERT_TRUE(d->Timer2->isActive());
        // The tick stops after its one run, and posted notices are delivered before the outcome is
        // judged.
        ASSERT_TRUE(waitFor([&] { return !d->Timer2->isActive(); }));
        QCoreApplication::sendPostedEvents();
        if (c.signsIn) {
            ASSERT_TRUE(waitFor([&] { return window.numbers.contains(WM_LOGIN_OK); }));
            EXPECT_TRUE(d->isHidden());
            // The first request already carries the computed agent.
            EXPECT_TRUE(
                server.requests[0].head.contains("User-Agent: Probe/1.0 TERVAN ZARQ Client 1.01"))
                << server.requests[0].head.constData();
        } else {
            EXPECT_TRUE(server.requests.isEmpty());
            EXPECT_TRUE(window.numbers.isEmpty());
        }
        // Once per run.
        d->armAutoLogin();
        EXPECT_FALSE(d->Timer2->isActive());
    }
}

TEST_F(LoginDialogTest, AutoLoginTickWithoutAWindowStartsNothing) {
    saveSettings(QStringLiteral("dave"), QByteArray(32, 'a'), true);
    // No MainHandle is set here, so the tick sends nothing even with every saved value present.
    auto d = std::make_unique<TzArqLogin>(&owner, loginEnvironment());
    d->armAutoLogin();
    ASSERT_TRUE(waitFor([&] { return !d->Timer2->isActive(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(LoginDialogTest, AFailedLoadShowsTheErrorBoxAndStopsTheCreation) {
    {
        RegistryStore store(settingsPath());
        ASSERT_TRUE(store.OpenKey(QString::fromLatin1(LoginSettings::kRegistryKey), true));
        store.WriteString(QStringLiteral("loginname"), QStringLiteral("erin"));
        store.WriteString(QStringLiteral("password"), QString(32, u'b'));
        store.WriteString(QStringLiteral("autologin"), QStringLiteral("yes")); // wrong type
    }
    // The error box is answered with OK, and creation stops at the failing value.
    TSkinMessage::queueAnswers({TSkinMessage::OK});
    auto d = makeDialog();
    const auto boxes = TSkinMessage::shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Invalid data type for 'autologin'"));
    EXPECT_FALSE(d->creationCompleted());
    // The values before the failing one are shown; the client keeps its design agent.
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("erin"));
    // The saved password shows as its first eight characters.
    EXPECT_EQ(d->PasswordEdit1->text(), QString(8, u'b'));
    EXPECT_EQ(d->session().HttpClient1().Agent(), QByteArray(SessionProtocol::kDesignAgent));
    d->armAutoLogin();
    EXPECT_FALSE(d->Timer2->isActive()) << "no auto-login tick after a failed load";
}

TEST_F(LoginDialogTest, AFailedSaveShowsTheErrorBoxAndKeepsTheDialogWithoutSigningIn) {
    // The settings folder cannot be made: its parent is a file (refused even for root).
    QFile blocker(dir.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto d = makeDialog();
    ASSERT_TRUE(d->creationCompleted());
    d->show();
    QTest::keyClicks(d->Edit1, QStringLiteral("frank"));
    d->PasswordEdit1->setText(QStringLiteral("pw"));
    // Answers the error box raised when saving the name fails.
    TSkinMessage::queueAnswers({TSkinMessage::OK});
    QTest::keyClick(d->PasswordEdit1, Qt::Key_Return);
    QCoreApplication::processEvents();
    const auto boxes = TSkinMessage::shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to set data for 'loginname'"));
    // The dialog stays open and no request or notice follows, because the save comes before the
    // sign-in.
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(window.numbers.isEmpty());
}

TEST_F(LoginDialogTest, SavedKeyIsShownAsItsPlaceholderAndUsedUntouched) {
    const QByteArray key = LoginSettings::key(
        QStringLiteral("gina"), QStringLiteral("dyn.tervan.com"), QStringLiteral("secret"));
    saveSettings(QStringLiteral("gina"), key, false);
    auto d = makeDialog(true);
    // Saved auto-login is off, so the armed tick ends without a request.
    ASSERT_TRUE(waitFor([&] { return !d->Timer2->isActive(); }));
    EXPECT_TRUE(server.requests.isEmpty()) << "auto-login is off";
    EXPECT_EQ(d->Edit1->text(), QStringLiteral("gina"));
    EXPECT_EQ(d->PasswordEdit1->text(), QString::fromLatin1(key.left(8)));
    ASSERT_TRUE(signedInAfter([&] { d->SkinButton1->click(); }));
    // The submit used the saved key itself, not a key derived from the eight characters shown in
    // the box.
    EXPECT_EQ(d->state().LoginKey, key);
}

TEST_F(LoginDialogTest, LeavingWithoutASubmitDropsWhatWasTyped) {
    const QByteArray key = LoginSettings::key(
        QStringLiteral("gina"), QStringLiteral("dyn.tervan.com"), QStringLiteral("secret"));
    saveSettings(QStringLiteral("gina"), key, false);
    // Escape in the password box and closing the window are the two ways out without a submit.
    const std::pair<const char*, std::function<void(TzArqLogin&)>> leaves[] = {
        {"Escape", [](TzArqLogin& d) { QTest::keyClick(d.PasswordEdit1, Qt::Key_Escape); }},
        {"the window's close", [](TzArqLogin& d) { d.close(); }},
    };
    for (const auto& [how, leave] : leaves) {
        SCOPED_TRACE(how);
        server.requests.clear();
        window.numbers.clear();
        auto d = makeDialog();
        d->show();
        QTest::keyClicks(d->Edit1, QStringLiteral("x"));
        d->PasswordEdit1->setText(QStringLiteral("half"));
        d->Checkbox3->setChecked(true);
        d->CheckBox2->setChecked(true);
        leave(*d);
        EXPECT_TRUE(d->isHidden());
        // The text boxes return to the saved values, and the check boxes to what was saved.
        EXPECT_EQ(d->Edit1->text(), QStringLiteral("gina"));
        EXPECT_EQ(d->PasswordEdit1->text(), QString::fromLatin1(key.left(8)));
        EXPECT_FALSE(d->boxes().Checkbox3);
        EXPECT_FALSE(d->boxes().CheckBox2);
        // A sign-in the session starts by itself (the heartbeat's "1") uses the saved login.
        d->gotologin();
        ASSERT_TRUE(waitFor([&] { return window.numbers.contains(WM_LOGIN_OK); }));
        EXPECT_EQ(d->state().FullDomain, "gina.dyn.tervan.com");
        EXPECT_EQ(d->state().LoginKey, key);
    }
}

TEST_F(LoginDialogTest, LeavingAfterASubmitKeepsWhatWasSubmitted) {
    auto d = makeDialog();
    d->show();
    QTest::keyClicks(d->Edit1, QStringLiteral("bob"));
    ASSERT_TRUE(signedInAfter([&] {
        d->PasswordEdit1->setText(QStringLiteral("pw"));
        QTest::keyClick(d->PasswordEdit1, Qt::Key_Return);
    }));
    // Reopened, emptied and left with Escape, yet boxes() still holds what the last submit used.
    d->show();
    d->Edit1->clear();
    d->PasswordEdit1->clear();
    QTest::keyClick(d->Edit1, Qt::Key_Escape);
    EXPECT_EQ(d->boxes().Edit1, QStringLiteral("bob"));
    EXPECT_EQ(d->boxes().PasswordEdit1, QStringLiteral("pw"));
}

TEST_F(LoginDialogTest, RegisterLinkOpensTheVendorsRegistrationPage) {
    auto d = makeDialog();
    d->show();
    QTest::mouseClick(d->SkinLinkLabel1, Qt::LeftButton);
    // The fixture records each URL the dialog asks to open; one click opens exactly one.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://vendor.test/reg.php")));
}

} // namespace
