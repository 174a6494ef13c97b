#include "DesktopFixture.h"
#include "platform/SystemError.h"
#include "shell/NameEdit.h"
#include "shell/PasswordEdit.h"
#include "shell/SkinStyle.h"
#include "shell/TCircularProgress.h"
#include "shell/TSkinLinkLabel.h"
#include "shell/TTrayIcon.h"
#include "shell/TTrayMenu.h"
#include "support/ScopedStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

using namespace zarq;
using namespace zarq::test;

namespace {

class MainWindowCommandTest : public DesktopFixture {
protected:
    std::unique_ptr<TForm1> makeForm() {
        auto form = std::make_unique<TForm1>(windowEnvironment());
        shortenWaits(*form->zArqLogin);
        return form;
    }

    // Types a login into the dialog and submits it; true once the window shows it signed in.
    bool signIn(TForm1& form) {
        form.loginButton1Click();
        form.zArqLogin->Edit1->setText(QStringLiteral("alice"));
        form.zArqLogin->PasswordEdit1->setText(QStringLiteral("pw"));
        form.zArqLogin->SkinButton1->click();
        return waitFor([&] { return !form.loginpanel2->isHidden(); });
    }

    // Whether a wait of `ms` ran its course rather than ending early.
    static bool waitedOut(int ms) {
        bool out = false;
        QEventLoop wait;
        QTimer::singleShot(ms, &wait, [&] {
            out = true;
            wait.quit();
        });
        wait.exec();
        return out;
    }

    QList<QByteArray> logouts() const {
        QList<QByteArray> out;
        for (const QByteArray& t : server.targets())
            if (t.startsWith("/logout/"))
                out.append(t);
        return out;
    }
};

TEST_F(MainWindowCommandTest, ControlsCarryTheirNamesTextsAndSizes) {
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("TERVAN 蓝杉果动态域名客户端 1.0"));
    EXPECT_EQ(form->size(), QSize(557, 441));
    struct Text {
        const char* name;
        QString text;
    } const texts[] = {
        {"loginButton1", QStringLiteral("动态域名登录")},
        {"LoginLabel", QStringLiteral("域名登陆中...")},
        {"SkinLinkLabel1", QStringLiteral("免费注册")},
        {"SkinStdLabel1", QStringLiteral("动态域名登录成功!")},
        {"SkinLinkLabel2", QStringLiteral("公网域名")},
        {"SkinLinkLabel3", QStringLiteral("IP:")},
        {"SkinLinkLabel5", QStringLiteral("内网域名")},
        {"SkinLinkLabel4", QStringLiteral("IP:")},
        {"SkinButton1", QStringLiteral("注销")},
        {"SkinButton2", QStringLiteral("系统设置")},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        // The window's own controls: its dialogs have controls of the same names.
        const QString name = QString::fromLatin1(t.name);
        QObject* o = form->centralWidget()->findChild<QObject*>(name);
        if (o == nullptr)
            o = form->statusBar()->findChild<QObject*>(name);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->property("text").toString(), t.text);
    }
    for (QLineEdit* box : {form->domainInfo1, form->IpInfo, form->domainInfo2, form->ipinfo2}) {
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->text().isEmpty());
    }
    EXPECT_EQ(form->loginpanel1->size(), QSize(545, 137));
    EXPECT_EQ(form->loginProgress1->size(), QSize(25, 24));
    EXPECT_EQ(form->LoginLabel->size(), QSize(217, 41));
    EXPECT_GE(form->SkinStatusBar1->height(), 27); // taller only for a larger font
    EXPECT_TRUE(form->SkinStatusPanel1->text().isEmpty());
    EXPECT_EQ(form->SkinPageControl1->count(), 2);
    EXPECT_EQ(form->SkinPageControl1->tabText(0), QStringLiteral("动态域名"));
    EXPECT_EQ(form->SkinPageControl1->tabText(1), QStringLiteral("网络信息"));
    EXPECT_EQ(form->SkinPageControl1->tabBar()->tabRect(0).size(), QSize(200, 85));
    EXPECT_FALSE(form->SkinPageControl1->tabIcon(0).isNull());
    EXPECT_TRUE(form->wkMemo->isReadOnly());
    EXPECT_EQ(form->wkMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->wkMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form->SkinPopupMenu1->N1->text(), QStringLiteral("显示主界面(&S)"));
    EXPECT_EQ(form->SkinPopupMenu1->E1->text(), QStringLiteral("退出动态域名系统(&E)"));
    EXPECT_TRUE(form->TrayIcon1->IconVisible());
    EXPECT_TRUE(form->TrayIcon1->MinimizeToTray());
    EXPECT_EQ(form->TrayIcon1->PopupMenu(), form->SkinPopupMenu1);
}

