/*
 * Drives TAsyncSocket through its callbacks on loopback: dotted and named lookups, withdrawn
 * lookups, refused connects, reading until the peer closes, large sends, and refused settings.
 * Events installs handlers that write each callback and its code into one log, so a test compares
 * whole sequences. waitFor keeps the event loop turning while it polls, and several tests wait on
 * afterwards so that a late or repeated callback would still land in the log before it is checked.
 */
#include "http/TAsyncSocket.h"
#include "HttpClientSupport.h"
#include "ScriptedServer.h"
#include "http/ESocketException.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

using namespace zarq;

namespace {

// log holds entries such as "lookup 0", "connected 10061", "closed 0" and "data"; errors holds
// OnError texts; received holds every byte read, in order.
struct Events {
    QList<QByteArray> log;
    QList<QByteArray> errors;
    QByteArray received;

    // The handlers capture this, so the Events object must stay alive while the socket can still
    // call them. With read false no OnDataAvailable handler is installed.
    void attach(TAsyncSocket& s, bool read = true) {
        s.OnDnsLookupDone = [this](TAsyncSocket&, quint16 e) {
            log.append("lookup " + QByteArray::number(e));
        };
        s.OnSessionConnected = [this](TAsyncSocket&, quint16 e) {
            log.append("connected " + QByteArray::number(e));
        };
        s.OnSessionClosed = [this](TAsyncSocket&, quint16 e) {
            log.append("closed " + QByteArray::number(e));
        };
        s.OnError = [this](TAsyncSocket&, const QByteArray& text) { errors.append(text); };
        if (read) {
            s.OnDataAvailable = [this](TAsyncSocket& sock, quint16) {
                char buf[3]; // small on purpose: the read loop must drain the rest
                // Only a positive count is kept, so "data" is logged only when bytes were actually
                // read.
                const qsizetype n = sock.Receive(buf, sizeof buf);
                if (n > 0) {
                    received.append(buf, n);
                    log.append("data");
                }
            };
        }
    }
    int count(const QByteArray& entry) const { return int(log.count(entry)); }
};

// Starts a connect of `s` to `port` on 127.0.0.1.
void connectToLoopback(TAsyncSocket& s, quint16 port) {
    // Address and port are given as text, the port as its decimal digits.
    s.setAddr("127.0.0.1");
    s.setPort(QByteArray::number(port));
    s.Connect();
}

class DottedLookup : public testing::TestWithParam<const char*> {};

// A dotted address is answered synchronously: "lookup 0" is already logged when DnsLookup returns.
// Surrounding spaces are trimmed, and the result list holds that single address.
TEST_P(DottedLookup, IsAnsweredBeforeDnsLookupReturns) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    s.DnsLookup(GetParam());
    ASSERT_EQ(ev.log, QList<QByteArray>{"lookup 0"});
    EXPECT_EQ(s.DnsResult(), QByteArray(GetParam()).trimmed());
    EXPECT_EQ(s.DnsResultList(), QList<QByteArray>{s.DnsResult()});
}

INSTANTIATE_TEST_SUITE_P(http, DottedLookup,
                         testing::Values("127.0.0.1", "  10.0.0.1", "10.0.0.1   ",
                                         "  192.168.1.20  "));

// A name goes to the system's lookup, which answers later from the event loop. Only a name the
// machine answers itself ("localhost", from /etc/hosts), so no query leaves it; which texts
// count as dotted addresses (1.2.3 and 1.2.3.256 do not) is the pure function's table.
TEST(httpTAsyncSocket, NameGoesToTheSystemLookupAndResolvesToIpv4) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    s.DnsLookup("localhost");
    // Empty right after the call, so the answer can only come later from the event loop.
    EXPECT_TRUE(ev.log.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !ev.log.isEmpty(); }));
    EXPECT_EQ(ev.log, QList<QByteArray>{"lookup 0"});
    EXPECT_TRUE(s.DnsResult().startsWith("127."));
}

// A withdrawn lookup is answered by its withdrawal only, whenever the resolver ends; a second
// lookup takes the place of the first; a socket that goes while its lookup runs is not called.
TEST(httpTAsyncSocket, AWithdrawnOrReplacedLookupNeverAnswersLater) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    s.DnsLookup("localhost");
    // Withdrawal reports at once, with code 10004. The two later lookups must leave exactly one
    // "lookup 0", even after the extra 300 ms wait.
    s.CancelDnsLookup();
    EXPECT_EQ(ev.log, QList<QByteArray>{"lookup 10004"});
    s.DnsLookup("localhost");
    s.DnsLookup("localhost");
    ASSERT_TRUE(waitFor([&] { return ev.log.size() >= 2; }));
    // Time for any stray answer of the first two lookups to arrive.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(ev.log, (QList<QByteArray>{"lookup 10004", "lookup 0"}));

    auto gone = std::make_unique<TAsyncSocket>();
    Events goneEvents;
    goneEvents.attach(*gone);
    gone->DnsLookup("localhost");
    // The socket is destroyed while its lookup runs; goneEvents outlives it and must stay empty.
    gone.reset();
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(goneEvents.log.isEmpty());
}

