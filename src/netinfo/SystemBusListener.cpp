/*
 * Connects to the system bus over a local socket and delivers the signals that its match rules
 * select. open connects, sends the EXTERNAL login at once and queues Hello plus one AddMatch per
 * rule in m_pending. onReadable waits for the OK line, sends BEGIN with the queued calls, and from
 * then on hands the input buffer to readMessages. Every failure or refusal goes through close,
 * which drops the socket and the buffer and emits closed with a reason. The listener does not
 * reopen by itself.
 */
#include "netinfo/SystemBusListener.h"

#include "netinfo/BusMessage.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarq {

namespace {

// Used only when the environment variable is unset or empty.
constexpr char kDefaultSocket[] = "/var/run/dbus/system_bus_socket";
// The login line, its answer, and anything else before the first message, are short.
constexpr qsizetype kMaxLoginLine = 512;

QByteArray unescaped(const QByteArray& value) {
    return QByteArray::fromPercentEncoding(value);
}

} // namespace

SystemBusListener::SystemBusListener(QObject* parent) : QObject(parent) {}

SystemBusListener::~SystemBusListener() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Example: "unix:path=/run/bus;tcp:host=x" gives "/run/bus", and "abstract=name" gives a zero byte
// followed by name. A value with no usable unix address gives an empty result, which open refuses.
QByteArray SystemBusListener::socketAddress(const QByteArray& variable) {
    if (variable.isEmpty())
        return kDefaultSocket;
    for (const QByteArray& address : variable.split(';')) {
        if (!address.startsWith("unix:"))
            continue;
        for (const QByteArray& pair : address.mid(5).split(',')) {
            if (pair.startsWith("path="))
                return unescaped(pair.mid(5));
            if (pair.startsWith("abstract="))
                return '\0' + unescaped(pair.mid(9));
        }
    }
    return {};
}

bool SystemBusListener::open(const QStringList& matchRules, QString* error) {
    const QByteArray address = socketAddress(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"));
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The path and its terminating zero must fit sun_path, hence >= rather than >.
    if (address.isEmpty() || size_t(address.size()) >= sizeof where.sun_path) {
        *error = QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS names no local socket");
        return false;
    }
    std::memcpy(where.sun_path, address.constData(), size_t(address.size()));
    // An abstract name counts exactly its bytes; a path also counts the zero that the
    // zero-initialised struct supplies after it.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()) +
                                       (address.startsWith('\0') ? 0 : 1));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&where), length) != 0) {
        *error = QStringLiteral("%1: %2").arg(
            QString::fromLocal8Bit(address.mid(address.startsWith('\0') ? 1 : 0)),
            QString::fromLocal8Bit(std::strerror(errno)));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // The login, by the user id the bus reads off the socket. Short enough for any socket
    // buffer, so one write takes it all.
    const QByteArray login =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(m_fd, login.constData(), size_t(login.size()), MSG_NOSIGNAL) != login.size()) {
        *error = QStringLiteral("the system bus does not take the login");
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    quint32 serial = 0;
    // Serials run from 1 upward, in the order the calls are queued.
    const auto call = [&](const QString& member, const QStringList& arguments) {
        m_pending +=
            BusMessage::methodCall(++serial, QStringLiteral("org.freedesktop.DBus"),
                                   QStringLiteral("/org/freedesktop/DBus"),
                                   QStringLiteral("org.freedesktop.DBus"), member, arguments);
    };
    call(QStringLiteral("Hello"), {});
    for (const QString& rule : matchRules)
        call(QStringLiteral("AddMatch"), {rule});
    // The notifier is a child of this listener; close hands it to deleteLater.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemBusListener::onReadable);
    return true;
}

void SystemBusListener::onReadable() {
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    // EAGAIN and EINTR only mean nothing arrived yet; the next activation tries again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(QStringLiteral("the system bus ended the connection"));
        return;
    }
    if (n < 0)
        return;
    m_in.append(buffer, n);
    if (!m_authenticated) {
        // Until the login is accepted the buffer holds text lines, not messages.
        const qsizetype end = m_in.indexOf("\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxLoginLine)
                close(QStringLiteral("the system bus answers the login with too long a line"));
            return;
        }
        // Any answer other than OK closes the listener, quoting at most 80 characters of the line.
        if (!m_in.startsWith("OK ")) {
            close(QStringLiteral("the system bus refuses the login: %1")
                      .arg(QString::fromLatin1(m_in.left(qMin<qsizetype>(end, 80)))));
            return;
        }
        // Whatever follows the OK line stays in the buffer for readMessages.
        m_in.remove(0, end + 2);
        m_authenticated = true;
        // BEGIN, then every call at once: the bus answers them in order, and the local socket
        // takes these few hundred bytes without waiting.
        const QByteArray out = "BEGIN\r\n" + m_pending;
        m_pending.clear();
        if (::send(m_fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL) != out.size()) {
            close(QStringLiteral("the system bus does not take the calls"));
            return;
        }
    }
    readMessages();
}

bool SystemBusListener::readMessages() {
    // A signal handler may call close, which sets m_fd to -1 and ends the loop; the function then
    // returns false.
    while (m_fd >= 0) {
        BusMessage message;
        qint64 size = 0;
        switch (BusMessage::parse(m_in, kMaxMessage, &message, &size)) {
        case BusMessage::Parse::NeedMore:
            return true;
        case BusMessage::Parse::Malformed:
            close(QStringLiteral("the system bus sent a message that cannot be read"));
            return false;
        case BusMessage::Parse::Complete:
            break;
        }
        // Method returns, such as the replies to Hello and AddMatch, are consumed without effect.
        m_in.remove(0, qsizetype(size));
        if (message.type == BusMessage::Error) {
            // A refused Hello or AddMatch: nothing would ever arrive.
            close(QStringLiteral("the system bus refuses a call: %1").arg(message.errorName));
            return false;
        }
        if (message.type == BusMessage::Signal)
            emit signalReceived(message.interface, message.member, message.signature, message.body);
    }
    return false;
}

void SystemBusListener::close(const QString& reason) {
    // Called from the notifier's own signal: it goes once that has returned.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    // Cleared even when it was already null, so a second close does not touch the notifier again.
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
    // Emitted on every call, so a caller that closes twice hears closed twice.
    emit closed(reason);
}

} // namespace zarq
