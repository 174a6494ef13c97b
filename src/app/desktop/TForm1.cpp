#include "app/desktop/TForm1.h"

#include "app/desktop/PictureTabBar.h"
#include "netinfo/AdapterTable.h"
#include "netinfo/DnsServers.h"
#include "netinfo/NetworkReport.h"
#include "platform/ProgramPath.h"
#include "session/RetrySchedule.h"
#include "shell/Skin.h"
#include "shell/TCircularProgress.h"
#include "shell/TSkinLinkLabel.h"
#include "shell/TSkinMessage.h"
#include "shell/TTrayIcon.h"
#include "shell/TTrayMenu.h"
#include "shell/WindowActivation.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zarq {

namespace {

constexpr int kPanelWidth = 545;
constexpr int kPanel1Height = 137;
constexpr int kStatusBarHeight = 27;
// Above and below the settings button when a larger font makes it taller than the bar.
constexpr int kStatusBarButtonRoom = 4;
constexpr int kStatusBarLeftMargin = 6;

template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The tab pages, with the tab bar that puts each page's picture above its caption.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent) : QTabWidget(parent) {
        setTabBar(new PictureTabBar(this));
    }
};

// Hands the application's quit requests to `end` instead of ending the event loop at once.
class QuitRequestFilter : public QObject {
public:
    QuitRequestFilter(QObject* parent, std::function<void()> end)
        : QObject(parent), m_end(std::move(end)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        m_end();
        return true;
    }

private:
    std::function<void()> m_end;
};

// Keeps the first page's progress caption whole: it wraps within its drawn width and grows
// downward when a long name, another language or a larger font needs more lines; the link
// below it, and the panel, make room. Qt asks the panel (which has no layout) to lay out
// again whenever a caption on it changes its text or shows.
class CaptionFit : public QObject {
public:
    CaptionFit(QWidget* panel, QLabel* caption, QWidget* below)
        : QObject(panel), m_panel(panel), m_caption(caption), m_below(below),
          m_captionHeight(caption->height()), m_belowTop(below->y()),
          m_panelHeight(panel->height()) {
        panel->installEventFilter(this);
        caption->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
            event->type() == QEvent::FontChange)
            fit();
        return false;
    }

private:
    void fit() {
        constexpr int kGap = 6;
        const int height = std::max(m_captionHeight, m_caption->heightForWidth(m_caption->width()));
        m_caption->resize(m_caption->width(), height);
        m_below->move(m_below->x(),
                      std::max(m_belowTop, m_caption->y() + m_caption->height() + kGap));
        m_panel->resize(m_panel->width(),
                        std::max(m_panelHeight, m_below->y() + m_below->height() + kGap));
    }

    QWidget* m_panel;
    QLabel* m_caption;
    QWidget* m_below;
    const int m_captionHeight;
    const int m_belowTop;
    const int m_panelHeight;
};

// `spoken`: the name a screen reader gives it, after the label that stands beside it.
QLineEdit* readOnlyBox(QWidget* parent, const char* name, const QString& spoken) {
    auto* box = named(new QLineEdit(parent), name);
    box->setReadOnly(true);
    box->setAccessibleName(spoken);
    return box;
}

} // namespace

MainWindowEnvironment MainWindowEnvironment::standard(const ZarqConfig& config) {
    MainWindowEnvironment env;
    env.login = LoginDialogEnvironment::standard(config);
    env.settings = SettingFormEnvironment::standard(QString::fromUtf8(config.updateUrl));
    // The window lives for the whole session: the update's transfers run in helpers, so the
    // TLS libraries never stay in it. The helper is the launcher this program was started
    // through (the same build, and without the GUI libraries it starts faster and leaves the
    // processor to the window's start), else this program itself.
    env.settings.transferHelper = ProgramPath::launcher();
    env.networkReport = [](QString& memo) {
        NetworkReport::getipinfo(memo, &AdapterTable::read,
                                 [](QStringList& lines) { GetDnsServers(lines); });
    };
    env.terminate = [] {
        // exit() rather than quit(): quit() asks every window to close first, and this
        // window's answer to a close is to hide.
        QCoreApplication::exit(0);
    };
    return env;
}

