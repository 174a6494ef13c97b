/*
 * Checks whether a display server named by the environment can be reached by opening a socket to
 * it and closing it at once. Environment::current gathers the display variables. probeWayland
 * resolves a Wayland name against XDG_RUNTIME_DIR and tries a Unix socket. probeX11 splits an X
 * display name into protocol, host and number, then tries local sockets or TCP on port 6000 plus
 * the number. Both probes return empty text when something answered, otherwise a sentence with the
 * display and the system's reason.
 */
#include "app/DisplayProbe.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarq {

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Connects a Unix socket to `path` (a leading NUL byte: the abstract name space). Empty text
// on success, else the system's reason.
QString connectUnix(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size check keeps one byte of the zeroed address spare, so a file path stays
    // NUL-terminated.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path))
        return QStringLiteral("the socket name is too long");
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errnoText(errno);
    // The length counts only the copied bytes, which an abstract name with its leading NUL needs,
    // since it has no terminator.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    return rc == 0 ? QString() : errnoText(error);
}

// Connects to host:port over TCP within `timeoutMs`, trying every address of the host.
QString connectTcp(const QByteArray& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    // The hints leave the family open, so IPv4 and IPv6 addresses of the host are both tried in
    // the order returned.
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0)
        return QString::fromLocal8Bit(::gai_strerror(lookup));
    QString why;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Nonblocking, so the connect can be bounded by poll instead of the system's own timeout.
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            why = errnoText(errno);
            continue;
        }
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // A pending connect is finished when the socket becomes writable, and SO_ERROR then
            // holds its result. A poll timeout becomes ETIMEDOUT and a poll failure its errno.
            // Other connect errors fail this address at once.
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, timeoutMs);
                socklen_t size = sizeof(error);
                if (ready == 1)
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
                else
                    error = ready == 0 ? ETIMEDOUT : errno;
            }
        }
        ::close(fd);
        if (error == 0) {
            ::freeaddrinfo(found);
            return QString();
        }
        // Only the last failing address's reason is kept and returned.
        why = errnoText(error);
    }
    ::freeaddrinfo(found);
    return why;
}

} // namespace

DisplayProbe::Environment DisplayProbe::Environment::current() {
    Environment env;
    env.display = qgetenv("DISPLAY");
    env.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    env.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    env.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    env.currentDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    return env;
}

QString DisplayProbe::probeWayland(const QByteArray& waylandDisplay, const QString& runtimeDir) {
    QByteArray path = waylandDisplay;
    // An absolute name is used as it is, while a relative one such as "wayland-0" with
    // "/run/user/1000" becomes "/run/user/1000/wayland-0".
    if (!path.startsWith('/')) {
        if (runtimeDir.isEmpty())
            return QStringLiteral("the Wayland display %1 cannot be found: XDG_RUNTIME_DIR is "
                                  "not set")
                .arg(QString::fromLocal8Bit(waylandDisplay));
        path = QFile::encodeName(runtimeDir) + '/' + path;
    }
    const QString why = connectUnix(path);
    if (why.isEmpty())
        return why;
    return QStringLiteral("the Wayland display %1 does not answer (%2: %3)")
        .arg(QString::fromLocal8Bit(waylandDisplay), QString::fromLocal8Bit(path), why);
}

QString DisplayProbe::probeX11(const QByteArray& display, const QString& socketDir,
                               int tcpTimeoutMs) {
    const QString shown = QString::fromLocal8Bit(display);
    // [protocol/][host]:number[.screen]
    QByteArray rest = display;
    QByteArray protocol;
    const qsizetype slash = rest.indexOf('/');
    const qsizetype colon = rest.lastIndexOf(':');
    // A slash counts as the protocol's end only before the last colon: "tcp/host:0" gives protocol
    // "tcp" and rest "host:0".
    if (slash >= 0 && slash < colon) {
        protocol = rest.left(slash);
        rest = rest.mid(slash + 1);
    }
    // The last colon separates the number, so "::1:0" gives host "::1" and number "0".
    const qsizetype at = rest.lastIndexOf(':');
    bool ok = at >= 0;
    QByteArray host = ok ? rest.left(at) : QByteArray();
    QByteArray number = ok ? rest.mid(at + 1) : QByteArray();
    // The screen is dropped: ":1.2" reads as display 1.
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    const int n = number.toInt(&ok);
    // A name that still ends in a colon before the number, as "host::0", is refused.
    if (!ok || n < 0 || host.endsWith(':'))
        return QStringLiteral("the display %1 is not a name this program can reach").arg(shown);

    if (host.isEmpty() || host == "unix" || protocol == "unix") {
        // For example socketDir "/tmp/.X11-unix" and display ":0" give "/tmp/.X11-unix/X0".
        const QByteArray path = QFile::encodeName(socketDir) + "/X" + QByteArray::number(n);
        // X servers listen on an abstract socket of the same name and on the file; either
        // one answering is enough.
        if (connectUnix('\0' + path).isEmpty())
            return QString();
        const QString why = connectUnix(path);
        if (why.isEmpty())
            return why;
        if (host.isEmpty() && protocol.isEmpty()) {
            // Like the X library, a display without a host also tries TCP on this machine.
            if (connectTcp("localhost", 6000 + n, tcpTimeoutMs).isEmpty())
                return QString();
        }
        // The reason shown is the file socket's, even when TCP was tried after it.
        return QStringLiteral("the display %1 does not answer (%2: %3)")
            .arg(shown, QString::fromLocal8Bit(path), why);
    }
    // A named host is reached only over TCP, so "remote:2" tries port 6002.
    const QString why = connectTcp(host, 6000 + n, tcpTimeoutMs);
    if (why.isEmpty())
        return why;
    return QStringLiteral("the display %1 does not answer (%2 port %3: %4)")
        .arg(shown, QString::fromLocal8Bit(host))
        .arg(6000 + n)
        .arg(why);
}

} // namespace zarq
