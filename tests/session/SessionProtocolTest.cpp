/*
 * Tests SessionProtocol against a local ScriptedHttpServer that both hosts of the session point
 * at, so the server's handler tells echo, sign-in and heartbeat requests apart by their target and
 * answers with whichever reply field a test last set. The session posts its notices to a
 * NoticeRecorder standing in for the main window; since they are posted, the helpers flush the
 * posted-event queue after gotologin or a heartbeat tick before the recorded numbers are checked.
 * Most tests run a table of cases in a loop, clearing the recorded requests and notices and
 * presetting session fields each row so a row can't pass on what an earlier one left behind.
 */
#include "session/SessionProtocol.h"
#include "ScriptedHttpServer.h"
#include "http/EHttpException.h"
#include "http/THttpClient.h"
#include "session/LoginSettings.h"
#include "session/Md5.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

using namespace zarq;
using zarq::test::ScriptedHttpServer;
using Reply = ScriptedHttpServer::Reply;

namespace {

// Stands in for the main window: records every notice it receives, in order.
class NoticeRecorder : public QObject {
public:
    // Notice numbers in the order they were delivered; tests compare the whole sequence, so an
    // extra or reordered notice fails them.
    QList<int> numbers;
    // The wParam every notice must carry; the fixture sets it to the session itself.
    QObject* expectedSender = nullptr;
    // Forgets the notices. Not numbers.clear(): Qt 6.4's QList<int>::operator== then compares
    // the emptied list's storage with an empty list's null pointer through memcmp, undefined
    // behaviour that the sanitizer build stops at.
    void forget() { numbers = QList<int>(); }
    // Sticky: once any notice carries a wParam other than expectedSender or a nonzero lParam, this
    // stays false for the rest of the test.
    bool parametersOk = true;
    // Optional hook called after a notice is recorded, so a test can check the session's state at
    // the moment of delivery rather than after the queue is flushed.
    std::function<void(int)> onNotice;

protected:
    // Other events fall through to QObject's handling; a session notice is recorded and returns
    // true so it counts as handled.
    bool event(QEvent* e) override {
        if (!SessionNotice::isSessionNotice(e))
            return QObject::event(e);
        auto* n = static_cast<SessionNotice*>(e);
        numbers.append(n->number());
        parametersOk = parametersOk && n->wParam() == expectedSender && n->lParam() == 0;
        if (onNotice)
            onNotice(n->number());
        return true;
    }
};

// Members are built in declaration order, so the server exists and has its host before the session
// is constructed with it, and the boxes are built before the session takes them.
class SessionProtocolTest : public ::testing::Test {
protected:
    SessionProtocolTest()
        : boxes(LoginBoxes::designState(QStringLiteral("dyn.tervan.com"))),
          session(boxes, server.host(), server.host()) {
        boxes.Edit1 = QStringLiteral("alice");
        boxes.PasswordEdit1 = QStringLiteral("secret");
        // Notices go to this recorder; without a MainHandle the tests would see no notices at all.
        session.state().MainHandle = &window;
        window.expectedSender = &session;
        // Bounds how long a stalled reply or an unreachable sign-out can hold a test; the stall
        // case in HeartbeatReplies relies on this limit to end with a network error.
        session.HttpClient1().setTimeoutMs(3000);
        session.setSignOutTimeoutMs(3000);
        // The LAN address is read from the fixture field on each call, so a test can change it
        // between ticks.
        session.GetLanAddress = [this] { return lan; };
        // The handler reads the reply fields at request time, so assigning echoReply, authReply or
        // heartbeatReply changes what the very next request gets.
        server.handler = [this](const QByteArray& target) -> Reply {
            if (target == "/")
                return echoReply;
            if (target.startsWith("/auth/"))
                return authReply;
            if (target.startsWith("/online/"))
                return heartbeatReply;
            // Any other target, such as the sign-out path, is answered with "0".
            return Reply::text("0");
        };
    }

