#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

namespace zarq {

class SessionProtocol;

// The user's command run after a sign-in that changed the public or LAN address (the first
// sign-in of a run counts: the previous address is then empty). It is split as the program
// splits every command line and started without a shell, with ZARQ_NAME, ZARQ_PUBLIC_IP,
// ZARQ_LAN_IP and ZARQ_PREVIOUS_PUBLIC_IP in its environment and its output in the log. One
// runs at a time: a change while one runs waits for its end; only the latest one waits, and a
// change replaced so is logged as skipped. A command still running after the time-out is ended
// with everything it started (its process group: SIGTERM, then SIGKILL), and so is one still
// running when the program ends, so that no hook outlives it unseen. A command that cannot be
// started is reported.
class ChangeHook : public QObject {
public:
    static constexpr const char* kSettingsValue = "OnChangeCommand";
    static constexpr int kDefaultTimeoutMs = 60 * 1000;
    // After SIGTERM, how long the group has to end before SIGKILL.
    static constexpr int kGraceMs = 2000;

    explicit ChangeHook(QString commandLine, FILE* log = stderr);
    ~ChangeHook() override;

    void signedIn(const QByteArray& name, const QByteArray& publicIp, const QByteArray& lanIp);
    // Every accepted sign-in of `session` from now on.
    void follow(SessionProtocol& session);
    bool isRunning() const { return m_pid > 0; }
    // How long a command may run; tests use a short one.
    void setTimeout(int ms) { m_timeout.setInterval(ms); }

private:
    struct Change {
        QByteArray name, publicIp, lanIp, previousPublicIp;
    };
    void start(const Change& change);
    void reap();
    void timedOut();

    QString m_commandLine;
    FILE* m_log;
    QByteArray m_publicIp, m_lanIp;
    bool m_any = false;
    std::optional<Change> m_waiting;
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::unique_ptr<QSocketNotifier> m_ended;
    QTimer m_poll; // where the kernel gives no pidfd: asks while a command runs
    QTimer m_timeout;
    QTimer m_kill; // SIGKILL after the grace, for a group that ignored SIGTERM
};

} // namespace zarq
