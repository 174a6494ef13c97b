// The system bus listener: the wire messages it writes and reads (checked against every length
// a sender can lie about), the bus address, and a session with a stand-in bus on a local
// socket. The resume watcher with a real dbus-daemon is in the program's watch tests.
#include "netinfo/BusMessage.h"
#include "netinfo/SystemBusListener.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using zarq::BusMessage;
using zarq::SystemBusListener;

namespace {

// The match rule every listener here is opened with. Finding its bytes in the sent data shows that
// AddMatch went out.
const QString kRule = QStringLiteral("type='signal',member='PrepareForSleep'");

// A complete AddMatch call with serial 7 and the rule as its single string argument. With its type
// byte changed it also serves as a signal or a method return.
QByteArray addMatch() {
    return BusMessage::methodCall(
        7, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("AddMatch"), {kRule});
}

// The same message as a signal (type byte 4), as the bus would pass one on.
QByteArray asSignal(QByteArray message) {
    // Byte 1 of the header is the message type. Changing only that byte keeps every length and
    // field valid.
    message[1] = char(BusMessage::Signal);
    return message;
}

// Writes the value least significant byte first, the order the body check in the first test relies
// on.
void setU32(QByteArray& data, int at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xFF);
}

TEST(BusMessage, AMethodCallReadsBackWithItsFieldsAndAlignedBody) {
    const QByteArray first = addMatch();
    // Two messages back to back: parse must stop after the first one and report its size, leaving
    // the rest for the next call.
    const QByteArray both = first + asSignal(first);
    BusMessage message;
    qint64 size = 0;
    ASSERT_EQ(BusMessage::parse(both, 4096, &message, &size), BusMessage::Parse::Complete);
    EXPECT_EQ(size, first.size());
    EXPECT_EQ(message.type, BusMessage::MethodCall);
    EXPECT_EQ(message.path, QStringLiteral("/org/freedesktop/DBus"));
    EXPECT_EQ(message.interface, QStringLiteral("org.freedesktop.DBus"));
    EXPECT_EQ(message.member, QStringLiteral("AddMatch"));
    EXPECT_EQ(message.signature, QByteArray("s"));
    // A string in the body is a 4-byte length, the UTF-8 bytes and a zero. The 38-character rule
    // gives 4 + 38 + 1 = 43 bytes.
    QByteArray body(4, '\0');
    setU32(body, 0, quint32(kRule.size()));
    EXPECT_EQ(message.body, body + kRule.toUtf8() + '\0');
    // The second message starts where the first ended.
    ASSERT_EQ(BusMessage::parse(both.mid(size), 4096, &message, &size),
              BusMessage::Parse::Complete);
    EXPECT_EQ(message.type, BusMessage::Signal);
}

TEST(BusMessage, EveryShortPrefixWaitsForMore) {
    const QByteArray whole = addMatch();
    BusMessage message;
    qint64 size = 0;
    // Every prefix, from 0 bytes to one short of the whole message, gives NeedMore, never
    // Malformed or Complete.
    for (int n = 0; n < whole.size(); ++n)
        ASSERT_EQ(BusMessage::parse(whole.left(n), 4096, &message, &size),
                  BusMessage::Parse::NeedMore)
            << n;
}