    // Signs in and delivers every notice that is still queued.
    void signIn() {
        session.gotologin();
        QCoreApplication::sendPostedEvents();
    }
    // Calls the heartbeat handler directly instead of waiting for the timer, then delivers the
    // notices it posted.
    void tick() {
        session.Timer1Timer();
        QCoreApplication::sendPostedEvents();
    }

    ScriptedHttpServer server;
    LoginBoxes boxes;
    SessionProtocol session;
    NoticeRecorder window;
    QByteArray lan = "192.168.1.20";
    // The trailing CRLF is part of the reply; PublicIP ends up as the bare address, so the session
    // trims it.
    Reply echoReply = Reply::text("203.0.113.9\r\n");
    // Status 0 then the token; token42 becomes SessionID and later appears in every heartbeat and
    // sign-out target.
    Reply authReply = Reply::text("0 token42");
    Reply heartbeatReply = Reply::text("0");
};

} // namespace

TEST_F(SessionProtocolTest, SignInSendsExactUnescapedUrlsAndReportsInOrder) {
    boxes.Edit1 = QStringLiteral(" 张 a");
    boxes.PasswordEdit1 = QStringLiteral("密码");
    // With no browser agent given, the agent begins with the blank that would follow one, which is
    // why the header at 154 has two spaces after its colon.
    session.assignUserAgent();
    signIn();
    const QByteArray name = "\x20\xD5\xC5\x20\x61"; // " 张 a" in code page 936
    // Keys computed independently (Python hashlib on the code page 936 bytes): the login key
    // of " 张 a" / "密码", and the MD5 hex of the public address followed by that key.
    EXPECT_EQ(session.state().LoginKey, QByteArray("fcbc7adb9afbf2ed1bbe87a5f5818d1c"));
    // Exactly two requests: the echo lookup first, then the sign-in; a retry or extra request
    // would break this count.
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].target, QByteArray("/"));
    // The name goes into the query as raw code page bytes, including the blanks, with no percent
    // escaping.
    EXPECT_EQ(server.requests[1].target,
              "/auth/?domain=" + name + ".dyn.tervan.com&key=0ffbbcae4115b56d45bb19933668d8f4");
    for (const auto& r : server.requests) {
        EXPECT_TRUE(r.head.contains("\r\nUser-Agent:  TERVAN ZARQ Client 1.01\r\n"))
            << r.head.constData();
        EXPECT_TRUE((r.head + "\r\n").contains("\r\nPragma: no-cache\r\n")) << r.head.constData();
    }
    EXPECT_EQ(window.numbers, (QList<int>{WM_LOGIN_BEGIN, WM_IP_INFO, WM_LOGIN_OK}));
    EXPECT_TRUE(window.parametersOk);
    EXPECT_EQ(session.state().FullDomain, name + ".dyn.tervan.com");
    // The LAN name is the user name followed by an extra "in." label in front of the domain.
    EXPECT_EQ(session.state().LanDomain, name + ".in.dyn.tervan.com");
    EXPECT_EQ(session.state().PublicIP, QByteArray("203.0.113.9"));
    EXPECT_EQ(session.state().LanIP, lan);
    EXPECT_EQ(session.state().SessionID, QByteArray("token42"));
    EXPECT_TRUE(session.Timer1().isActive());
    // A successful sign-in starts the heartbeat at its standard period.
    EXPECT_EQ(session.Timer1().interval(), SessionProtocol::kHeartbeatMs);
}

TEST_F(SessionProtocolTest, DesignAgentUntilTheUserAgentIsAssigned) {
    signIn();
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_TRUE(server.requests[0].head.contains(
        "\r\nUser-Agent: Mozilla/4.0 (compatible; Tervan ZARQ Client 1.0)\r\n"));
    // Supplies a browser agent; assignUserAgent appends the client's own marker to it after a
    // blank.
    session.GetBrowserUserAgent = [] { return QByteArray("Mozilla/5.0 (X11; Linux x86_64)"); };
    session.assignUserAgent();
    EXPECT_EQ(session.state().UserAgent,
              QByteArray("Mozilla/5.0 (X11; Linux x86_64) TERVAN ZARQ Client 1.01"));
}

