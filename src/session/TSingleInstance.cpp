#include "session/TSingleInstance.h"

#include "platform/PrivateFolder.h"
#include "session/LocalLineServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMetaMethod>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace zarq {

namespace {
const QByteArray kRequest = QByteArrayLiteral("ZARQ-SHOW 1\n");
const QByteArray kRequestWithToken = QByteArrayLiteral("ZARQ-SHOW 1 ");
const QByteArray kWho = QByteArrayLiteral("ZARQ-WHO 1\n");
const QByteArray kYield = QByteArrayLiteral("ZARQ-YIELD 1\n");
const QByteArray kStatus = QByteArrayLiteral("ZARQ-STATUS 1\n");
const QByteArray kAck = QByteArrayLiteral("OK\n");
// A status answer is a few hundred bytes; anything past this is no answer of ours.
constexpr qsizetype kMaxAnswer = 64 * 1024;
// A client that says nothing useful is dropped after this long.
constexpr int kIdleClientMs = 5000;
} // namespace

TSingleInstance::TSingleInstance(const QString& title, QObject* parent)
    : QObject(parent), m_name(derivedName(title)) {}

TSingleInstance::~TSingleInstance() {
    delete m_server; // removes the socket file
}

namespace {
// Whether the lock file at `path` belongs to a copy that runs on this machine now.
bool heldByALiveCopy(const QString& path) {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!QLockFile(path).getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    // A home folder shared between machines may hold a lock of another one, whose number
    // means nothing here.
    if (host != QSysInfo::machineHostName())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}
} // namespace

QString TSingleInstance::defaultRuntimeDir(QString* problem, const QString& lockName) {
    const uid_t uid = ::geteuid();
    QString home;
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_dir && *entry->pw_dir)
        home = QFile::decodeName(entry->pw_dir);
    else
        home = QDir::homePath(); // a user the database does not know: only the environment tells
    return runtimeDirFor(QStringLiteral("/run/user/%1").arg(static_cast<qulonglong>(uid)), home,
                         qEnvironmentVariable("ZARQ_RUNTIME_DIR"), problem, lockName);
}

QString TSingleInstance::runtimeDirFor(const QString& userRuntime, const QString& home,
                                       const QString& requested, QString* problem,
                                       const QString& lockName) {
    const auto refused = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return QString();
    };
    if (!requested.isEmpty()) {
        if (!QDir::isAbsolutePath(requested))
            return refused(
                QStringLiteral("ZARQ_RUNTIME_DIR is not an absolute path: %1").arg(requested));
        const QString why = PrivateFolder::ensure(requested);
        return why.isEmpty() ? requested : refused(why);
    }
    // Never the shared temporary folder: another user could create the lock or the socket
    // there first, under the predictable names, and every start would end at once.
    const QString own = home + QStringLiteral("/.cache/tervan/run");
    // The login manager's folder for this user, whatever XDG_RUNTIME_DIR says; one that is not
    // the user's own is passed over, and never used. A copy that started before the folder
    // existed (at boot, before the user logged in) keeps its lock in the home folder, and is
    // found there as long as it runs.
    if (PrivateFolder::check(userRuntime).isEmpty()) {
        const bool elsewhere =
            !lockName.isEmpty() && PrivateFolder::check(own).isEmpty() &&
            heldByALiveCopy(own + QLatin1Char('/') + lockName + QStringLiteral(".lock"));
        return elsewhere ? own : userRuntime;
    }
    const QString why = PrivateFolder::ensure(own);
    return why.isEmpty() ? own : refused(why);
}

void TSingleInstance::setRuntimeDir(const QString& dir) {
    m_dir = dir;
    m_dirProblem.clear();
    m_dirChosen = true;
}

QString TSingleInstance::runtimeDir() const {
    chooseDir();
    return m_dir;
}

void TSingleInstance::chooseDir() const {
    if (m_dirChosen)
        return;
    m_dirChosen = true;
    m_dir = defaultRuntimeDir(&m_dirProblem, m_name);
}

QString TSingleInstance::derivedName(const QString& title) {
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("zarq-%1-%2")
        .arg(QString::fromLatin1(hash.toHex().left(12)))
        .arg(static_cast<qulonglong>(::getuid()));
}

QString TSingleInstance::lockFilePath() const {
    chooseDir();
    return m_dir + QLatin1Char('/') + m_name + QStringLiteral(".lock");
}

QString TSingleInstance::serverPath() const {
    chooseDir();
    return m_dir + QLatin1Char('/') + m_name + QStringLiteral(".sock");
}

