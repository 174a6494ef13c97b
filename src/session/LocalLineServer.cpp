#include "session/LocalLineServer.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zarq {

namespace {

bool socketAddress(const QString& path, sockaddr_un* where) {
    const QByteArray name = QFile::encodeName(path);
    *where = {};
    where->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof where->sun_path)
        return false;
    std::memcpy(where->sun_path, name.constData(), size_t(name.size()));
    return true;
}

int remainingMs(const QDeadlineTimer& deadline) {
    if (deadline.isForever())
        return -1;
    return int(qBound(qint64(0), deadline.remainingTime(), qint64(24 * 3600 * 1000)));
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int n = ::poll(&entry, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// A connection being served; a child of the server, so none outlives it.
struct LocalLineServer::Client : QObject {
    explicit Client(int socket, QObject* server) : QObject(server), fd(socket) {}
    ~Client() override {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
    QSocketNotifier notifier{fd, QSocketNotifier::Read};
    QTimer idle;
    QByteArray line;
};

LocalLineServer::LocalLineServer(qsizetype maxRequest, int idleMs,
                                 std::function<QByteArray(const QByteArray&)> answer,
                                 std::function<void(const QByteArray&)> answered, QObject* parent)
    : QObject(parent), m_maxRequest(maxRequest), m_idleMs(idleMs), m_answer(std::move(answer)),
      m_answered(std::move(answered)) {}

LocalLineServer::~LocalLineServer() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool LocalLineServer::listen(const QString& path, QString* error) {
    sockaddr_un where{};
    if (!socketAddress(path, &where)) {
        *error = QStringLiteral("the socket path is too long");
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode set on the socket before bind is the mode its file is created with, so there is
    // no moment in which another user could connect.
    if (fd < 0 || ::fchmod(fd, S_IRWXU) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, 16) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalLineServer::onNewConnection);
    return true;
}

void LocalLineServer::removeStale(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(name.constData());
}

void LocalLineServer::onNewConnection() {
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto* client = new Client(fd, this);
        connect(&client->notifier, &QSocketNotifier::activated, this,
                [this, client] { onClientReadable(client); });
        client->idle.setSingleShot(true);
        connect(&client->idle, &QTimer::timeout, this, [this, client] { drop(client); });
        client->idle.start(m_idleMs);
        m_clients.append(client);
    }
}

void LocalLineServer::onClientReadable(Client* client) {
    char buffer[512];
    const ssize_t n =
        ::recv(client->fd, buffer,
               size_t(qMin<qsizetype>(sizeof buffer, m_maxRequest + 1 - client->line.size())), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        drop(client);
        return;
    }
    client->line.append(buffer, n);
    const qsizetype end = client->line.indexOf('\n');
    if (end < 0 && client->line.size() <= m_maxRequest)
        return; // the rest of the line is still coming
    const QByteArray line = end < 0 ? QByteArray() : client->line.left(end + 1);
    const QByteArray answer = line.isEmpty() ? QByteArray() : m_answer(line);
    if (!answer.isEmpty()) {
        // A few hundred bytes: the socket takes them at once; MSG_DONTWAIT keeps a client
        // that never reads from holding the program.
        (void)::send(client->fd, answer.constData(), size_t(answer.size()),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    drop(client);
    if (!answer.isEmpty() && m_answered)
        m_answered(line);
}

void LocalLineServer::drop(Client* client) {
    if (!m_clients.removeOne(client))
        return;
    // Called from the client's own notifier or timer: it goes once that has returned.
    client->notifier.setEnabled(false);
    client->idle.stop();
    ::close(client->fd);
    client->fd = -1;
    client->deleteLater();
}

QByteArray LocalLineServer::ask(const QString& path, const QByteArray& request, qsizetype maxAnswer,
                                const QDeadlineTimer& deadline) {
    sockaddr_un where{};
    if (!socketAddress(path, &where))
        return {};
    int fd = -1;
    // The running copy may hold the lock but not listen yet (it is starting): try again.
    for (;;) {
        // Not blocking: a server whose queue is full must not hold the asker past its time.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
            break;
        if (fd >= 0)
            ::close(fd);
        if (deadline.hasExpired())
            return {};
        QThread::msleep(50);
    }
    QByteArray answer;
    qsizetype sent = 0;
    while (sent < request.size() && waitFor(fd, POLLOUT, deadline)) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        sent += qMax<ssize_t>(n, 0);
    }
    while (sent == request.size() && !answer.contains('\n') && answer.size() <= maxAnswer &&
           waitFor(fd, POLLIN, deadline)) {
        char buffer[4096];
        const ssize_t n = ::recv(
            fd, buffer, size_t(qMin<qsizetype>(sizeof buffer, maxAnswer + 1 - answer.size())),
            MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        answer.append(buffer, qMax<ssize_t>(n, 0));
    }
    ::close(fd);
    const qsizetype end = answer.indexOf('\n');
    return end < 0 || end > maxAnswer ? QByteArray() : answer.left(end);
}

} // namespace zarq