TEST_F(SessionProtocolTest, InipAtSignIn) {
    struct Case {
        bool lanOption;
        QByteArray lanAddress;
        bool sent;
    };
    // The inip parameter goes out only when the option is on and the address is not empty; a list
    // joined with '|' is sent exactly as read.
    const Case cases[] = {{true, "192.168.1.20", true},
                          {true, "10.0.0.1|10.0.0.2", true},
                          {true, "", false},
                          {false, "192.168.1.20", false}};
    // alice / secret: MD5 hex of "203.0.113.9" and the login key, computed with Python hashlib.
    const QByteArray signIn1 =
        "/auth/?domain=alice.dyn.tervan.com&key=27a2dd12200ddf1a84e95e4014116161";
    for (const Case& c : cases) {
        server.requests.clear();
        boxes.Checkbox3 = c.lanOption;
        lan = c.lanAddress;
        signIn();
        ASSERT_EQ(server.requests.size(), 2);
        const QByteArray auth = server.requests[1].target;
        EXPECT_EQ(auth, c.sent ? signIn1 + "&inip=" + c.lanAddress : signIn1);
        // LanIP follows the LAN address in every row, including the one where the option is off.
        EXPECT_EQ(session.state().LanIP, c.lanAddress); // read whatever the option
    }
}

TEST_F(SessionProtocolTest, PublicAddressReplies) {
    struct Case {
        Reply reply;
        bool accepted;
        QByteArray publicIp;
    };
    const Case cases[] = {
        {Reply::text("1.2.3.4\r\n"), true, "1.2.3.4"},
        {Reply::text("  10.0.0.1 \t"), true, "10.0.0.1"},
        {Reply::text("10.1"), true, "10.1"}, // a short form inet_addr accepts
        {Reply::text("255.255.255.255"), false, ""},
        {Reply::text(""), false, ""},
        {Reply::text("<html><body>hello</body></html>"), false, ""},
        {Reply::text("1.2.3.256"), false, ""},
        {Reply::text(QByteArray("1.2.3.4\0x", 9)), false, ""},
        {Reply::text("0x7f.1"), true, "0x7f.1"}, // hexadecimal, another short form
        // inet_addr stops reading at a blank; what follows would reach the log, the request
        // and the change hook: forged lines from anyone on the echo host's plain-http path.
        {Reply::text("1.2.3.4 \nzarq: signed out\nzarq: signed in: other -> 6.6.6.6"), false, ""},
        {Reply::text("1.2.3.4\tx"), false, ""},
        {Reply::text("1.2.3.4 5.6.7.8"), false, ""},
        {Reply::close(), false, ""},
        {Reply{Reply::Body, "1.2.3.4", 500}, false, ""},
    };
    for (const Case& c : cases) {
        window.forget();
        server.requests.clear();
        // Presetting a non-empty address shows that a rejected reply clears PublicIP to empty
        // instead of leaving the old value.
        session.state().PublicIP = "0.0.0.0";
        echoReply = c.reply;
        signIn();
        EXPECT_EQ(session.state().PublicIP, c.publicIp) << c.reply.body.constData();
        if (c.accepted) {
            EXPECT_EQ(window.numbers, (QList<int>{WM_LOGIN_BEGIN, WM_IP_INFO, WM_LOGIN_OK}));
        } else {
            EXPECT_EQ(window.numbers, (QList<int>{WM_LOGIN_BEGIN, WM_NET_ERROR}))
                << c.reply.body.constData();
            // A rejected echo reply stops the sign-in before the auth request is made.
            EXPECT_EQ(server.requests.size(), 1); // no sign-in request follows
        }
    }
}

