// The window in the desktop's language: every text of the window, its dialogs, boxes and tray
// menu, in Chinese as written on a Chinese desktop or one that names no language, in English
// on any other, with the saved choice over the desktop's; and no English text cut off.
#include "DesktopFixture.h"
#include "netinfo/NetworkReport.h"
#include "session/ApplicationTitle.h"
#include "session/SessionNotice.h"
#include "session/UiLanguage.h"
#include "shell/SkinStyle.h"
#include "shell/TSettingForm.h"
#include "shell/TSkinLinkLabel.h"
#include "shell/TTrayMenu.h"
#include "shell/TzArqLogin.h"
#include "shell/UiTranslation.h"
#include "support/ScopedStyle.h"
#include "update/install/RestartMessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <map>
#include <optional>

using namespace zarq;
using namespace zarq::test;

namespace {

// The locale variables of a test's desktop; restored when it ends.
class LocaleEnvironment {
public:
    // All four variables are saved and, through use, cleared together, so no locale setting of the
    // machine leaks into a case.
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // Keeps an unset variable apart from one set to an empty value, so the destructor can restore
    // either exactly.
    LocaleEnvironment() {
        for (const char* v : kVariables)
            m_saved[v] = qEnvironmentVariableIsSet(v) ? std::optional(qgetenv(v)) : std::nullopt;
    }
    // Puts back every saved value and removes each variable that was unset at the start, whatever
    // use did in between.
    ~LocaleEnvironment() {
        for (const auto& [v, value] : m_saved) {
            if (value)
                qputenv(v, *value);
            else
                qunsetenv(v);
        }
    }
    // Only the variables given are set.
    void use(std::initializer_list<std::pair<const char*, const char*>> set) {
        // All four are cleared first, so a case that names only LANG cannot inherit LC_ALL or
        // LANGUAGE from an earlier case.
        for (const char* v : kVariables)
            qunsetenv(v);
        for (const auto& [v, value] : set)
            qputenv(v, value);
    }

private:
    // Keyed by the pointers from kVariables. Each key is inserted once and the map is only
    // iterated, so its address order does not matter.
    std::map<const char*, std::optional<QByteArray>> m_saved;
};

// Returns true at the first character in the ideograph-and-punctuation range or the full-width
// range. Latin text, including accented letters, returns false.
bool hasChinese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // CJK punctuation, ideographs and full-width forms ("：", "，", "．").
        if ((u >= 0x3000 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef))
            return true;
    }
    return false;
}

using Texts = std::map<QString, QString>; // where → text

class LanguageTest : public DesktopFixture {
protected:
    // The translation is released before the fixture's own teardown runs.
    void TearDown() override {
        translation.reset();
        DesktopFixture::TearDown();
    }

    // Installs the language a start on this desktop would, with `choice` saved.
    void start(std::initializer_list<std::pair<const char*, const char*>> desktop,
               UiLanguage::Choice choice = UiLanguage::Choice::Auto) {
        // The locale is set before desktopTag reads it; the saved choice is then resolved against
        // that tag.
        locale.use(desktop);
        const QString tag = UiLanguage::desktopTag();
        // Released first: assigning a new pointer would destroy the old translation only after the
        // new one was built, so both would exist at once.
        translation.reset();
        translation = std::make_unique<UiTranslation>(*qApp, UiLanguage::resolve(choice, tag), tag);
    }

    // Builds a window whose network report is one fixed adapter, with the auto-login tick stopped.
    // The session state holds a domain and a public address, so texts that carry a value show one.
    std::unique_ptr<TForm1> makeForm() {
        MainWindowEnvironment env = windowEnvironment();
        env.networkReport = [](QString& memo) {
            AdapterRecord r;
            r.description = QStringLiteral("eth0");
            r.address = QByteArray::fromHex("000c294f8e35");
            r.ipAddressList = {
                IpAddrString{QStringLiteral("192.168.1.20"), QStringLiteral("255.255.255.0")}};
            r.gatewayList = {IpAddrString{QStringLiteral("192.168.1.1"), QString()}};
            NetworkReport::getipinfo(
                memo, [r] { return QList<AdapterRecord>{r}; }, [](QStringList&) {});
        };
        auto form = std::make_unique<TForm1>(env);
        form->zArqLogin->Timer2->stop();
        SessionState& s = form->zArqLogin->state();
        s.FullDomain = "alice.dyn.tervan.com";
        s.PublicIP = "203.0.113.7";
        return form;
    }