TEST(BusMessage, LiesAboutLengthsAndTypesAreMalformedNotWaitedFor) {
    const QByteArray good = addMatch();
    // The fixed header takes 12 bytes and the fields array length 4 more, so the path field starts
    // at 16. Byte 17 is the signature length, 18 is 'o' and 20 holds the path's length. The path's
    // own bytes start at 24, so its zero sits at 24 + 21 = 45.
    const int firstField = 16; // code, signature "o", then the path's length at 20
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
    } cases[] = {
        {"unknown byte order", [](QByteArray& m) { m[0] = 'x'; }},
        {"protocol version 2", [](QByteArray& m) { m[3] = 2; }},
        // Far beyond any buffer: refused at once instead of waited for.
        {"body of 4 GiB", [](QByteArray& m) { setU32(m, 4, 0xFFFFFFFFu); }},
        {"header fields of 4 GiB", [](QByteArray& m) { setU32(m, 12, 0xFFFFFFF0u); }},
        {"path longer than the fields",
         [=](QByteArray& m) { setU32(m, firstField + 4, 0x7FFFFFFFu); }},
        {"path without its zero",
         [=](QByteArray& m) { m[firstField + 8 + 21] = 'x'; }}, // "/org/freedesktop/DBus" is 21
        {"field of type variant", [=](QByteArray& m) { m[firstField + 2] = 'v'; }},
        {"field signature of two types", [=](QByteArray& m) { m[firstField + 1] = 2; }},
    };
    // Each case changes one thing in a good copy of the message. kMaxMessage is the limit, so the
    // 4 GiB lengths lie beyond it and must give Malformed rather than NeedMore.
    for (const auto& c : cases) {
        QByteArray bad = good;
        c.change(bad);
        BusMessage message;
        qint64 size = 0;
        EXPECT_EQ(BusMessage::parse(bad, SystemBusListener::kMaxMessage, &message, &size),
                  BusMessage::Parse::Malformed)
            << c.what;
    }
}