TEST_F(MainWindowCommandTest, CreationStepsLeaveEverythingReadyForTheAutoLoginTick) {
    report = QStringLiteral("eth0 report\r\n");
    // The tick already runs while the window's tray icon is made and its network page is
    // filled, so building the window does not delay the sign-in.
    const auto armed = [] {
        for (QWidget* w : QApplication::allWidgets()) {
            if (auto* login = qobject_cast<TzArqLogin*>(w))
                return login->Timer2->isActive() && login->state().MainHandle;
        }
        return false;
    };
    bool armedBeforeTheTray = false, armedBeforeTheReport = false;
    auto env = windowEnvironment();
    const auto tray = env.trayBackend;
    env.trayBackend = [&]() -> std::unique_ptr<TrayBackend> {
        armedBeforeTheTray = armed();
        return tray ? tray() : nullptr;
    };
    env.networkReport = [&](QString& memo) {
        armedBeforeTheReport = armed();
        memo = report;
    };
    auto form = std::make_unique<TForm1>(env);
    shortenWaits(*form->zArqLogin);
    EXPECT_TRUE(armedBeforeTheTray);
    EXPECT_TRUE(armedBeforeTheReport);
    TzArqLogin& d = *form->zArqLogin;
    EXPECT_EQ(d.parent(), form.get());
    EXPECT_EQ(d.state().MainHandle, form.get());
    EXPECT_EQ(d.state().PublicIP, "0.0.0.0");
    EXPECT_EQ(d.state().UserAgent, "Probe/1.0 TERVAN ZARQ Client 1.01");
    ASSERT_NE(form->SettingForm1, nullptr);
    EXPECT_EQ(form->SettingForm1->parent(), form.get());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("autostart/TervanZarq.desktop"))))
        << "first start writes the start-at-log-in entry";
    EXPECT_EQ(form->wkMemo->toPlainText(), QStringLiteral("eth0 report\n"));
    EXPECT_TRUE(d.Timer2->isActive());
}

// The look comes from the skin's style alone: one style sheet anywhere would bring Qt's style
// sheet engine and a cascade of rules for every widget into the program.
TEST_F(MainWindowCommandTest, NoWindowOfTheProgramUsesAStyleSheet) {
    const ScopedStyle skin(new SkinStyle);
    auto form = makeForm();
    form->show();
    form->SettingForm1->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    for (const QWidget* widget : QApplication::allWidgets())
        EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
    form->SettingForm1->hide();
}

TEST_F(MainWindowCommandTest, AFailedNetworkReportShowsTheErrorBoxAndKeepsWhatItGot) {
    auto env = windowEnvironment();
    env.networkReport = [](QString& memo) {
        memo = QStringLiteral("eth0\r\n");
        throw SystemError(2, QStringLiteral("No such file or directory"));
    };
    TSkinMessage::queueAnswers({TSkinMessage::OK});
    TForm1 form(env);
    const auto boxes = TSkinMessage::shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("System Error.  Code: 2.\r\nNo such file or directory"));
    EXPECT_EQ(form.wkMemo->toPlainText(), QStringLiteral("eth0\n"));
    EXPECT_TRUE(form.zArqLogin->Timer2->isActive());
}