    // Posts the notice and delivers it at once instead of waiting for the event loop.
    void notice(TForm1& form, SessionNoticeNumber n) {
        QCoreApplication::postEvent(&form, new SessionNotice(n, form.zArqLogin, 0));
        QCoreApplication::sendPostedEvents(&form);
        // What the notice changed is laid out again.
        QCoreApplication::processEvents();
    }

    // Every text the user can meet, through every state of the first page; `each` sees the
    // window in each state (shown, laid out).
    Texts everyText(const std::function<void(TForm1&, const char* state)>& each = {}) {
        // Clears boxes from earlier calls, then queues the answers the boxes raised below receive,
        // in order; kChinese expects three questions.
        TSkinMessage::resetTestHook();
        TSkinMessage::queueAnswers(
            {TSkinMessage::Cancel, TSkinMessage::Cancel, TSkinMessage::Cancel, TSkinMessage::OK});
        auto form = makeForm();
        TForm1& f = *form;
        TzArqLogin& login = *f.zArqLogin;
        TSettingForm& settings = *f.SettingForm1;
        f.show();
        QCoreApplication::processEvents();
        // Calls the caller's check for a state only when one was given.
        const auto seen = [&](const char* state) {
            if (each)
                each(f, state);
        };
        // Keyed by where each text sits; std::map keeps the keys sorted, so the comparison with
        // kChinese needs no particular order.
        Texts t;
        t["window"] = f.windowTitle();
        t["tab 1"] = f.SkinPageControl1->tabText(0);
        t["tab 2"] = f.SkinPageControl1->tabText(1);
        t["loginButton1"] = f.loginButton1->text();
        t["LoginLabel"] = f.LoginLabel->text();
        t["SkinLinkLabel1"] = f.SkinLinkLabel1->text();
        t["SkinStdLabel1"] = f.SkinStdLabel1->text();
        t["SkinLinkLabel2"] = f.SkinLinkLabel2->text();
        t["SkinLinkLabel5"] = f.SkinLinkLabel5->text();
        t["SkinButton1"] = f.SkinButton1->text();
        t["SkinButton2"] = f.SkinButton2->text();
        t["domainInfo1 spoken"] = f.domainInfo1->accessibleName();
        t["IpInfo spoken"] = f.IpInfo->accessibleName();
        t["domainInfo2 spoken"] = f.domainInfo2->accessibleName();
        t["ipinfo2 spoken"] = f.ipinfo2->accessibleName();
        t["network page"] = f.wkMemo->toPlainText();
        t["tray N1"] = f.SkinPopupMenu1->N1->text();
        t["tray E1"] = f.SkinPopupMenu1->E1->text();
        t["login"] = login.windowTitle();
        t["login GroupBox1"] = login.GroupBox1->title();
        t["login SkinLabel1"] = login.SkinLabel1->text();
        t["login SkinLabel3"] = login.SkinLabel3->text();
        t["login SkinLabel2"] = login.SkinLabel2->text();
        t["login SkinLinkLabel1"] = login.SkinLinkLabel1->text();
        t["login CheckBox1"] = login.CheckBox1->text();
        t["login CheckBox2"] = login.CheckBox2->text();
        t["login Checkbox3"] = login.Checkbox3->text();
        t["login SkinButton1"] = login.SkinButton1->text();
        t["login zone spoken"] = login.ComboBox1->accessibleName();
        t["settings"] = settings.windowTitle();
        t["settings Checkbox1"] = settings.Checkbox1->text();
        t["settings SkinButton1"] = settings.SkinButton1->text();
        // The restart message is taken without a version and with one, to check where the version
        // lands in the text.
        t["restart notice"] = RestartMessage::text(QString());
        t["restart notice 2.0"] = RestartMessage::text(QStringLiteral("2.0"));
        t["application title"] = shownApplicationTitle();
        seen("signed out");
        // Both dialogs are shown at once, so the "dialogs" check measures them laid out; they are
        // hidden again before the notices.
        login.show();
        settings.show();
        QCoreApplication::processEvents();
        if (each) {
            each(f, "dialogs");
        }
        login.hide();
        settings.hide();

        // Each label text is read before the next notice replaces it. LOGIN_OK comes before
        // IP_INFO, after which the address label holds the public address.
        notice(f, WM_LOGIN_BEGIN);
        t["signing in"] = f.LoginLabel->text();
        seen("signing in");
        notice(f, WM_LOGIN_FAILED);
        t["refused"] = f.LoginLabel->text();
        seen("refused");
        notice(f, WM_NET_ERROR);
        t["network error"] = f.LoginLabel->text();
        seen("network error");
        notice(f, WM_LOGIN_OK);
        notice(f, WM_IP_INFO);
        t["address"] = f.domainInfo2->text();
        seen("signed in");
        // The second tab, whose memo holds the network report, is shown so its layout is checked
        // too.
        f.SkinPageControl1->setCurrentIndex(1);
        seen("network page");
        notice(f, WM_LOGIN_ELSEWHERE);
        // Collects every box raised so far, numbered from 1 in the order shown.
        const QList<TSkinMessage::Shown> boxes = TSkinMessage::shownBoxes();
        for (int i = 0; i < boxes.size(); ++i)
            t[QStringLiteral("question %1").arg(i + 1)] = boxes[i].text;
        f.hide();
        return t;
    }