TForm1::TForm1(MainWindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent), m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr("TERVAN 蓝杉果动态域名客户端 1.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Before anything that may run an event loop: a notice of a failed sign-in may come then.
    m_retry = new RetrySchedule([this] { retrySignIn(); }, this);
    m_retry->setDelays(m_environment.firstRetryMs, m_environment.longestRetryMs);

    // The login dialog comes first, so the auto-login tick's 100 ms run while the window is
    // built (fonts, the tray) instead of after it. The tick only comes from an event loop:
    // the program's, once the window is built, or an error box's during the creation, by
    // which time the dialog has its window and address.
    createLoginDialog();
    SkinPageControl1 = named(new PageControl(this), "SkinPageControl1");
    setCentralWidget(SkinPageControl1);
    buildFirstPage();
    buildSecondPage();
    buildStatusBar();
    SkinMessage1 = named(new TSkinMessage(this), "SkinMessage1");
    buildTray();
    // Requests to end the program (the update's restart sends one) reach the application
    // object; they leave the way exit does, signing out first.
    QCoreApplication::instance()->installEventFilter(
        new QuitRequestFilter(this, [this] { endSession(); }));

    setFixedSize(kClientSize);
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildFirstPage() {
    SkinTabSheet1 = named(new QWidget, "SkinTabSheet1");
    SkinPageControl1->addTab(SkinTabSheet1, Skin::icon(Skin::Picture::DomainPage), tr("动态域名"));
    SkinTabSheet1->installEventFilter(this);

    loginpanel1 = named(new QWidget(SkinTabSheet1), "loginpanel1");
    loginpanel1->setGeometry(0, 0, kPanelWidth, kPanel1Height);
    loginButton1 = named(new QPushButton(tr("动态域名登录"), loginpanel1), "loginButton1");
    loginButton1->setGeometry(200, 34, 145, 36);
    loginProgress1 = named(new TCircularProgress(loginpanel1), "loginProgress1");
    loginProgress1->setGeometry(150, 42, 25, 24);
    loginProgress1->hide();
    LoginLabel = named(new TSkinLinkLabel(tr("域名登陆中..."), loginpanel1, false), "LoginLabel");
    LoginLabel->setGeometry(180, 34, 217, 41);
    LoginLabel->setWordWrap(true);
    LoginLabel->hide();
    SkinLinkLabel1 = named(new TSkinLinkLabel(tr("免费注册"), loginpanel1), "SkinLinkLabel1");
    // Drawn 60 pixels wide around the page's middle; a longer caption (another language, a
    // larger font) grows on both sides.
    const int linkWidth = std::max(60, SkinLinkLabel1->sizeHint().width());
    SkinLinkLabel1->setGeometry(275 - linkWidth / 2, 96, linkWidth, 20);
    new CaptionFit(loginpanel1, LoginLabel, SkinLinkLabel1);

    loginpanel2 = named(new QWidget(SkinTabSheet1), "loginpanel2");
    loginpanel2->setGeometry(0, kPanel1Height, kPanelWidth, 190);
    SkinStdLabel1 = named(new QLabel(tr("动态域名登录成功!"), loginpanel2), "SkinStdLabel1");
    SkinLinkLabel2 = named(new TSkinLinkLabel(tr("公网域名"), loginpanel2), "SkinLinkLabel2");
    SkinLinkLabel3 =
        named(new TSkinLinkLabel(QStringLiteral("IP:"), loginpanel2), "SkinLinkLabel3");
    domainInfo1 = readOnlyBox(loginpanel2, "domainInfo1", tr("公网域名"));
    IpInfo = readOnlyBox(loginpanel2, "IpInfo", tr("公网 IP"));
    SkinLinkLabel5 = named(new TSkinLinkLabel(tr("内网域名"), loginpanel2), "SkinLinkLabel5");
    SkinLinkLabel4 =
        named(new TSkinLinkLabel(QStringLiteral("IP:"), loginpanel2), "SkinLinkLabel4");
    domainInfo2 = readOnlyBox(loginpanel2, "domainInfo2", tr("内网域名"));
    ipinfo2 = readOnlyBox(loginpanel2, "ipinfo2", tr("内网 IP"));
    SkinButton1 = named(new QPushButton(tr("注销"), loginpanel2), "SkinButton1");
    auto* grid = new QGridLayout;
    grid->addWidget(SkinLinkLabel2, 0, 0);
    grid->addWidget(domainInfo1, 0, 1);
    grid->addWidget(SkinLinkLabel3, 0, 2);
    grid->addWidget(IpInfo, 0, 3);
    grid->addWidget(SkinLinkLabel5, 1, 0);
    grid->addWidget(domainInfo2, 1, 1);
    grid->addWidget(SkinLinkLabel4, 1, 2);
    grid->addWidget(ipinfo2, 1, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 2);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(SkinButton1);
    buttonRow->addStretch();
    auto* panel2 = new QVBoxLayout(loginpanel2);
    panel2->setContentsMargins(24, 16, 24, 16);
    panel2->addWidget(SkinStdLabel1, 0, Qt::AlignHCenter);
    panel2->addSpacing(12);
    panel2->addLayout(grid);
    panel2->addStretch();
    panel2->addLayout(buttonRow);
    loginpanel2->hide();

    connect(loginButton1, &QPushButton::clicked, this, &TForm1::loginButton1Click);
    connect(LoginLabel, &TSkinLinkLabel::clicked, this, &TForm1::LoginLabelClick);
    connect(SkinButton1, &QPushButton::clicked, this, &TForm1::SkinButton1Click);
    connect(SkinLinkLabel1, &TSkinLinkLabel::clicked, this,
            [this] { openPage(registrationPage()); });
    for (TSkinLinkLabel* link : {SkinLinkLabel2, SkinLinkLabel3, SkinLinkLabel5, SkinLinkLabel4})
        connect(link, &TSkinLinkLabel::clicked, this, [this] { openPage(homePage()); });
}

void TForm1::buildSecondPage() {
    SkinTabSheet4 = named(new QWidget, "SkinTabSheet4");
    SkinPageControl1->addTab(SkinTabSheet4, Skin::icon(Skin::Picture::NetworkPage), tr("网络信息"));
    wkMemo = named(new QPlainTextEdit(SkinTabSheet4), "wkMemo");
    wkMemo->setReadOnly(true);
    wkMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    wkMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    wkMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(SkinTabSheet4);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(wkMemo);
}

void TForm1::buildStatusBar() {
    SkinStatusBar1 = named(new QStatusBar(this), "SkinStatusBar1");
    SkinStatusBar1->setSizeGripEnabled(false);
    // "系统设置" stands clear of the window's left edge.
    SkinStatusBar1->setContentsMargins(kStatusBarLeftMargin, 0, 0, 0);
    SkinButton2 = named(new QPushButton(tr("系统设置"), SkinStatusBar1), "SkinButton2");
    // 27 pixels at the skin's face; a larger desktop font gets the room its button needs.
    SkinStatusBar1->setFixedHeight(
        std::max(kStatusBarHeight, SkinButton2->sizeHint().height() + kStatusBarButtonRoom));
    SkinStatusPanel1 = named(new QLabel(SkinStatusBar1), "SkinStatusPanel1");
    SkinStatusBar1->addWidget(SkinButton2);
    SkinStatusBar1->addWidget(SkinStatusPanel1, 1);
    setStatusBar(SkinStatusBar1);
    connect(SkinButton2, &QPushButton::clicked, this, &TForm1::SkinButton2Click);
}

void TForm1::buildTray() {
    SkinPopupMenu1 = named(new TTrayMenu(this), "SkinPopupMenu1");
    connect(SkinPopupMenu1->N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(SkinPopupMenu1->E1, &QAction::triggered, this, &TForm1::E1Click);
    TrayIcon1 =
        new TTrayIcon(this, m_environment.trayBackend ? m_environment.trayBackend() : nullptr);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setIcon(Skin::trayIcon());
    TrayIcon1->setPopupMenu(SkinPopupMenu1);
    TrayIcon1->setMinimizeToTray(true);
    connect(TrayIcon1, &TTrayIcon::DblClick, this, &TForm1::TrayIcon1DblClick);
    TrayIcon1->setIconVisible(true);
}

void TForm1::createLoginDialog() {
    // 1. The login dialog; its own creation loads the saved settings and computes the agent.
    zArqLogin = new TzArqLogin(this, m_environment.login);
    // 2. and 3.
    zArqLogin->state().MainHandle = this;
    zArqLogin->state().PublicIP = "0.0.0.0";
    // The auto-login tick, now that UserAgent and MainHandle are both set. Whatever the
    // creation does after this counts towards the tick's 100 ms instead of delaying the
    // sign-in; the tick can only come once an event loop runs.
    zArqLogin->armAutoLogin();
}

void TForm1::FormCreate() {
    // 1. to 3. came first (createLoginDialog).
    // 4. The settings dialog; its creation reads the start-at-log-in setting.
    SettingForm1 = new TSettingForm(this, m_environment.settings);
    // Modal to this window only: the tray icon's own window keeps taking clicks while it is
    // open, as its message boxes do.
    SettingForm1->setWindowModality(Qt::WindowModal);
    SettingForm1->setObjectName(QStringLiteral("SettingForm1"));
    // 5. The network page.
    QString memo;
    try {
        if (m_environment.networkReport)
            m_environment.networkReport(memo);
        wkMemo->setPlainText(memo);
    } catch (const std::exception& e) {
        wkMemo->setPlainText(memo);
        TSkinMessage::showApplicationError(QString::fromLocal8Bit(e.what()), this);
    }
}

QUrl TForm1::homePage() const {
    return QUrl(QString::fromLatin1(m_environment.login.config.site));
}

QUrl TForm1::registrationPage() const {
    return zArqLogin->registrationPage();
}

void TForm1::openPage(const QUrl& url) {
    if (m_environment.login.openUrl)
        m_environment.login.openUrl(url);
}

} // namespace zarq
