#include "session/ChangeHook.h"

#include "platform/CommandLine.h"
#include "platform/ProcessStart.h"
#include "session/SessionProtocol.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarq {

namespace {

void say(FILE* log, const QString& line) {
    const QByteArray text = QStringLiteral("zarq: %1\n").arg(line).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), log);
    std::fflush(log);
}

} // namespace

ChangeHook::ChangeHook(QString commandLine, FILE* log)
    : m_commandLine(std::move(commandLine)), m_log(log) {
    m_poll.setInterval(200);
    connect(&m_poll, &QTimer::timeout, this, &ChangeHook::reap);
}

ChangeHook::~ChangeHook() {
    // The command goes on by itself; it is only no longer waited for.
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ChangeHook::signedIn(const QByteArray& name, const QByteArray& publicIp,
                          const QByteArray& lanIp) {
    const bool changed = !m_any || publicIp != m_publicIp || lanIp != m_lanIp;
    const Change change{name, publicIp, lanIp, m_any ? m_publicIp : QByteArray()};
    m_any = true;
    m_publicIp = publicIp;
    m_lanIp = lanIp;
    if (!changed || m_commandLine.trimmed().isEmpty())
        return;
    if (isRunning()) {
        m_waiting = change;
        return;
    }
    start(change);
}

void ChangeHook::follow(SessionProtocol& session) {
    connect(&session, &SessionProtocol::signedIn, this, [this, &session] {
        const SessionState& s = session.state();
        signedIn(s.FullDomain, s.PublicIP, s.LanIP);
    });
}

void ChangeHook::start(const Change& change) {
    const QStringList argv = CommandLine::split(m_commandLine);
    QString error;
    m_pid = ProcessStart::child(argv,
                                {"ZARQ_NAME=" + change.name, "ZARQ_PUBLIC_IP=" + change.publicIp,
                                 "ZARQ_LAN_IP=" + change.lanIp,
                                 "ZARQ_PREVIOUS_PUBLIC_IP=" + change.previousPublicIp},
                                &error);
    if (m_pid <= 0) {
        say(m_log, QStringLiteral("the on-change command cannot be started: %1").arg(error));
        return;
    }
    m_pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidfd >= 0) {
        m_ended = std::make_unique<QSocketNotifier>(m_pidfd, QSocketNotifier::Read);
        connect(m_ended.get(), &QSocketNotifier::activated, this, &ChangeHook::reap);
    } else {
        m_poll.start();
    }
}

void ChangeHook::reap() {
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR))
        return;
    if (done == m_pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        say(m_log,
            QStringLiteral("the on-change command ended with status %1").arg(WEXITSTATUS(status)));
    m_poll.stop();
    m_ended.reset();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
    if (std::optional<Change> next = std::exchange(m_waiting, std::nullopt))
        start(*next);
}

} // namespace zarq