TEST_F(MainWindowCommandTest, ClosingHidesAndTheTrayBringsTheWindowBack) {
    auto form = makeForm();
    form->show();
    EXPECT_FALSE(form->close()) << "the close is refused";
    EXPECT_TRUE(form->isHidden());
    form->SkinPopupMenu1->N1->trigger();
    EXPECT_TRUE(form->isVisible());
    form->close();
    ASSERT_NE(tray, nullptr);
    tray->press(TrayBackend::Event::LeftPress);
    tray->press(TrayBackend::Event::LeftRelease);
    tray->press(TrayBackend::Event::LeftDoubleClick);
    tray->press(TrayBackend::Event::LeftRelease);
    EXPECT_TRUE(form->isVisible());
    // A StatusNotifierItem panel's one activation brings it back too.
    form->close();
    ASSERT_TRUE(form->isHidden());
    tray->press(TrayBackend::Event::PrimaryActivation);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(terminated, 0);
}

// Without a tray host nothing could bring a hidden window back: closing minimises it, and it
// keeps its place in the task bar. Minimising does not hide it either.
TEST_F(MainWindowCommandTest, WithoutATrayClosingMinimisesInsteadOfHiding) {
    auto form = makeForm();
    ASSERT_NE(tray, nullptr);
    tray->available = false;
    form->show();
    EXPECT_FALSE(form->close()) << "the close is refused";
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isHidden());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(terminated, 0);
    form->SkinPopupMenu1->N1->trigger();
    EXPECT_FALSE(form->isMinimized());

    // The tray host comes (back): closing hides into it again.
    tray->available = true;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isHidden());
}

// The "系统设置" button sits inside the 27-pixel status bar with all the room the skin asks
// for: not cut at the bottom, not squeezed below its own size, not against the left edge.
TEST_F(MainWindowCommandTest, TheSettingsButtonFitsTheStatusBar) {
    const ScopedStyle skin(new SkinStyle);
    auto form = makeForm();
    form->show();
    QCoreApplication::processEvents();
    const QRect bar = form->SkinStatusBar1->rect();
    const QRect button = form->SkinButton2->geometry();
    EXPECT_EQ(bar.height(), 27);
    EXPECT_TRUE(bar.contains(button))
        << button.x() << "," << button.y() << " " << button.width() << "x" << button.height();
    EXPECT_GE(button.height(), form->SkinButton2->sizeHint().height());
    EXPECT_GE(button.width(), form->SkinButton2->sizeHint().width());
    // Clear of the left edge: the first pixel the button paints is a few pixels in.
    const QImage image = form->SkinStatusBar1->grab().toImage();
    const QColor border(0x16, 0x4f, 0x91); // the skin's button border
    const auto isBorder = [&](QColor c) {
        return qAbs(c.red() - border.red()) + qAbs(c.green() - border.green()) +
                   qAbs(c.blue() - border.blue()) <
               60;
    };
    int firstButtonColumn = -1;
    for (int x = 0; x < image.width() && firstButtonColumn < 0; ++x) {
        if (isBorder(image.pixelColor(x, button.center().y())))
            firstButtonColumn = x;
    }
    EXPECT_GE(firstButtonColumn, 4);
    // The bottom border is drawn: some row of the bar below the middle is the border's colour
    // across the button.
    int bottomBorderRow = -1;
    for (int y = image.height() - 1; y > button.center().y() && bottomBorderRow < 0; --y) {
        if (isBorder(image.pixelColor(button.center().x(), y)))
            bottomBorderRow = y;
    }
    EXPECT_GT(bottomBorderRow, button.center().y()) << "the button's bottom edge is cut off";
    EXPECT_LT(bottomBorderRow, image.height() - 1);
}

TEST_F(MainWindowCommandTest, LinksOpenTheVendorSite) {
    auto form = makeForm();
    form->show();
    QTest::mouseClick(form->SkinLinkLabel1, Qt::LeftButton);
    form->loginpanel2->show();
    for (TSkinLinkLabel* link :
         {form->SkinLinkLabel2, form->SkinLinkLabel3, form->SkinLinkLabel5, form->SkinLinkLabel4})
        QTest::mouseClick(link, Qt::LeftButton);
    const QUrl home(QStringLiteral("http://vendor.test"));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("http://vendor.test/reg.php")), home, home,
                                   home, home}));
}