    // Declared before translation, so members are destroyed in reverse order and the translation
    // goes before the environment is restored.
    LocaleEnvironment locale;
    std::unique_ptr<UiTranslation> translation;
};

// The texts as written, which a Chinese desktop, one that names no language and a saved "zh"
// all show.
const Texts kChinese = {
    {"window", QStringLiteral("TERVAN 蓝杉果动态域名客户端 1.0")},
    {"tab 1", QStringLiteral("动态域名")},
    {"tab 2", QStringLiteral("网络信息")},
    {"loginButton1", QStringLiteral("动态域名登录")},
    {"LoginLabel", QStringLiteral("域名登陆中...")},
    {"SkinLinkLabel1", QStringLiteral("免费注册")},
    {"SkinStdLabel1", QStringLiteral("动态域名登录成功!")},
    {"SkinLinkLabel2", QStringLiteral("公网域名")},
    {"SkinLinkLabel5", QStringLiteral("内网域名")},
    {"SkinButton1", QStringLiteral("注销")},
    {"SkinButton2", QStringLiteral("系统设置")},
    {"domainInfo1 spoken", QStringLiteral("公网域名")},
    {"IpInfo spoken", QStringLiteral("公网 IP")},
    {"domainInfo2 spoken", QStringLiteral("内网域名")},
    {"ipinfo2 spoken", QStringLiteral("内网 IP")},
    {"network page", QStringLiteral("网卡名称: eth0\n网卡MAC: 00:0C:29:4F:8E:35\n"
                                    "IP地址:    192.168.1.20/255.255.255.0\n"
                                    "网关:    192.168.1.1/\n\n")},
    {"tray N1", QStringLiteral("显示主界面(&S)")},
    {"tray E1", QStringLiteral("退出动态域名系统(&E)")},
    {"login", QStringLiteral("域名登录")},
    {"login GroupBox1", QStringLiteral("请输入域名名称和密码：")},
    {"login SkinLabel1", QStringLiteral("域名：")},
    {"login SkinLabel3", QStringLiteral("．")},
    {"login SkinLabel2", QStringLiteral("密码：")},
    {"login SkinLinkLabel1", QStringLiteral("注册")},
    {"login CheckBox1", QStringLiteral("记住密码")},
    {"login CheckBox2", QStringLiteral("自动登录")},
    {"login Checkbox3", QStringLiteral("同时获取内网动态域名")},
    {"login SkinButton1", QStringLiteral("登录")},
    {"login zone spoken", QStringLiteral("域名后缀")},
    {"settings", QStringLiteral("系统设置")},
    {"settings Checkbox1", QStringLiteral("开机自动启动")},
    {"settings SkinButton1", QStringLiteral("确 定")},
    {"restart notice",
     QStringLiteral("温馨提示：本软件已升级至最新版本，需要重新运行后才能继续使用!")},
    {"restart notice 2.0",
     QStringLiteral("温馨提示：本软件已升级至最新2.0版本，需要重新运行后才能继续使用!")},
    {"application title", QStringLiteral("TERVAN 蓝杉果动态域名客户端")},
    {"signing in", QStringLiteral("域名 alice.dyn.tervan.com 登陆中...")},
    {"refused", QStringLiteral("用户名或密码错误，请稍后重试...")},
    {"network error", QStringLiteral("网络错误，请稍后重试...")},
    {"address", QStringLiteral("当前指向ip地址： 203.0.113.7")},
    {"question 1", QStringLiteral("用户名或密码错误,是否重试...")},
    {"question 2", QStringLiteral("网络连接错误,是否现在重试...")},
    {"question 3", QStringLiteral("您的账户在其他地点登录,是否重新登录...")},
};