TEST_F(SessionProtocolTest, SignInReplies) {
    struct Case {
        Reply reply;
        QList<int> after; // notices after 1030, 1032
        QByteArray sessionId;
        bool publicIpKept;
        bool heartbeat;
    };
    const Case cases[] = {
        {Reply::text("0"), {WM_LOGIN_OK}, "", true, true},
        {Reply::text("0x"), {WM_LOGIN_OK}, "", true, true},
        {Reply::text("0|abc\r\n"), {WM_LOGIN_OK}, "abc", true, true},
        {Reply::text("  1\r\n"), {WM_LOGIN_FAILED}, "", true, false},
        {Reply::text("1 anything"), {WM_LOGIN_FAILED}, "", true, false},
        {Reply::text("2"), {WM_NET_ERROR}, "", true, false},
        {Reply::text("abc"), {}, "", true, false},
        {Reply::text(" \r\n"), {WM_NET_ERROR}, "", false, false},
        {Reply::close(), {WM_NET_ERROR}, "", false, false},
        {Reply{Reply::Body, "0 tok", 404}, {WM_NET_ERROR}, "", false, false},
    };
    for (const Case& c : cases) {
        window.forget();
        // Stopping the timer first means the heartbeat expectation of each row reflects only that
        // row's reply.
        session.Timer1().stop();
        // A stale token shows that every reply replaces SessionID: "0" with no token clears it,
        // "0|abc\r\n" yields "abc" with '|' as a separator and the CRLF dropped.
        session.state().SessionID = "stale";
        authReply = c.reply;
        signIn();
        QList<int> expected{WM_LOGIN_BEGIN, WM_IP_INFO};
        expected += c.after;
        EXPECT_EQ(window.numbers, expected) << c.reply.body.constData();
        EXPECT_EQ(session.state().SessionID, c.sessionId) << c.reply.body.constData();
        // Only an empty reply, a closed connection or an error status clear PublicIP; a refused or
        // unreadable status keeps it.
        EXPECT_EQ(session.state().PublicIP.isEmpty(), !c.publicIpKept) << c.reply.body.constData();
        EXPECT_EQ(session.Timer1().isActive(), c.heartbeat) << c.reply.body.constData();
    }
}

TEST_F(SessionProtocolTest, HeartbeatReplies) {
    // Rows run in order: whether the heartbeats go unanswered carries from one to the next.
    struct Case {
        Reply reply;
        QList<int> notices;
        bool heartbeatOn;
        bool answered;                // counts as the service keeping the name
        bool unansweredAfter;         // the status says the heartbeats go without an answer
        std::vector<bool> understood; // what heartbeatUnderstood() said
    };
    const Case cases[] = {
        {Reply::text("0"), {}, true, true, false, {}},
        {Reply::text("10"), {}, true, true, false, {}},
        {Reply::text("1 more"), {}, true, false, true, {false}},
        {Reply::text(""), {}, true, false, true, {}},
        // a close without reply is an empty reply, not a failure
        {Reply::close(), {}, true, false, true, {}},
        {Reply::text("<html>portal</html>"), {}, true, false, true, {}},
        {Reply::text(" 2 \r\n"), {WM_LOGIN_ELSEWHERE}, false, false, false, {true}},
        {Reply::text("2"), {WM_LOGIN_ELSEWHERE}, false, false, false, {}},
        {Reply::stall(), {WM_NET_ERROR}, false, false, false, {}}, // inactivity limit
        {Reply{Reply::Body, "0", 503}, {WM_NET_ERROR}, false, false, false, {}},
    };
    // std::vector: comparing two empty QLists passes null pointers to memcmp inside Qt.
    std::vector<bool> understood;
    // Collects every heartbeatUnderstood emission so each row can compare exactly what the tick
    // reported.
    QObject::connect(&session, &SessionProtocol::heartbeatUnderstood,
                     [&](bool u) { understood.push_back(u); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.constData());
        // A fresh sign-in each row restarts the heartbeat, which the error rows stop.
        signIn();
        ASSERT_TRUE(session.Timer1().isActive());
        window.forget();
        server.requests.clear();
        understood.clear();
        heartbeatReply = c.reply;
        QThread::msleep(5); // an answer of this tick is later than `before`
        const QDateTime before = QDateTime::currentDateTime();
        tick();
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].target, QByteArray("/online/?session=token42"));
        EXPECT_EQ(window.numbers, c.notices);
        EXPECT_EQ(session.Timer1().isActive(), c.heartbeatOn);
        // Answered means the answer time moved to at least `before`; an older timestamp from an
        // earlier row does not count.
        EXPECT_EQ(session.lastHeartbeatAnswered().isValid() &&
                      session.lastHeartbeatAnswered() >= before,
                  c.answered);
        // Rows for "1 more", an empty reply, a close and an HTML page leave the status reporting
        // unanswered heartbeats, and a later "2" row shows it cleared again.
        EXPECT_EQ(session.heartbeatUnansweredSince().isValid(), c.unansweredAfter);
        EXPECT_EQ(understood, c.understood);
    }
}