TEST_F(MainWindowCommandTest, SettingsButtonShowsTheSettingsDialogModally) {
    auto form = makeForm();
    bool shownModal = false;
    QTimer::singleShot(0, form.get(), [&] {
        shownModal = form->SettingForm1->isVisible() && form->SettingForm1->isModal();
        form->SettingForm1->SkinButton1->click();
    });
    form->SkinButton2->click();
    EXPECT_TRUE(shownModal);
    EXPECT_TRUE(form->SettingForm1->isHidden());
}

TEST_F(MainWindowCommandTest, LogOffSignsOutAndReturnsToTheLoginButton) {
    auto form = makeForm();
    ASSERT_TRUE(signIn(*form));
    EXPECT_TRUE(form->zArqLogin->Timer1().isActive());
    form->SkinButton1->click();
    EXPECT_EQ(logouts(), (QList<QByteArray>{"/logout/?session=tok123"}));
    EXPECT_TRUE(form->loginpanel2->isHidden());
    EXPECT_FALSE(form->loginpanel1->isHidden());
    EXPECT_FALSE(form->loginButton1->isHidden());
    EXPECT_TRUE(form->loginButton1->isEnabled());
    EXPECT_TRUE(form->loginProgress1->isHidden());
    EXPECT_TRUE(form->LoginLabel->isHidden());
    EXPECT_FALSE(form->zArqLogin->Timer1().isActive());
    EXPECT_EQ(terminated, 0);
}

TEST_F(MainWindowCommandTest, AFailedLogOffShowsTheErrorBoxAndLeavesTheWindowSignedIn) {
    auto form = makeForm();
    ASSERT_TRUE(signIn(*form));
    logoutReply = Reply{Reply::Body, "busy", 503};
    TSkinMessage::queueAnswers({TSkinMessage::OK});
    form->SkinButton1->click();
    const auto boxes = TSkinMessage::shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_FALSE(boxes[0].text.isEmpty());
    EXPECT_FALSE(form->loginpanel2->isHidden()) << "the window keeps its signed-in panel";
    EXPECT_TRUE(form->loginpanel1->isHidden());
    EXPECT_FALSE(form->zArqLogin->Timer1().isActive()) << "the heartbeat is stopped all the same";
}

TEST_F(MainWindowCommandTest, ExitWithoutASignInSignsOutWithAnEmptyTokenThenEnds) {
    auto form = makeForm();
    form->zArqLogin->Timer2->stop();
    form->SkinPopupMenu1->E1->trigger();
    EXPECT_EQ(logouts(), (QList<QByteArray>{"/logout/?session="}));
    EXPECT_EQ(terminated, 1);
}

TEST_F(MainWindowCommandTest, ExitEndsTheProgramEvenWhenTheSignOutFails) {
    auto form = makeForm();
    ASSERT_TRUE(signIn(*form));
    logoutReply = Reply::close();
    form->E1Click();
    EXPECT_EQ(logouts(), (QList<QByteArray>{"/logout/?session=tok123"}));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(TSkinMessage::shownBoxes().isEmpty()) << "no box on the way out";
}

