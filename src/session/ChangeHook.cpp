/*
 * Runs the user's on-change command after sign-ins. signedIn() records each address pair and, when
 * it differs from the last one, starts the command; while a command runs, only the newest change
 * is kept waiting. start() launches the child and arms the time-out, plus either a pidfd notifier
 * or a 200 ms poll, and both of these lead to reap(). reap() collects the child, clears that state
 * and starts any waiting change. timedOut() sends SIGTERM to the process group and arms m_kill to
 * send SIGKILL after the grace period.
 */
#include "session/ChangeHook.h"

#include "platform/CommandLine.h"
#include "platform/ProcessStart.h"
#include "session/SessionProtocol.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarq {

namespace {

// Flushes at once, so each line shows in the log even when the stream is buffered.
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
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kDefaultTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &ChangeHook::timedOut);
    m_kill.setSingleShot(true);
    m_kill.setInterval(kGraceMs);
    // A negative pid signals the process group whose id is m_pid; the check skips SIGKILL when
    // reap() has already cleared m_pid.
    connect(&m_kill, &QTimer::timeout, this, [this] {
        if (isRunning())
            ::kill(-m_pid, SIGKILL);
    });
}

ChangeHook::~ChangeHook() {
    // The program ends: so does a command still running, with what it started, rather than
    // going on unseen with no one to log its end. Its group is asked once; nobody waits.
    if (isRunning()) {
        say(m_log, QStringLiteral("the on-change command is still running; it is ended"));
        ::kill(-m_pid, SIGTERM);
    }
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ChangeHook::signedIn(const QByteArray& name, const QByteArray& publicIp,
                          const QByteArray& lanIp) {
    // The first sign-in always counts as a change, and its previous public address is passed
    // empty.
    const bool changed = !m_any || publicIp != m_publicIp || lanIp != m_lanIp;
    const Change change{name, publicIp, lanIp, m_any ? m_publicIp : QByteArray()};
    m_any = true;
    m_publicIp = publicIp;
    m_lanIp = lanIp;
    // The addresses were stored above even when no command is run, so the next sign-in compares
    // with them.
    if (!changed || m_commandLine.trimmed().isEmpty())
        return;
    if (isRunning()) {
        // The change that was already waiting is the one dropped and logged; the new change takes
        // its place.
        if (m_waiting)
            say(m_log, QStringLiteral("the address change to %1 (LAN %2) is skipped: the on-change "
                                      "command still runs and a later change replaces it")
                           .arg(QString::fromLatin1(m_waiting->publicIp),
                                QString::fromLatin1(m_waiting->lanIp)));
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
    // On failure m_pid stays at zero or below, so isRunning() is false and no timer is started.
    if (m_pid <= 0) {
        say(m_log, QStringLiteral("the on-change command cannot be started: %1").arg(error));
        return;
    }
    m_timeout.start();
    // pidfd_open gives a descriptor that becomes readable when the child ends. Where it fails, the
    // poll timer calls reap() every 200 ms instead.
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
    // Zero means the child is still running; any other result, including an error other than
    // EINTR, ends the tracking.
    if (done == 0 || (done < 0 && errno == EINTR))
        return;
    // Only a normal exit with a non-zero status is logged; an end by a signal is not.
    if (done == m_pid && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        say(m_log,
            QStringLiteral("the on-change command ended with status %1").arg(WEXITSTATUS(status)));
    m_poll.stop();
    m_timeout.stop();
    m_kill.stop();
    m_ended.reset();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
    // The waiting change is taken out before start(), so it runs once.
    if (std::optional<Change> next = std::exchange(m_waiting, std::nullopt))
        start(*next);
}

void ChangeHook::timedOut() {
    if (!isRunning())
        return;
    say(m_log, QStringLiteral("the on-change command ran longer than %1 s; it and what it started "
                              "are ended")
                   .arg(m_timeout.interval() / 1000.0));
    ::kill(-m_pid, SIGTERM);
    m_kill.start();
}

} // namespace zarq
