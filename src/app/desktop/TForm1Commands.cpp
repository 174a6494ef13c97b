// The main window's reactions to the session's notices, and its commands.
#include "app/desktop/TForm1.h"

#include "http/EHttpException.h"
#include "platform/PrintableText.h"
#include "platform/TextCodec.h"
#include "session/RetrySchedule.h"
#include "session/SessionNotice.h"
#include "shell/TCircularProgress.h"
#include "shell/TSkinLinkLabel.h"
#include "shell/TSkinMessage.h"
#include "shell/TTrayIcon.h"
#include "shell/WindowActivation.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace zarq {

namespace {
QString text(const QByteArray& cp936) {
    return TextCodec::fromCp936(cp936);
}
} // namespace

bool TForm1::event(QEvent* event) {
    if (SessionNotice::isSessionNotice(event)) {
        onNotice(static_cast<SessionNotice*>(event)->number());
        return true;
    }
    return QMainWindow::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The signed-in panel fills the first page whenever it shows.
    if (watched == SkinTabSheet1 && event->type() == QEvent::Resize && !loginpanel2->isHidden())
        loginpanel2->setGeometry(SkinTabSheet1->rect());
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::onNotice(int number) {
    switch (number) {
    case WM_LOGIN_BEGIN:
        WMLoginBegin();
        break;
    case WM_LOGIN_OK:
        WMLoginOk();
        break;
    case WM_IP_INFO:
        WMIpInfo();
        break;
    case WM_LOGIN_FAILED:
        WMLoginFailed();
        break;
    case WM_NET_ERROR:
        WMNetError();
        break;
    case WM_LOGIN_ELSEWHERE:
        WMLoginElsewhere();
        break;
    default:
        break;
    }
}

void TForm1::WMLoginBegin() {
    loginProgress1->show();
    loginProgress1->setEnabled(true);
    loginButton1->hide();
    // While the spinner turns the label does nothing, so it does not look like a link.
    LoginLabel->setLink(false);
    LoginLabel->setText(tr("域名 %1 登陆中...").arg(text(zArqLogin->state().FullDomain)));
    LoginLabel->show();
}

void TForm1::WMLoginOk() {
    // Signed in, by the user or by a retry behind the network error's box: the box has nothing
    // more to ask.
    m_retry->stop();
    SkinMessage1->withdrawQuestions();
    const SessionState& s = zArqLogin->state();
    loginProgress1->hide();
    LoginLabel->hide();
    loginButton1->show();
    loginpanel1->hide();
    loginpanel2->setGeometry(SkinTabSheet1->rect());
    loginpanel2->show();
    domainInfo1->setText(text(s.FullDomain));
    IpInfo->setText(text(s.PublicIP));
    domainInfo2->setText(zArqLogin->boxes().Checkbox3 ? text(s.LanDomain) : QString());
    ipinfo2->setText(text(s.LanIP));
}

void TForm1::WMIpInfo() {
    domainInfo2->setText(tr("当前指向ip地址： %1").arg(text(zArqLogin->state().PublicIP)));
}

void TForm1::WMLoginFailed() {
    m_retry->stop(); // a wrong name or password needs the user, not another try
    loginpanel2->hide();
    loginpanel1->show();
    loginProgress1->setEnabled(false);
    LoginLabel->setText(tr("用户名或密码错误，请稍后重试..."));
    LoginLabel->setLink(true); // the spinner stands: the caption leads back to the dialog
    if (ask(tr("用户名或密码错误,是否重试...")) == TSkinMessage::OK) {
        zArqLogin->show();
        return;
    }
    loginProgress1->hide();
    LoginLabel->hide();
    loginButton1->show();
}

void TForm1::WMNetError() {
    // The window keeps its fixed text; which host failed and why goes to the log.
    const QByteArray detail =
        PrintableText::escaped(zArqLogin->session().lastFailure()).toLocal8Bit();
    std::fprintf(stderr, "zarq: network error (%s)\n", detail.constData());
    std::fflush(stderr);
    loginpanel2->hide();
    loginpanel1->show();
    loginProgress1->setEnabled(false);
    LoginLabel->setText(tr("网络错误，请稍后重试..."));
    LoginLabel->setLink(true); // the spinner stands: the caption leads back to the dialog
    // Whatever the box gets for an answer, and while it waits for one, the name comes back
    // online by itself once the network does.
    if (!m_exiting)
        m_retry->failed();
    if (m_askingAfterNetError)
        return; // a retry behind the open box failed: the box stays, one is enough
    m_askingAfterNetError = true;
    showAndRaise(this);
    const int answer = SkinMessage1->question(tr("网络连接错误,是否现在重试..."), this);
    m_askingAfterNetError = false;
    if (answer == TSkinMessage::OK) {
        m_retry->stop(); // the user signs in through the dialog
        zArqLogin->show();
    }
}

int TForm1::ask(const QString& question) {
    // A box over a window hidden in the tray gets no task bar entry on some desktops, nor does
    // the login dialog an OK brings: the window comes forward with its question.
    if (!isVisible() || isMinimized())
        showAndRaise(this);
    return SkinMessage1->question(question, this);
}

void TForm1::retryNow() {
    m_retry->now();
}

bool TForm1::retryPending() const {
    return m_retry->pending();
}

void TForm1::retrySignIn() {
    // A request of the session under way (a heartbeat, the watch's question) ends first.
    if (zArqLogin->session().isBusy()) {
        m_retry->failed();
        return;
    }
    zArqLogin->gotologin();
}

void TForm1::WMLoginElsewhere() {
    m_retry->stop(); // signed in elsewhere: only the user may take the name back
    if (ask(tr("您的账户在其他地点登录,是否重新登录...")) == TSkinMessage::OK) {
        zArqLogin->show();
        return;
    }
    showSignedOut();
}

void TForm1::showSignedOut() {
    loginpanel2->hide();
    loginpanel1->show();
    loginProgress1->hide();
    LoginLabel->hide();
    loginButton1->show();
    loginButton1->setEnabled(true);
}

void TForm1::loginButton1Click() {
    zArqLogin->show();
}

void TForm1::LoginLabelClick() {
    // While a sign-in turns the spinner the label does nothing.
    if (!loginProgress1->isEnabled())
        zArqLogin->show();
}

void TForm1::SkinButton1Click() {
    try {
        zArqLogin->gotologout();
    } catch (const EHttpException& e) {
        // The window keeps its signed-in panel, although the heartbeat has stopped.
        TSkinMessage::showApplicationError(text(e.message()), this);
        return;
    }
    QCoreApplication::processEvents();
    m_retry->stop();
    showSignedOut();
}

void TForm1::SkinButton2Click() {
    SettingForm1->exec();
}

void TForm1::N1Click() {
    showAndRaise(this);
}

void TForm1::TrayIcon1DblClick() {
    showAndRaise(this);
}

void TForm1::E1Click() {
    endSession();
}

void TForm1::endSession() {
    if (m_exiting) {
        // Asked again while the sign-out still waits: end now.
        if (m_environment.terminate)
            m_environment.terminate();
        return;
    }
    m_exiting = true;
    m_retry->stop();
    // The user asked to leave: the window and the icon go at once, whatever the sign-out waits
    // for, and the sign-out has a few seconds, never more.
    hide();
    TrayIcon1->setIconVisible(false);
    zArqLogin->session().setSignOutTimeoutMs(unsigned(m_environment.exitSignOutMs));
    QTimer::singleShot(m_environment.exitSignOutMs + 1000, this, [this] {
        if (m_environment.terminate)
            m_environment.terminate();
    });
    try {
        zArqLogin->gotologout();
    } catch (const std::exception& e) {
        // The program ends all the same; the service lets the session expire.
        qWarning("zarq: sign-out failed: %s",
                 qPrintable(PrintableText::escaped(TextCodec::fromCp936(e.what()))));
    }
    if (m_environment.terminate)
        m_environment.terminate();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing never ends the program: that is exit's business. With a tray it hides the
    // window, which the tray brings back. Without one (a desktop with no tray host) a hidden
    // window could be reached again only by a second start, and the program left only by a
    // signal; there closing minimises, and the window keeps its task bar entry.
    event->ignore();
    if (TrayIcon1->backend()->isAvailable())
        hide();
    else
        showMinimized();
}

} // namespace zarq
