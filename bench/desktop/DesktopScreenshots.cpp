// zarq_desktop_screenshots OUTPUT_DIR [zh|en]
// Draws the main window in each of its states with QWidget::grab and saves them as PNG files:
// main-signed-out, main-signing-in, main-error, main-signed-in, main-network and
// login-dialog. The window reacts to the same notices the session posts; the session's values
// and the network report are a demo's, set here. Settings go to a temporary folder, never the
// user's. In English ("en") the files end in "-en". Run it on a display:
// xvfb-run -a zarq_desktop_screenshots docs/screenshots en
#include "app/desktop/TForm1.h"
#include "netinfo/AdapterRecord.h"
#include "netinfo/NetworkReport.h"
#include "session/SessionNotice.h"
#include "shell/NameEdit.h"
#include "shell/Skin.h"
#include "shell/TSkinMessage.h"
#include "shell/UiTranslation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <optional>

using namespace zarq;

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString g_suffix; // "-en" for the English pictures

bool save(QWidget* w, const QString& dir, const char* name) {
    const QString path = dir + u'/' + QLatin1String(name) + g_suffix + QStringLiteral(".png");
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<UiLanguage::Choice> choice =
        argc == 3 ? UiLanguage::parse(QString::fromLocal8Bit(argv[2]))
                  : UiLanguage::Choice::Chinese;
    if (argc < 2 || argc > 3 || !choice || *choice == UiLanguage::Choice::Auto) {
        std::fprintf(stderr, "usage: zarq_desktop_screenshots OUTPUT_DIR [zh|en]\n");
        return 2;
    }
    const UiTranslation translation(app, UiLanguage::resolve(*choice, QString()), QString());
    if (*choice == UiLanguage::Choice::English)
        g_suffix = QStringLiteral("-en");
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir tmp;
    Skin::apply(app);

    MainWindowEnvironment env = MainWindowEnvironment::standard(ZarqConfig{});
    env.login.settingsPath = tmp.filePath(QStringLiteral("zarq.reg"));
    env.settings.registryFile = env.login.settingsPath;
    env.settings.autostart.currentUser = tmp.filePath(QStringLiteral("autostart"));
    env.settings.autostart.localMachine = tmp.filePath(QStringLiteral("etc-autostart"));
    env.terminate = [] {};
    // No update run: the pictures need no update host, and this tool, which the window would
    // start as its transfer helper, is none.
    env.settings.updateUrl.clear();
    env.settings.transferHelper.clear();
    // A demo machine's adapters (documentation addresses), not the ones this runs on, put
    // through the program's own report.
    env.networkReport = [](QString& memo) {
        const auto adapters = [] {
            AdapterRecord eth0;
            eth0.adapterName = QStringLiteral("eth0");
            eth0.description = QStringLiteral("eth0 (e1000e)");
            eth0.address = QByteArray::fromHex("525400123456");
            eth0.ipAddressList = {
                {QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0")}};
            eth0.gatewayList = {{QStringLiteral("192.168.1.1"), QStringLiteral("255.255.255.255")}};
            AdapterRecord wlan0;
            wlan0.adapterName = QStringLiteral("wlan0");
            wlan0.description = QStringLiteral("wlan0 (iwlwifi)");
            wlan0.address = QByteArray::fromHex("525400abcdef");
            wlan0.index = 1;
            // An adapter without an address, as the adapter table gives it.
            wlan0.ipAddressList = {{QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")}};
            return QList<AdapterRecord>{eth0, wlan0};
        };
        NetworkReport::getipinfo(memo, adapters, [](QStringList& lines) {
            lines = {QStringLiteral("DNS 1: 192.168.1.1")};
        });
    };
    TForm1 form(env);
    form.zArqLogin->Timer2->stop();
    form.show();
    settle(300);
    bool ok = save(&form, out, "main-signed-out");

    SessionState& s = form.zArqLogin->state();
    s.FullDomain = "demo.dyn.tervan.com";
    s.LanDomain = "demo.in.dyn.tervan.com";
    s.PublicIP = "203.0.113.7";
    s.LanIP = "192.168.1.20";
    auto notice = [&](SessionNoticeNumber n) {
        QCoreApplication::postEvent(&form, new SessionNotice(n, form.zArqLogin));
        QCoreApplication::sendPostedEvents(&form);
    };
    notice(WM_LOGIN_BEGIN);
    settle(700); // the spinner takes a few steps
    ok = save(&form, out, "main-signing-in") && ok;

    TSkinMessage::queueAnswers({TSkinMessage::Cancel});
    notice(WM_NET_ERROR);
    settle(200);
    ok = save(&form, out, "main-error") && ok;

    form.zArqLogin->Checkbox3->setChecked(true);
    notice(WM_LOGIN_BEGIN);
    notice(WM_LOGIN_OK);
    settle(200);
    ok = save(&form, out, "main-signed-in") && ok;

    form.SkinPageControl1->setCurrentIndex(1);
    settle(200);
    ok = save(&form, out, "main-network") && ok;

    form.zArqLogin->Edit1->setText(QStringLiteral("demo"));
    form.zArqLogin->show();
    settle(300);
    ok = save(form.zArqLogin, out, "login-dialog") && ok;
    TSkinMessage::resetTestHook();
    return ok ? 0 : 1;
}