// A heartbeat answered "1" triggers a whole new sign-in inside the same tick: heartbeat, echo and
// auth make three requests, and the failed auth stops the timer and empties SessionID.
TEST_F(SessionProtocolTest, HeartbeatOneRunsAFullSignInWhileSignedIn) {
    signIn();
    window.forget();
    server.requests.clear();
    heartbeatReply = Reply::text("1");
    authReply = Reply::text("1");
    tick();
    EXPECT_EQ(server.targets().size(), 3);
    EXPECT_EQ(server.targets()[1], QByteArray("/"));
    EXPECT_EQ(window.numbers, (QList<int>{WM_LOGIN_BEGIN, WM_IP_INFO, WM_LOGIN_FAILED}));
    EXPECT_FALSE(session.Timer1().isActive());
    EXPECT_TRUE(session.state().SessionID.isEmpty());
}

// The LAN address is compared with LanIP on each tick and inip is sent only on a change, even a
// change to empty, which sends "inip=" with no value and posts an address notice.
TEST_F(SessionProtocolTest, HeartbeatSendsInipOnlyWhenTheLanAddressChanged) {
    boxes.Checkbox3 = true;
    signIn();
    struct Step {
        QByteArray lan;
        QByteArray target;
        bool ipInfo;
    };
    const Step steps[] = {
        {"192.168.1.20", "/online/?session=token42", false},
        {"", "/online/?session=token42&inip=", true},
        {"", "/online/?session=token42", false},
        {"10.0.0.7", "/online/?session=token42&inip=10.0.0.7", true},
    };
    for (const Step& s : steps) {
        server.requests.clear();
        window.forget();
        lan = s.lan;
        tick();
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0].target, s.target);
        EXPECT_EQ(window.numbers, s.ipInfo ? QList<int>{WM_IP_INFO} : QList<int>{});
        EXPECT_EQ(session.state().LanIP, s.lan);
    }
    // With the option off the address is still read but never sent.
    boxes.Checkbox3 = false;
    server.requests.clear();
    lan = "172.16.0.1";
    tick();
    // With the option off, the target carries no inip even though the address differs from the
    // last one sent.
    EXPECT_EQ(server.requests[0].target, QByteArray("/online/?session=token42"));
    EXPECT_EQ(session.state().LanIP, QByteArray("10.0.0.7"));
}