bool TSingleInstance::isFirst() {
    if (m_checked)
        return m_first;
    m_checked = true;

    chooseDir();
    if (m_dir.isEmpty()) {
        // No folder to keep the lock in safely: start rather than refuse, as below when the
        // lock cannot be created.
        qWarning("zarq: no private folder for the single-instance lock (%s); running unguarded",
                 qPrintable(m_dirProblem));
        m_first = true;
        return true;
    }
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // A live owner keeps its lock however old; a lock whose process is gone is stale and
    // taken over (QLockFile checks the recorded process id).
    if (m_lock->tryLock(0)) {
        m_first = true;
        startServer();
        return true;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        if (m_switchToPrevious)
            m_acknowledged = askRunningCopy();
        return false;
    }
    // The folder is unusable (no rights, no space): a copy that answers still counts, but an
    // unanswered start must not be refused.
    qWarning("zarq: single-instance lock %s cannot be created; running unguarded",
             qPrintable(lockFilePath()));
    m_lock.reset();
    if (askRunningCopy()) {
        m_acknowledged = true;
        return false;
    }
    m_first = true;
    return true;
}

void TSingleInstance::startServer() {
    m_server = new LocalLineServer(
        kMaxMessage, kIdleClientMs, [this](const QByteArray& request) { return answerTo(request); },
        [this](const QByteArray& request) { onAnswered(request); }, this);
    QString error;
    if (m_server->listen(serverPath(), &error))
        return;
    // We hold the lock, so a socket file left behind belongs to a copy that crashed.
    LocalLineServer::removeStale(serverPath());
    if (!m_server->listen(serverPath(), &error))
        qWarning("zarq: single-instance server %s: %s", qPrintable(serverPath()),
                 qPrintable(error));
}

void TSingleInstance::onAnswered(const QByteArray& request) {
    if (request == kRequest)
        requestShow({});
    else if (request.startsWith(kRequestWithToken))
        requestShow(request.mid(kRequestWithToken.size()).chopped(1));
    else if (request == kYield && m_yields)
        QMetaObject::invokeMethod(this, &TSingleInstance::yieldRequested, Qt::QueuedConnection);
}

QByteArray TSingleInstance::answerTo(const QByteArray& request) {
    if (request == kRequest)
        return kAck;
    if (request.startsWith(kRequestWithToken) &&
        isActivationToken(request.mid(kRequestWithToken.size()).chopped(1)))
        return kAck;
    if (request == kWho)
        return QStringLiteral("%1 %2\n").arg(m_front).arg(qint64(::getpid())).toUtf8();
    if (request == kYield)
        return m_yields ? kAck : QByteArrayLiteral("NO\n");
    if (request == kStatus)
        return (m_status ? m_status() : QByteArrayLiteral("{}")) + '\n';
    return {};
}

void TSingleInstance::requestShow(const QByteArray& activationToken) {
    if (isSignalConnected(QMetaMethod::fromSignal(&TSingleInstance::showRequested))) {
        emit showRequested(activationToken);
    } else {
        m_pendingShow = true;
        m_pendingToken = activationToken;
    }
}

void TSingleInstance::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&TSingleInstance::showRequested) && m_pendingShow) {
        m_pendingShow = false;
        QMetaObject::invokeMethod(
            this, [this, token = m_pendingToken] { emit showRequested(token); },
            Qt::QueuedConnection);
    }
}

bool TSingleInstance::askRunningCopy() {
    // Both tries share one time limit: a copy that predates tokens drops the first line at
    // once, and one that does not answer at all must not be waited for twice.
    const QDeadlineTimer deadline(m_ackTimeoutMs);
    if (isActivationToken(m_activationToken) &&
        ask(kRequestWithToken + m_activationToken + '\n', kMaxMessage, deadline) == "OK")
        return true;
    if (deadline.hasExpired())
        return false;
    return ask(kRequest, kMaxMessage, deadline) == "OK";
}

QByteArray TSingleInstance::activationTokenFromEnvironment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (isActivationToken(token))
            return token;
    }
    return {};
}

bool TSingleInstance::isActivationToken(const QByteArray& token) {
    return !token.isEmpty() && token.size() <= kMaxToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

bool TSingleInstance::askShow() {
    m_acknowledged = askRunningCopy();
    return m_acknowledged;
}

std::optional<TSingleInstance::Holder> TSingleInstance::askWho() {
    const QList<QByteArray> words = ask(kWho, kMaxMessage).split(' ');
    bool ok = false;
    const qint64 pid = words.value(1).toLongLong(&ok);
    if (words.size() != 2 || !ok || pid <= 0)
        return std::nullopt;
    return Holder{QString::fromUtf8(words[0]), pid};
}

bool TSingleInstance::askToYield() {
    return ask(kYield, kMaxMessage) == "OK";
}

QByteArray TSingleInstance::askStatus() {
    return ask(kStatus, kMaxAnswer);
}

bool TSingleInstance::retake(int timeoutMs) {
    if (m_first)
        return true;
    if (!m_lock)
        m_lock = std::make_unique<QLockFile>(lockFilePath());
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_lock->tryLock(0)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    m_first = true;
    startServer();
    return true;
}

QByteArray TSingleInstance::ask(const QByteArray& request, qsizetype maxAnswer) {
    return ask(request, maxAnswer, QDeadlineTimer(m_ackTimeoutMs));
}

QByteArray TSingleInstance::ask(const QByteArray& request, qsizetype maxAnswer,
                                const QDeadlineTimer& deadline) {
    return LocalLineServer::ask(serverPath(), request, maxAnswer, deadline);
}

} // namespace zarq
