// The login dialog's name box and a saved name that would break the sign-in request.
#include "ScriptedHttpServer.h"
#include "platform/RegistryStore.h"
#include "session/LoginSettings.h"
#include "session/SessionNotice.h"
#include "shell/NameEdit.h"
#include "shell/PasswordEdit.h"
#include "shell/TSkinMessage.h"
#include "shell/TzArqLogin.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace zarq;
using namespace zarq::test;

namespace {

TEST(NameEdit, RefusedCharactersAreNotTaken) {
    struct Case {
        QString typed;
        QString kept;
    };
    // Upper case becomes lower case. Blanks, tabs and "&?#/" are dropped. Letters, digits, '-',
    // '_', '.' and non-ASCII letters are kept.
    const Case cases[] = {
        {"Ab c", "abc"},
        {"a&b?c#d/e", "abcde"},
        {"x\ty", "xy"},
        {"home-1_a.b", "home-1_a.b"},
        {QStringLiteral("张 三"), QStringLiteral("张三")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Only all-printable-ASCII cases are also typed key by key. The Chinese case is checked
        // through insert alone.
        const bool printableAscii = std::all_of(
            c.typed.begin(), c.typed.end(), [](QChar ch) { return ch >= u' ' && ch < u'\x7f'; });
        if (printableAscii) {
            // Typed one key at a time (the test keyboard knows printable ASCII only).
            NameEdit typedInto;
            QTest::keyClicks(&typedInto, c.typed);
            EXPECT_EQ(typedInto.text(), c.kept);
        }
        NameEdit pastedInto;
        // insert stands for a paste and must filter the same way as typing does.
        pastedInto.insert(c.typed);
        EXPECT_EQ(pastedInto.text(), c.kept);
    }
}

TEST(NameEdit, TheCursorStaysWhereTheKeptTextEnds) {
    NameEdit box;
    box.insert(QStringLiteral("abcd"));
    box.setCursorPosition(2);
    // " & " keeps nothing, so both text and cursor stay unchanged.
    box.insert(QStringLiteral(" & "));
    EXPECT_EQ(box.text(), QStringLiteral("abcd"));
    EXPECT_EQ(box.cursorPosition(), 2);
    // "X y\r\n" keeps "xy". Inserting it at 2 gives "abxycd", and the cursor moves by the two kept
    // characters to 4, not by the five given.
    box.insert(QStringLiteral("X y\r\n"));
    EXPECT_EQ(box.text(), QStringLiteral("abxycd"));
    EXPECT_EQ(box.cursorPosition(), 4);
}

// Counts the notices the dialog posts to its main window.
class NoticeRecorder : public QObject {
public:
    QList<int> numbers;

protected:
    // Other events go to QObject's handler. A notice is recorded and marked as handled by
    // returning true.
    bool event(QEvent* e) override {
        if (!SessionNotice::isSessionNotice(e))
            return QObject::event(e);
        numbers.append(static_cast<SessionNotice*>(e)->number());
        return true;
    }
};

class SavedNameTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        TSkinMessage::resetTestHook();
        // Clears what an earlier test left, then queues two answers for message boxes the dialog
        // may show.
        TSkinMessage::queueAnswers({1, 1});
        m_server.handler = [](const QByteArray& target) {
            // The echo host's address, then the sign-in's acceptance.
            return ScriptedHttpServer::Reply::text(target == "/" ? "192.0.2.7" : "0 tok");
        };
    }
    void TearDown() override { TSkinMessage::resetTestHook(); }

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("zarq.reg")); }

    // Stores a name, a password and autologin set to 1, so the dialog tries to sign in on its own
    // once armed.
    void save(const QString& name) {
        RegistryStore store(settingsPath());
        ASSERT_TRUE(store.OpenKey(QString::fromLatin1(LoginSettings::kRegistryKey), true));
        store.WriteString(QStringLiteral("loginname"), name);
        store.WriteString(QStringLiteral("password"),
                          QStringLiteral("4de211c33a53338595c37d2503f95f77"));
        store.WriteInteger(QStringLiteral("autologin"), 1);
    }

    std::unique_ptr<TzArqLogin> dialog() {
        LoginDialogEnvironment env;
        env.config.echoHost = m_server.host();
        // The echo and API hosts both point to the one scripted server, so the handler tells them
        // apart by target alone.
        env.config.apiHost = m_server.host();
        env.settingsPath = settingsPath();
        // Fixed LAN address and user agent keep the requests independent of the machine running
        // the test.
        env.getLanAddress = [] { return QByteArray("192.168.1.20"); };
        env.getBrowserUserAgent = [] { return QByteArray("Probe/1.0"); };
        auto d = std::make_unique<TzArqLogin>(&m_owner, env);
        // Notices the dialog posts then reach the recorder, where numbers can be checked.
        d->state().MainHandle = &m_window;
        // A 1 ms interval makes the auto-login tick come almost at once.
        d->Timer2->setInterval(1);
        d->armAutoLogin();
        return d;
    }

    // Lets the auto-login tick come and anything it started run for a while.
    static void settle() {
        // Gives the tick, and any request it started, time to run before the checks.
        QTest::qWait(300);
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    ScriptedHttpServer m_server;
    QWidget m_owner;
    NoticeRecorder m_window;
};