// The texts of the visible controls of `top` that are cut off: a label, button, check box,
// group box title or tab caption narrower (or, wrapped, lower) than its text needs.
QStringList clippedTexts(QWidget* top) {
    // Each entry names the control, its text, its size and its size hint; an empty list means
    // nothing is cut.
    QStringList cut;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // The top widget itself is checked as well as its descendants.
    widgets.prepend(top);
    for (QWidget* w : std::as_const(widgets)) {
        // Hidden controls cannot be seen cut off, so they are skipped.
        if (!w->isVisible())
            continue;
        const auto note = [&](const QString& text) {
            cut << QStringLiteral("%1 \"%2\" %3x%4 hint %5x%6")
                       .arg(w->objectName(), text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(w->sizeHint().width())
                       .arg(w->sizeHint().height());
        };
        // A wrapping label fits when the height it needs at its own width is at most its height.
        // Any other label fits when its hinted width is at most its width; for example, a hint of
        // 120 in a label 100 wide is noted.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            const bool fits = label->wordWrap()
                                  ? label->heightForWidth(label->width()) <= label->height()
                                  : label->sizeHint().width() <= label->width();
            if (!fits)
                note(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && !button->text().isEmpty()) {
            // The style's padding counts across, the text's own height upwards.
            if (button->sizeHint().width() > button->width() ||
                button->fontMetrics().height() > button->height())
                note(button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // The group box's minimum size hint includes its title, so a title wider than the box
            // is noted.
            if (group->minimumSizeHint().width() > group->width())
                note(group->title());
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            // Each tab's caption is measured in the bar's font against the rectangle the bar gave
            // that tab.
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->fontMetrics().horizontalAdvance(bar->tabText(i)) > bar->tabRect(i).width())
                    note(bar->tabText(i));
            }
        }
    }
    return cut;
}

TEST_F(LanguageTest, ChineseAndNoLanguageShowTheTextsAsWritten) {
    const struct {
        const char* what;
        // Holds only the variables a case sets; use clears the rest.
        std::initializer_list<std::pair<const char*, const char*>> desktop;
        UiLanguage::Choice choice;
    } cases[] = {
        {"zh_CN", {{"LANG", "zh_CN.UTF-8"}}, UiLanguage::Choice::Auto},
        {"C", {{"LANG", "C"}}, UiLanguage::Choice::Auto},
        {"nothing set", {}, UiLanguage::Choice::Auto},
        // gettext leaves LANGUAGE aside in the C locale.
        {"LANGUAGE=en under C.UTF-8",
         {{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}},
         UiLanguage::Choice::Auto},
        {"saved zh on an English desktop", {{"LANG", "en_US.UTF-8"}}, UiLanguage::Choice::Chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.desktop, c.choice);
        // No program translation is loaded for these cases, so the texts come straight from the
        // sources.
        EXPECT_FALSE(translation->programTextsLoaded());
        Texts shown = everyText();
        // The report's lines end in CR LF as on the page's origin platform.
        shown["network page"].remove(QLatin1Char('\r'));
        for (const auto& [where, expected] : kChinese) {
            SCOPED_TRACE(where.toStdString());
            EXPECT_EQ(shown[where].toStdString(), expected.toStdString());
        }
        // The sizes must match too, so everyText collects no key that kChinese lacks.
        EXPECT_EQ(shown.size(), kChinese.size());
    }
}