// An empty variable falls back to a default path. Entries are split at ';' and the first unix
// entry with a path or abstract key wins, whatever the order of its ','-separated keys. %20
// decodes to a space, and an abstract name gets a leading zero byte. An address with only tcp or
// tmpdir yields empty.
TEST(SystemBusListener, TheAddressIsTheFirstLocalSocketOfTheVariable) {
    const struct {
        QByteArray variable;
        QByteArray socket;
    } cases[] = {
        {"", "/var/run/dbus/system_bus_socket"},
        {"unix:path=/run/dbus/system_bus_socket", "/run/dbus/system_bus_socket"},
        {"unix:path=/tmp/a%20b,guid=1234", "/tmp/a b"},
        {"tcp:host=127.0.0.1,port=1;unix:abstract=/tmp/dbus-x", QByteArray("\0/tmp/dbus-x", 12)},
        {"unix:guid=1,path=/tmp/b", "/tmp/b"},
        {"tcp:host=127.0.0.1,port=1", ""},
        {"unix:tmpdir=/tmp", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemBusListener::socketAddress(c.variable), c.socket) << c.variable.data();
}

// A stand-in bus: a listening socket in a temporary folder, served by the test itself.
class StandInBus : public testing::Test {
protected:
    // Binds and listens on a unix socket in a temporary folder and points DBUS_SYSTEM_BUS_ADDRESS
    // at it. The previous value is saved for TearDown. The zero-initialised sockaddr_un supplies
    // the path's terminating zero.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bus")));
        m_server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
        ASSERT_EQ(::bind(m_server, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // A backlog of one: the tests connect one listener at a time.
        ASSERT_EQ(::listen(m_server, 1), 0);
        m_saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);
    }
    void TearDown() override {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved);
        if (m_peer >= 0)
            ::close(m_peer);
        ::close(m_server);
    }
    // Accepts the listener's connection and reads until `marker` arrived.
    QByteArray receive(const QByteArray& marker) {
        // Accepts on the first call only. The accepted socket is non-blocking, so the recv loop
        // drains what has arrived and stops; waitFor then polls again. The bytes pile up in
        // m_received across calls until a test clears them.
        if (m_peer < 0)
            m_peer = ::accept4(m_server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        waitFor(
            [&] {
                char buffer[4096];
                for (ssize_t n; (n = ::recv(m_peer, buffer, sizeof buffer, 0)) > 0;)
                    m_received.append(buffer, n);
                return m_received.contains(marker);
            },
            5000);
        return m_received;
    }
    void send(const QByteArray& data) {
        // MSG_NOSIGNAL makes writing to a closed peer an error instead of a SIGPIPE that would end
        // the test process.
        ASSERT_EQ(::send(m_peer, data.constData(), size_t(data.size()), MSG_NOSIGNAL), data.size());
    }

    QTemporaryDir dir;
    int m_server = -1;
    int m_peer = -1;
    QByteArray m_saved;
    QByteArray m_received;
};

TEST_F(StandInBus, LogsInSaysHelloAddsTheRuleAndPassesSignalsOn) {
    SystemBusListener listener;
    QStringList members;
    QString closed;
    QObject::connect(&listener, &SystemBusListener::signalReceived,
                     [&](const QString&, const QString& member, const QByteArray&,
                         const QByteArray&) { members.append(member); });
    QObject::connect(&listener, &SystemBusListener::closed,
                     [&](const QString& reason) { closed = reason; });
    QString error;
    ASSERT_TRUE(listener.open({kRule}, &error)) << error.toStdString();
    // A single zero byte, then AUTH EXTERNAL with the uid's decimal digits written as hex. For
    // example, uid 1000 gives "31303030".
    const QByteArray login =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    EXPECT_EQ(receive("\r\n"), login);
    // Nothing but the login goes out before the bus accepts it.
    send("OK 0123456789abcdef\r\n");
    const QByteArray calls = receive(kRule.toUtf8());
    EXPECT_TRUE(calls.startsWith(login + "BEGIN\r\n")) << calls.toHex().constData();
    EXPECT_TRUE(calls.contains("Hello"));
    // A signal in two pieces, then a method return, then another signal.
    const QByteArray signal = asSignal(addMatch());
    // Ten bytes are not a whole message. The 50 ms wait lets the event loop run, to show that no
    // signal is passed on early.
    send(signal.left(10));
    waitFor([&] { return false; }, 50);
    EXPECT_TRUE(members.isEmpty());
    // A method return must not be passed on. Only the two signals count, and both carry the member
    // AddMatch copied from the call.
    QByteArray reply = addMatch();
    reply[1] = char(BusMessage::MethodReturn);
    send(signal.mid(10) + reply + signal);
    ASSERT_TRUE(waitFor([&] { return members.size() == 2; }, 5000));
    EXPECT_EQ(members.first(), QStringLiteral("AddMatch"));
    EXPECT_TRUE(closed.isEmpty()) << closed.toStdString();
    EXPECT_TRUE(listener.isOpen());
}

TEST_F(StandInBus, ARefusalAnOversizeMessageOrAnEndClosesTheConnection) {
    // The body length alone is set to kMaxMessage, so header plus body exceed the limit.
    QByteArray oversize = asSignal(addMatch());
    setU32(oversize, 4, quint32(SystemBusListener::kMaxMessage));
    const struct {
        const char* what;
        QByteArray answer;
        bool end;
        const char* reason;
    } cases[] = {
        {"refused login", "REJECTED EXTERNAL\r\n", false, "refuses the login"},
        {"endless login answer", QByteArray(600, 'O'), false, "too long a line"},
        {"oversize message", "OK 1\r\n" + oversize, false, "cannot be read"},
        {"bus ends", "", true, "ended the connection"},
    };
    // A fresh listener per case connects to the fixture's server socket. Resetting m_peer at the
    // end of each case makes the next receive accept the new connection.
    for (const auto& c : cases) {
        SystemBusListener listener;
        QString closed;
        QObject::connect(&listener, &SystemBusListener::closed,
                         [&](const QString& reason) { closed = reason; });
        QString error;
        ASSERT_TRUE(listener.open({kRule}, &error)) << error.toStdString();
        receive("\r\n");
        send(c.answer);
        // Closing the fixture's end gives the listener an end of stream.
        if (c.end) {
            ::close(m_peer);
            m_peer = -1;
        }
        EXPECT_TRUE(waitFor([&] { return !closed.isEmpty(); }, 5000)) << c.what;
        EXPECT_TRUE(closed.contains(QLatin1String(c.reason))) << closed.toStdString();
        EXPECT_FALSE(listener.isOpen());
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
        m_received.clear();
    }
}

// With a missing socket path, open fails and names that path in the error. An address with only
// tcp fails too. The variable is restored by hand, since no fixture does it here.
TEST(SystemBusListenerWithoutBus, OpenFailsWithTheSocketAndItsError) {
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zarq-test-bus");
    SystemBusListener listener;
    QString error;
    EXPECT_FALSE(listener.open({kRule}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("/nonexistent/zarq-test-bus"))) << error.toStdString();
    EXPECT_FALSE(listener.isOpen());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "tcp:host=127.0.0.1,port=1");
    EXPECT_FALSE(listener.open({kRule}, &error));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
}

} // namespace