// After a network error the name comes back online by itself: the box is asked as before, but
// the sign-in is tried again on the headless schedule whatever the answer, and a retry that
// succeeds behind the open box closes it. An answer that needs the user is not retried.
TEST_F(MainWindowCommandTest, AfterANetworkErrorTheWindowSignsInAgainByItself) {
    const QString askNet = QStringLiteral("网络连接错误,是否现在重试...");
    struct Case {
        const char* name;
        std::function<void(Reply& echo, Reply& auth)> outage; // what the sign-in meets
        bool retried;                                         // tried again without the user
    };
    const Case cases[] = {
        {"the service unavailable", [](Reply&, Reply& auth) { auth = Reply::text("2"); }, true},
        {"the echo host closing", [](Reply& echo, Reply&) { echo = Reply::close(); }, true},
        {"a wrong password", [](Reply&, Reply& auth) { auth = Reply::text("1"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto env = windowEnvironment();
        env.firstRetryMs = 100;
        env.longestRetryMs = 400;
        TForm1 form(env);
        shortenWaits(*form.zArqLogin);
        form.zArqLogin->Timer2->stop(); // no auto-login tick: only a retry may sign in
        ASSERT_TRUE(signIn(form));
        const auto authCount = [this] {
            const QList<QByteArray> targets = server.targets();
            return std::count_if(targets.begin(), targets.end(),
                                 [](const QByteArray& t) { return t.startsWith("/auth/"); });
        };
        c.outage(echoReply, authReply);
        qsizetype auths = 0;
        // The box waits for the user, who does not come; meanwhile the service comes back.
        TSkinMessage::setAnswerer([&](const TSkinMessage::Shown&) {
            auths = authCount();
            echoReply = Reply::text("203.0.113.7");
            authReply = Reply::text("0 tok456");
            (void)waitFor([&] { return !form.loginpanel2->isHidden(); }, c.retried ? 20000 : 1000);
            return TSkinMessage::Cancel;
        });
        form.zArqLogin->gotologin(); // fails as the outage has it
        ASSERT_TRUE(waitFor([&] { return !TSkinMessage::shownBoxes().isEmpty(); }));
        EXPECT_EQ(TSkinMessage::shownBoxes().size(), 1);
        EXPECT_EQ(!form.loginpanel2->isHidden(), c.retried);
        EXPECT_EQ(authCount() > auths, c.retried);
        EXPECT_EQ(form.retryPending(), false);
        if (c.retried) {
            EXPECT_EQ(TSkinMessage::shownBoxes().first().text, askNet);
            EXPECT_EQ(form.zArqLogin->state().SessionID, QByteArray("tok456"));
        }
    }
}

TEST_F(MainWindowCommandTest, ExitHidesAtOnceAndEndsWithinItsBoundWhenTheServiceStalls) {
    auto env = windowEnvironment();
    env.exitSignOutMs = 300;
    TForm1 form(env);
    ASSERT_TRUE(signIn(form));
    form.show();
    ASSERT_TRUE(tray->shown);
    logoutReply = Reply::stall();
    bool goneWhileWaiting = false;
    onLogout = [&] { goneWhileWaiting = form.isHidden() && !tray->shown; };
    QElapsedTimer clock;
    clock.start();
    form.SkinPopupMenu1->E1->trigger();
    EXPECT_EQ(logouts(), (QList<QByteArray>{"/logout/?session=tok123"}));
    EXPECT_TRUE(goneWhileWaiting) << "the window and the icon stayed while the sign-out waited";
    EXPECT_EQ(terminated, 1);
    // Bounded by the sign-out's time limit, not by the service (generous for a slow machine).
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(MainWindowCommandTest, ARequestToEndTheProgramSignsOutFirst) {
    // What the update's restart sends when the updater has started.
    auto form = makeForm();
    ASSERT_TRUE(signIn(*form));
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    QCoreApplication::processEvents();
    EXPECT_EQ(logouts(), (QList<QByteArray>{"/logout/?session=tok123"}));
    EXPECT_EQ(terminated, 1);
    // Only while the window lives: afterwards a request ends the loops as usual, and a wait
    // that starts after it ends at once.
    form.reset();
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    QCoreApplication::processEvents();
    EXPECT_FALSE(waitedOut(5000)) << "the request did not reach the event loops";
    // Outside a running loop the request stays pending for the thread, and every later wait of
    // this test program (a blocking request's) would end at once: a loop of its own takes it.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    EXPECT_TRUE(waitedOut(0));
    EXPECT_EQ(logouts().size(), 1);
    EXPECT_EQ(terminated, 1);
}

TEST_F(MainWindowCommandTest, ASecondEndRequestWhileTheSignOutWaitsEndsAtOnce) {
    // The real "end": the event loop's exit, which also ends the waiting sign-out.
    auto env = windowEnvironment();
    env.terminate = [this] {
        ++terminated;
        QCoreApplication::exit(0);
    };
    TForm1 form(env);
    form.zArqLogin->Timer2->stop();
    logoutReply = Reply::stall();
    onLogout = [&form] { QTimer::singleShot(0, &form, [&form] { form.endSession(); }); };
    QTimer::singleShot(0, &form, [&form] { form.endSession(); });
    QCoreApplication::exec();
    EXPECT_EQ(logouts().size(), 1);
    EXPECT_EQ(terminated, 2);
}

} // namespace