// On an English desktop, or with "en" saved on a Chinese one, no text is Chinese and none is
// cut off, in any state of the window, its dialogs or the network page; the menu keeps its keys
// and the texts with a value keep the value.
TEST_F(LanguageTest, EnglishShowsNoChineseAndCutsNoText) {
    // The skin's style is in place for this test, so the sizes measured are the ones the skin
    // gives.
    const ScopedStyle skin(new SkinStyle);
    const struct {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> desktop;
        UiLanguage::Choice choice;
    } cases[] = {
        {"en_US", {{"LANG", "en_US.UTF-8"}}, UiLanguage::Choice::Auto},
        {"LANGUAGE=de over LANG=zh_CN",
         {{"LANGUAGE", "de_DE:zh_CN"}, {"LANG", "zh_CN.UTF-8"}},
         UiLanguage::Choice::Auto},
        {"saved en on a Chinese desktop", {{"LANG", "zh_CN.UTF-8"}}, UiLanguage::Choice::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.desktop, c.choice);
        // English loads the program's own texts but none of Qt's translations.
        ASSERT_TRUE(translation->programTextsLoaded());
        EXPECT_FALSE(translation->qtTextsLoaded());
        QStringList cut;
        // In every state, the window and both dialogs are searched for cut texts, and each entry
        // is labelled with its state.
        const Texts shown = everyText([&](TForm1& f, const char* state) {
            for (QWidget* top : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.zArqLogin),
                                 static_cast<QWidget*>(f.SettingForm1)}) {
                for (const QString& what : clippedTexts(top))
                    cut << QStringLiteral("%1: %2").arg(QLatin1String(state), what);
            }
        });
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        // The same number of texts as kChinese, so no text disappears in English.
        EXPECT_EQ(shown.size(), kChinese.size());
        // Each text must be non-blank and free of Chinese characters.
        for (const auto& [where, text] : shown) {
            SCOPED_TRACE(where.toStdString());
            EXPECT_FALSE(text.trimmed().isEmpty());
            EXPECT_FALSE(hasChinese(text)) << text.toStdString();
        }
        // The tray entries keep their access keys at the start, and the texts with values still
        // carry the domain, the public address and the version.
        EXPECT_TRUE(shown.at("tray N1").startsWith(QLatin1String("&S")));
        EXPECT_TRUE(shown.at("tray E1").startsWith(QLatin1String("&E")));
        EXPECT_TRUE(shown.at("signing in").contains(QLatin1String("alice.dyn.tervan.com")));
        EXPECT_TRUE(shown.at("address").contains(QLatin1String("203.0.113.7")));
        EXPECT_TRUE(shown.at("restart notice 2.0").contains(QLatin1String("2.0")));
    }
}

// A larger desktop font widens the English texts further; the window and its dialogs still cut
// none, in either language.
TEST_F(LanguageTest, ALargerDesktopFontCutsNoTextInEitherLanguage) {
    const ScopedStyle skin(new SkinStyle);
    // The desktop font is kept so it can be restored; only EXPECTs follow, so the restore at the
    // end always runs.
    const QFont before = QApplication::font();
    for (const char* lang : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        start({{"LANG", lang}});
        // Two larger sizes are tried in each language, with a new window built by everyText for
        // each size.
        for (const int points : {11, 14}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(points) + " points");
            QFont larger = before;
            larger.setPointSize(points);
            QApplication::setFont(larger);
            QStringList cut;
            everyText([&](TForm1& f, const char* state) {
                for (QWidget* top : {static_cast<QWidget*>(&f), static_cast<QWidget*>(f.zArqLogin),
                                     static_cast<QWidget*>(f.SettingForm1)}) {
                    for (const QString& what : clippedTexts(top))
                        cut << QStringLiteral("%1: %2").arg(QLatin1String(state), what);
                }
            });
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        }
    }
    QApplication::setFont(before);
}

// Qt's own buttons (a message box's OK and Cancel) follow the same language: none of Qt's
// translations for English, Chinese for a Chinese desktop and for a saved "zh".
TEST_F(LanguageTest, QtsStandardButtonsFollowTheLanguage) {
    // Skipped when Qt's Chinese translation file is not installed, since the Chinese cases would
    // have nothing to load.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                       QStringLiteral("/qtbase_zh_CN.qm")))
        GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    const struct {
        const char* lang;
        UiLanguage::Choice choice;
        bool english;
    } cases[] = {
        {"en_US.UTF-8", UiLanguage::Choice::Auto, true},
        {"zh_CN.UTF-8", UiLanguage::Choice::Auto, false},
        {"zh_TW.UTF-8", UiLanguage::Choice::Auto, false},
        {"en_US.UTF-8", UiLanguage::Choice::Chinese, false},
        {"zh_CN.UTF-8", UiLanguage::Choice::English, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + UiLanguage::name(c.choice).toStdString());
        start({{"LANG", c.lang}}, c.choice);
        // Qt's translations are loaded exactly for the Chinese cases, including a
        // traditional-Chinese desktop and a saved Chinese choice.
        EXPECT_EQ(translation->qtTextsLoaded(), !c.english);
        QMessageBox box;
        for (const QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Cancel}) {
            // The access-key marker is removed before comparing, so "OK" matches however the
            // translation marks it.
            const QString text = box.addButton(b)->text().remove(QLatin1Char('&'));
            if (c.english)
                EXPECT_EQ(text, b == QMessageBox::Ok ? "OK" : "Cancel");
            else
                EXPECT_TRUE(hasChinese(text)) << text.toStdString();
        }
    }
}

} // namespace