TEST_F(SavedNameTest, ASavedNameThatWouldBreakTheRequestIsReportedAndNotSent) {
    save(QStringLiteral("demo&inip=6.6.6.6"));
    auto d = dialog();
    settle();
    const auto shown = TSkinMessage::shownBoxes();
    // Exactly one box: the refusal. A sign-in attempt would show none or more.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, TSkinMessage::Kind::ApplicationError);
    EXPECT_EQ(shown[0].text,
              QStringLiteral("The saved name \"demo&inip=6.6.6.6\" cannot be used: it holds \"&\", "
                             "which would break the sign-in request. Please type the name again."));
    // The refused name is not placed in the name box, while the other saved values are.
    EXPECT_EQ(d->Edit1->text(), QString());
    EXPECT_EQ(d->PasswordEdit1->text(), QStringLiteral("4de211c3")); // the rest was loaded
    EXPECT_TRUE(d->creationCompleted());
    // Not even the echo-host request is made, so the name is checked before any network step.
    EXPECT_TRUE(m_server.requests.isEmpty());
    EXPECT_TRUE(m_window.numbers.isEmpty());
}

TEST_F(SavedNameTest, ASavedNameWithALineBreakIsShownEscaped) {
    save(QStringLiteral("x\r\nHost: evil"));
    auto d = dialog();
    settle();
    const auto shown = TSkinMessage::shownBoxes();
    ASSERT_EQ(shown.size(), 1);
    // The CR and LF appear escaped in the box, and the first control character is named by its
    // code point.
    EXPECT_TRUE(shown[0].text.startsWith(
        QStringLiteral("The saved name \"x\\r\\nHost: evil\" cannot be used: it holds a control "
                       "character (U+000D)")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(m_server.requests.isEmpty());
}

TEST_F(SavedNameTest, AGoodSavedNameSignsInAsBefore) {
    save(QStringLiteral("demo"));
    auto d = dialog();
    ASSERT_TRUE(waitFor([&] { return m_window.numbers.contains(WM_LOGIN_OK); }));
    EXPECT_TRUE(TSkinMessage::shownBoxes().isEmpty());
    // The echo request comes first and the sign-in second, so at least two are expected.
    ASSERT_GE(m_server.requests.size(), 2);
    // The name becomes part of the domain in the sign-in target.
    EXPECT_TRUE(m_server.requests[1].target.startsWith("/auth/?domain=demo.dyn.tervan.com&key="))
        << m_server.requests[1].target.constData();
}

TEST_F(SavedNameTest, ANameTheRequestCannotCarryIsStoppedAtTheSubmit) {
    save(QStringLiteral("demo"));
    auto d = dialog();
    ASSERT_TRUE(waitFor([&] { return m_window.numbers.contains(WM_LOGIN_OK); }));
    // Counts the requests made so far, so that any request caused by the submit would show as a
    // difference.
    const qsizetype before = m_server.requests.size();
    d->Edit1->setText(QStringLiteral("demo\U0001F600")); // not in the request's code page
    // Submitting directly runs the same check on the typed name that the saved name went through.
    d->SkinButton1Click();
    const auto shown = TSkinMessage::shownBoxes();
    ASSERT_EQ(shown.size(), 1);
    // The message names the offending character by its code point.
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("U+1F600"))) << shown[0].text.toStdString();
    settle();
    // After the wait, no new request has been sent.
    EXPECT_EQ(m_server.requests.size(), before);
}

} // namespace