TEST_F(SessionProtocolTest, FailedHeartbeatStopsItAndTheNextSignInRestartsTheFullPeriod) {
    // A short period lets the real timer fire several times within waitFor.
    session.setHeartbeatInterval(150);
    signIn();
    // The timer really ticks: the server sees heartbeats.
    ASSERT_TRUE(waitFor([&] { return server.targets().contains("/online/?session=token42"); }));
    // An error status on the next heartbeat makes the session stop its timer, which the wait below
    // observes.
    heartbeatReply = Reply{Reply::Body, "0", 500};
    ASSERT_TRUE(waitFor([&] { return !session.Timer1().isActive(); }));
    // The timer stops inside the timer callback, but the network-error notice is still queued
    // until this flush.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.numbers.last(), WM_NET_ERROR);
    window.forget();
    heartbeatReply = Reply::text("0");
    signIn();
    EXPECT_EQ(window.numbers, (QList<int>{WM_LOGIN_BEGIN, WM_IP_INFO, WM_LOGIN_OK}));
    EXPECT_TRUE(session.Timer1().isActive());
    // The period set before the failure survives the restart instead of falling back to the
    // standard period.
    EXPECT_EQ(session.Timer1().interval(), 150);
    const auto before = server.requests.size();
    ASSERT_TRUE(waitFor([&] { return server.requests.size() > before; }));
    // Stops the live timer so no heartbeat fires while the fixture is being torn down.
    session.Timer1().stop();
}

TEST_F(SessionProtocolTest, SignOutUsesAFreshClientWithTheSessionsAgent) {
    session.assignUserAgent();
    signIn();
    server.requests.clear();
    session.gotologout();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, QByteArray("/logout/?session=token42"));
    EXPECT_TRUE(server.requests[0].head.contains("\r\nUser-Agent:  TERVAN ZARQ Client 1.01\r\n"));
    EXPECT_TRUE((server.requests[0].head + "\r\n").contains("\r\nPragma: no-cache\r\n"));
    EXPECT_FALSE(session.Timer1().isActive());
    EXPECT_EQ(session.state().SessionID, QByteArray("token42")); // left as it was
}

TEST_F(SessionProtocolTest, SignOutWithoutSignInSendsAnEmptyToken) {
    session.gotologout();
    ASSERT_EQ(server.requests.size(), 1);
    // With no sign-in SessionID is empty and the parameter is sent with no value.
    EXPECT_EQ(server.requests[0].target, QByteArray("/logout/?session="));
}

TEST_F(SessionProtocolTest, FailedSignOutReachesTheCaller) {
    signIn();
    ASSERT_TRUE(session.Timer1().isActive());
    // A service that refuses the connection: a port that was just free.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const QByteArray closedHost = "127.0.0.1:" + QByteArray::number(gone.serverPort());
    gone.close();
    // Only the second host, the one sign-out goes to here, points at the closed port; the first
    // still points at the scripted server.
    SessionProtocol offline(boxes, server.host(), closedHost);
    offline.state().MainHandle = &window;
    // A running timer shows that gotologout stops the heartbeat even when it ends in an exception.
    offline.Timer1().start(100000);
    EXPECT_THROW(offline.gotologout(), EHttpException);
    EXPECT_FALSE(offline.Timer1().isActive());
    // A reply with an error status is a failure too.
    server.handler = [](const QByteArray&) { return Reply{Reply::Body, "", 500}; };
    EXPECT_THROW(session.gotologout(), EHttpException);
    EXPECT_FALSE(session.Timer1().isActive());
}

TEST_F(SessionProtocolTest, NoticesArePostedNotSent) {
    // The 1030 is queued: it reaches the window only from the event loop, which gotologin
    // runs before its first request.
    bool beginSeenBeforeEcho = false;
    server.handler = [&](const QByteArray& target) {
        if (target == "/")
            beginSeenBeforeEcho = window.numbers.contains(WM_LOGIN_BEGIN);
        return Reply::text(target == "/" ? "1.2.3.4" : "0 t");
    };
    // The begin notice must arrive while gotologin is still busy, proving it was delivered from
    // the event loop gotologin runs rather than afterwards.
    window.onNotice = [&](int n) { EXPECT_TRUE(n != WM_LOGIN_BEGIN || session.isBusy()); };
    session.gotologin();
    EXPECT_TRUE(beginSeenBeforeEcho);
    // The sign-in result is posted but not yet delivered until the queue is flushed below.
    EXPECT_FALSE(window.numbers.contains(WM_LOGIN_OK)); // still queued
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window.numbers.contains(WM_LOGIN_OK));
}
