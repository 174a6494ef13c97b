/*
 * Drives the main window TForm1 by posting session notices to it and compares what its first page
 * shows against rows of a window-state table. SetUp builds a new form and writes fixed session
 * values into its login dialog's state. notice() delivers one notice synchronously, and the
 * answers to any question box come from TSkinMessage's test hook. asked() then reads back the
 * boxes that were shown. Table-driven tests call TearDown then SetUp before each row, so every row
 * starts from a brand-new window.
 */
#include "DesktopFixture.h"
#include "shell/SkinStyle.h"
#include "shell/TCircularProgress.h"
#include "shell/TSkinLinkLabel.h"
#include "support/ScopedStyle.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace zarq;
using namespace zarq::test;

namespace {

// What the first page shows: the columns of the window-state table.
struct PageState {
    bool panel1;
    // Visibility and enabled state are kept apart because after an error the spinner can stay on
    // the page while disabled (refusedOk: visible true, enabled false).
    bool spinnerVisible;
    bool spinnerEnabled;
    bool labelVisible;
    bool button;
    bool panel2;
    QString label; // LoginLabel's caption

    // The defaulted comparison covers every field, the caption text included, so a row fails on a
    // wrong caption alone.
    bool operator==(const PageState&) const = default;
};

// Lets googletest print a PageState in failure messages; the bools print as 0 or 1.
void PrintTo(const PageState& s, std::ostream* os) {
    *os << "{panel1 " << s.panel1 << ", spinner " << s.spinnerVisible << "/" << s.spinnerEnabled
        << ", label " << s.labelVisible << " '" << s.label.toStdString() << "', button " << s.button
        << ", panel2 " << s.panel2 << "}";
}

// kBegin contains the full domain that SetUp writes into the session state, while kDesignLabel is
// the caption a window has before any notice reaches it.
const QString kBegin = QStringLiteral("域名 alice.dyn.tervan.com 登陆中...");
const QString kDesignLabel = QStringLiteral("域名登陆中...");
const QString kRefused = QStringLiteral("用户名或密码错误，请稍后重试...");
const QString kNetError = QStringLiteral("网络错误，请稍后重试...");
const QString kAskRefused = QStringLiteral("用户名或密码错误,是否重试...");
const QString kAskNet = QStringLiteral("网络连接错误,是否现在重试...");
const QString kAskElsewhere = QStringLiteral("您的账户在其他地点登录,是否重新登录...");

// The rows of the window-state table.
const PageState kSignedOut{true, false, true, false, true, false, kDesignLabel};
// Signing in: spinner shown and enabled, caption shown, login button hidden.
const PageState kSigningIn{true, true, true, true, false, false, kBegin};
// Signed in: the first panel is hidden and the second shown, while the hidden caption still holds
// kBegin.
const PageState kSignedIn{false, false, true, false, true, true, kBegin};

class MainWindowNoticeTest : public DesktopFixture {
protected:
    // The base fixture must run first because windowEnvironment() comes from it. The session
    // values are written after construction, so a test that wants the window without them has to
    // build its own form.
    void SetUp() override {
        DesktopFixture::SetUp();
        form = std::make_unique<TForm1>(windowEnvironment());
        SessionState& s = form->zArqLogin->state();
        s.FullDomain = "alice.dyn.tervan.com";
        s.LanDomain = "alice.in.dyn.tervan.com";
        s.PublicIP = "203.0.113.7";
        s.LanIP = "192.168.1.20";
    }

    // sendPostedEvents for this one receiver runs the notice handler, including any modal question
    // it opens, before notice() returns.
    void notice(SessionNoticeNumber n) {
        QCoreApplication::postEvent(form.get(), new SessionNotice(n, form->zArqLogin, 0));
        QCoreApplication::sendPostedEvents(form.get());
    }

    // isHidden rather than isVisible, so the state reads the same while the form itself is hidden
    // (ReactionTable hides it before each notice); isVisible would report false for every child of
    // a hidden window.
    static PageState page(const TForm1& f) {
        return {!f.loginpanel1->isHidden(),    !f.loginProgress1->isHidden(),
                f.loginProgress1->isEnabled(), !f.LoginLabel->isHidden(),
                !f.loginButton1->isHidden(),   !f.loginpanel2->isHidden(),
                f.LoginLabel->text()};
    }
    PageState page() const { return page(*form); }