TEST(httpTAsyncSocket, EmptyHostReportsTheTextThen10022) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    s.DnsLookup("");
    EXPECT_EQ(ev.errors, QList<QByteArray>{"DNS lookup: invalid host name."});
    // The text goes to OnError and the code 10022 goes to OnDnsLookupDone.
    EXPECT_EQ(ev.log, QList<QByteArray>{"lookup 10022"});
}

// With no OnError handler set, the same failures throw ESocketException instead of being reported.
TEST(httpTAsyncSocket, WithoutOnErrorFailuresAreRaised) {
    TAsyncSocket s;
    EXPECT_THROW(s.DnsLookup(""), ESocketException);
    EXPECT_THROW(s.Connect(), ESocketException); // no port
}

TEST(httpTAsyncSocket, RefusedConnectReports10061ThenClosesOnce) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    connectToLoopback(s, RefusedPort());
    ASSERT_TRUE(waitFor([&] { return ev.count("closed 0") > 0; }));
    waitFor([] { return false; }, 200); // anything late would show up now
    // A refused connect still comes through OnSessionConnected, carrying 10061, and is followed by
    // exactly one close with code 0.
    EXPECT_EQ(ev.log, (QList<QByteArray>{"connected 10061", "closed 0"}));
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

TEST(httpTAsyncSocket, PeersLastBytesArriveBeforeItsClose) {
    const QByteArray payload = "the last words of the peer";
    ScriptedServer server({{ServerStep::send(payload), ServerStep::close()}});
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    connectToLoopback(s, server.port());
    ASSERT_TRUE(waitFor([&] { return ev.count("closed 0") > 0; }));
    // Every byte the peer sent has been read by the time the close is seen, even through the
    // 3-byte reads.
    EXPECT_EQ(ev.received, payload);
    EXPECT_EQ(ev.log.first(), "connected 0");
    EXPECT_EQ(ev.log.last(), "closed 0");
    EXPECT_EQ(ev.count("closed 0"), 1);
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
}

TEST(httpTAsyncSocket, CloseInsideTheCloseHandlerDoesNotFireTwice) {
    ScriptedServer server({{ServerStep::send("x"), ServerStep::close()}});
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    int closes = 0;
    // Calling Close twice inside the close handler must not call this handler again; closes stays
    // at 1.
    s.OnSessionClosed = [&](TAsyncSocket& sock, quint16) {
        ++closes;
        sock.Close();
        sock.Close();
    };
    connectToLoopback(s, server.port());
    ASSERT_TRUE(waitFor([&] { return closes > 0; }));
    waitFor([] { return false; }, 200);
    EXPECT_EQ(closes, 1);
}

TEST(httpTAsyncSocket, SendsLargeDataInFullAndReportsDataSent) {
    ScriptedServer server({{ServerStep::read(), ServerStep::send("ok"), ServerStep::close()}});
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    int sent = 0;
    s.OnDataSent = [&](TAsyncSocket&, quint16) { ++sent; };
    QByteArray request(100000, 'a');
    request += "\r\n\r\n";
    // Replaces the handler installed by attach, so it logs the connect itself to keep the log as
    // before. One Send must accept all 100004 bytes.
    s.OnSessionConnected = [&](TAsyncSocket& sock, quint16 e) {
        ev.log.append("connected " + QByteArray::number(e));
        EXPECT_EQ(sock.Send(request.constData(), request.size()), request.size());
    };
    connectToLoopback(s, server.port());
    ASSERT_TRUE(waitFor([&] { return ev.count("closed 0") > 0; }));
    EXPECT_EQ(server.requests(), QList<QByteArray>{request});
    // At least the request's size was counted as written, and OnDataSent fired at least once.
    EXPECT_GE(s.WriteCount(), request.size());
    EXPECT_GE(sent, 1);
    EXPECT_EQ(ev.received, "ok");
}

TEST(httpTAsyncSocket, SendWhenNotConnectedFailsWith10057) {
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    // Sending before any connect returns -1, leaves 10057 in LastError, and reports a text that
    // names both the code and Send.
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(s.LastError(), 10057);
    EXPECT_EQ(ev.errors, QList<QByteArray>{"Socket is not connected (#10057 in Send)"});
}

TEST(httpTAsyncSocket, SettingsChangeOnlyWhileClosed) {
    ScriptedServer server(QList<ServerScript>{ServerScript{}});
    TAsyncSocket s;
    Events ev;
    ev.attach(s);
    connectToLoopback(s, server.port());
    ASSERT_TRUE(waitFor([&] { return ev.count("connected 0") > 0; }));
    s.setPort("1");
    EXPECT_EQ(ev.errors, QList<QByteArray>{"Cannot change Port if not closed"});
    EXPECT_EQ(s.Port(), QByteArray::number(server.port()));
    s.Abort();
    EXPECT_EQ(s.State(), TSocketState::wsClosed);
    EXPECT_EQ(s.LocalAddr(), "0.0.0.0");
}

} // namespace