    // Every box shown since the last hook reset must be a Question captioned "Error". The texts
    // come back in the hook's order, and the list is empty when no box was shown.
    QStringList asked() const {
        QStringList texts;
        for (const auto& b : TSkinMessage::shownBoxes()) {
            EXPECT_EQ(b.kind, TSkinMessage::Kind::Question);
            EXPECT_EQ(b.caption, QStringLiteral("Error"));
            texts.append(b.text);
        }
        return texts;
    }

    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowNoticeTest, StartsSignedOutInItsDesignState) {
    // A window as the program makes it, before SetUp's session values are put in.
    form.reset();
    // Built without SetUp's values, so the session still holds its defaults, such as the PublicIP
    // shown below.
    TForm1 fresh(windowEnvironment());
    EXPECT_EQ(page(fresh), kSignedOut);
    EXPECT_EQ(fresh.zArqLogin->state().PublicIP, "0.0.0.0");
    EXPECT_TRUE(fresh.zArqLogin->isHidden());
    EXPECT_FALSE(fresh.LoginLabel->isLink());
}

TEST_F(MainWindowNoticeTest, ReactionTable) {
    using N = SessionNoticeNumber;
    struct Row {
        const char* what;
        QList<N> before; // notices that bring the window into its starting state
        N notice;
        QList<int> answers;
        PageState after;
        QStringList asked;
        bool dialogShown;
        // dialogShown is whether the login dialog zArqLogin is visible after the notice.
        bool windowShown; // the hidden main window was brought on screen (every question)
    };
    // Page states only some rows reach: after a refusal or a network error the spinner stays but
    // is disabled; from the signed-in page a network error brings back the button instead.
    const PageState refusedOk{true, true, false, true, false, false, kRefused};
    const PageState netErrorDuringSignIn{true, true, false, true, false, false, kNetError};
    const PageState netErrorFromSignedIn{true, false, false, false, true, false, kNetError};
    // Cancel on the elsewhere question returns to the design page but leaves the caption the
    // sign-in set.
    PageState signedOutAfterElsewhere = kSignedOut;
    signedOutAfterElsewhere.label = kBegin;
    // Cancel on a refusal returns to the login button with the refusal caption and a disabled
    // spinner.
    PageState stoppedSignedOut = kSignedOut;
    stoppedSignedOut.label = kRefused;
    stoppedSignedOut.spinnerEnabled = false;

    const Row rows[] = {
        {"1030 starts the spinner", {}, WM_LOGIN_BEGIN, {}, kSigningIn, {}, false, false},
        {"1025 shows the signed-in panel",
         {WM_LOGIN_BEGIN},
         WM_LOGIN_OK,
         {},
         kSignedIn,
         {},
         false,
         false},
        {"1026 OK shows the dialog",
         {WM_LOGIN_BEGIN},
         WM_LOGIN_FAILED,
         {1},
         refusedOk,
         {kAskRefused},
         true,
         true},
        {"1026 Cancel returns to the login button",
         {WM_LOGIN_BEGIN},
         WM_LOGIN_FAILED,
         {2},
         stoppedSignedOut,
         {kAskRefused},
         false,
         true},
        {"1027 OK during a sign-in",
         {WM_LOGIN_BEGIN},
         WM_NET_ERROR,
         {1},
         netErrorDuringSignIn,
         {kAskNet},
         true,
         true},
        {"1027 Cancel during a sign-in",
         {WM_LOGIN_BEGIN},
         WM_NET_ERROR,
         {2},
         netErrorDuringSignIn,
         {kAskNet},
         false,
         true},
        {"1027 from a failed heartbeat",
         {WM_LOGIN_BEGIN, WM_LOGIN_OK},
         WM_NET_ERROR,
         {2},
         netErrorFromSignedIn,
         {kAskNet},
         false,
         true},
        {"1033 OK keeps the signed-in panel",
         {WM_LOGIN_BEGIN, WM_LOGIN_OK},
         WM_LOGIN_ELSEWHERE,
         {1},
         kSignedIn,
         {kAskElsewhere},
         true,
         true},
        {"1033 Cancel signs the window out",
         {WM_LOGIN_BEGIN, WM_LOGIN_OK},
         WM_LOGIN_ELSEWHERE,
         {2},
         signedOutAfterElsewhere,
         {kAskElsewhere},
         false,
         true},
        {"1032 only changes the LAN name box",
         {WM_LOGIN_BEGIN, WM_LOGIN_OK},
         WM_IP_INFO,
         {},
         kSignedIn,
         {},
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh fixture per row, so nothing from the previous row's notices or answers carries
        // over.
        TearDown();
        SetUp();
        for (N n : row.before)
            notice(n);
        // Hidden after the setup notices, so windowShown reports only whether this row's notice
        // brought the window on screen.
        form->hide();
        // Clears boxes and answers left by the setup notices, so asked() lists only this notice's
        // questions.
        TSkinMessage::resetTestHook();
        // One queued answer per expected question box.
        for (int a : row.answers)
            TSkinMessage::queueAnswers({a});
        notice(row.notice);
        EXPECT_EQ(page(), row.after);
        EXPECT_EQ(asked(), row.asked);
        EXPECT_EQ(form->zArqLogin->isVisible(), row.dialogShown);
        EXPECT_EQ(form->isVisible(), row.windowShown);
    }
}

TEST_F(MainWindowNoticeTest, SignedInPanelFillsThePageAndShowsTheSession) {
    // Both passes use the same form. The second pass signs in again from an already signed-in
    // window with the LAN option switched on.
    for (bool lanOption : {false, true}) {
        SCOPED_TRACE(lanOption ? "LAN option on" : "LAN option off");
        form->zArqLogin->Checkbox3->setChecked(lanOption);
        notice(WM_LOGIN_BEGIN);
        notice(WM_LOGIN_OK);
        // The signed-in panel covers the whole tab sheet.
        EXPECT_EQ(form->loginpanel2->geometry(), form->SkinTabSheet1->rect());
        EXPECT_EQ(form->domainInfo1->text(), QStringLiteral("alice.dyn.tervan.com"));
        EXPECT_EQ(form->IpInfo->text(), QStringLiteral("203.0.113.7"));
        // The LAN name box stays empty unless the LAN option was checked before the sign-in.
        EXPECT_EQ(form->domainInfo2->text(),
                  lanOption ? QStringLiteral("alice.in.dyn.tervan.com") : QString());
        EXPECT_EQ(form->ipinfo2->text(), QStringLiteral("192.168.1.20"));
    }
    // A heartbeat that found a new LAN address: the LAN name box shows the public address,
    // the LAN address box keeps the old one until the next sign-in.
    form->zArqLogin->state().LanIP = "10.0.0.9";
    // Only the session's LanIP changes before this notice. The LAN name box then shows a sentence
    // with the public address, and the LAN address box keeps the address from the sign-in.
    notice(WM_IP_INFO);
    EXPECT_EQ(form->domainInfo2->text(), QStringLiteral("当前指向ip地址： 203.0.113.7"));
    EXPECT_EQ(form->ipinfo2->text(), QStringLiteral("192.168.1.20"));
}

TEST_F(MainWindowNoticeTest, ASecondNoticeOpensItsBoxOnTopOfAnOpenOne) {
    struct Case {
        int innerAnswer; // the network-error box, opened while the first box waits
        int outerAnswer; // the signed-in-elsewhere box
        PageState after;
        bool dialogShown;
    };
    PageState signedOut = kSignedOut;
    signedOut.label = kNetError;
    signedOut.spinnerEnabled = false;
    const PageState netError{true, false, false, false, true, false, kNetError};
    // The outer answer decides the page: 2 on the elsewhere box signs out with the network-error
    // caption. The dialog ends up shown whenever either box was answered 1, so only 2/2 leaves it
    // closed.
    const Case cases[] = {
        {2, 2, signedOut, false},
        {2, 1, netError, true},
        {1, 2, signedOut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.innerAnswer << "/" << c.outerAnswer);
        TearDown();
        SetUp();
        notice(WM_LOGIN_BEGIN);
        notice(WM_LOGIN_OK);
        bool posted = false;
        // When the elsewhere question appears for the first time, the answerer delivers a
        // network-error notice synchronously. That opens the inner box, which gets innerAnswer,
        // before the outer box returns outerAnswer.
        TSkinMessage::setAnswerer([&](const TSkinMessage::Shown& box) {
            if (box.text == kAskElsewhere && !posted) {
                posted = true;
                // The heartbeat fails while the first question waits for its answer.
                QCoreApplication::postEvent(form.get(),
                                            new SessionNotice(WM_NET_ERROR, form->zArqLogin));
                QCoreApplication::sendPostedEvents(form.get());
                return c.outerAnswer;
            }
            return c.innerAnswer;
        });
        notice(WM_LOGIN_ELSEWHERE);
        EXPECT_TRUE(posted);
        // The inner box is listed before the outer one.
        EXPECT_EQ(asked(), (QStringList{kAskNet, kAskElsewhere}));
        EXPECT_EQ(page(), c.after);
        EXPECT_EQ(form->zArqLogin->isVisible(), c.dialogShown);
    }
}

// While the spinner turns, a click on the caption does nothing. Once a network error answered with
// Cancel stops the spinner, which stays on the page, the same click opens the dialog.
TEST_F(MainWindowNoticeTest, ProgressLabelOpensTheDialogOnlyWhileTheSpinnerStands) {
    notice(WM_LOGIN_BEGIN);
    emit form->LoginLabel->clicked();
    EXPECT_FALSE(form->zArqLogin->isVisible()) << "the spinner turns: the label does nothing";
    TSkinMessage::queueAnswers({TSkinMessage::Cancel});
    notice(WM_NET_ERROR);
    EXPECT_FALSE(form->loginProgress1->isHidden());
    EXPECT_FALSE(form->loginProgress1->isTurning());
    emit form->LoginLabel->clicked();
    EXPECT_TRUE(form->zArqLogin->isVisible());
}

// After an error the caption is the way back to the dialog, and it is a link like the others:
// underlined, with the pointing hand, reachable with Tab, and Enter opens the dialog. While
// the spinner turns it is plain text that neither takes the focus nor reacts to keys.
TEST_F(MainWindowNoticeTest, TheErrorCaptionIsALinkAndTheSigningInCaptionIsNot) {
    // Installs SkinStyle for this test only, so font and cursor come from the skin.
    const ScopedStyle skin(new SkinStyle); // the look comes from the skin
    struct Row {
        const char* what;
        SessionNoticeNumber notice;
        bool link;
    } const rows[] = {
        {"signing in", WM_LOGIN_BEGIN, false},
        {"network error", WM_NET_ERROR, true},
        {"signing in again", WM_LOGIN_BEGIN, false},
        {"refused, answered OK", WM_LOGIN_FAILED, true},
    };
    // Shown so the key clicks below reach the label.
    form->show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Closed before each row, so the check at the end concerns only this row's Return key.
        form->zArqLogin->hide();
        TSkinMessage::resetTestHook();
        // A sign-in notice asks nothing. A refusal is answered OK so the caption becomes a link; a
        // network error is answered Cancel.
        if (row.notice != WM_LOGIN_BEGIN)
            TSkinMessage::queueAnswers(
                {row.notice == WM_LOGIN_FAILED ? TSkinMessage::OK : TSkinMessage::Cancel});
        notice(row.notice);
        // Closed again, since OK on a refusal opens the dialog by itself.
        form->zArqLogin->hide();
        TSkinLinkLabel* label = form->LoginLabel;
        ASSERT_FALSE(label->isHidden());
        EXPECT_EQ(label->font().underline(), row.link);
        EXPECT_EQ(label->cursor().shape(), row.link ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(bool(label->focusPolicy() & Qt::TabFocus), row.link);
        // As a link, the caption underlines exactly as the other link label does; as plain text it
        // is never underlined.
        EXPECT_EQ(label->font().underline(), form->SkinLinkLabel1->font().underline() && row.link);
        // Return opens the dialog only when the caption is a link.
        QTest::keyClick(label, Qt::Key_Return);
        EXPECT_EQ(form->zArqLogin->isVisible(), row.link);
    }
}

TEST_F(MainWindowNoticeTest, AnIgnoredSignInReplyLeavesTheWindowSigningIn) {
    // No notice follows 1030: the spinner keeps turning, the label does nothing.
    notice(WM_LOGIN_BEGIN);
    form->show();
    // Turning, not just shown: no reply arrived to stop it.
    EXPECT_TRUE(form->loginProgress1->isTurning());
    emit form->LoginLabel->clicked();
    EXPECT_FALSE(form->zArqLogin->isVisible());
    EXPECT_TRUE(form->loginButton1->isHidden());
}

} // namespace
