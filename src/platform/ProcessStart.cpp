#include "platform/ProcessStart.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zarq {

namespace {

QString reason(const QString& program, int err) {
    return QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(std::strerror(err)));
}

// Owns the spawn attributes and the encoded argument vector of one start.
class Spawn {
public:
    explicit Spawn(const QStringList& argv) {
        for (const QString& a : argv)
            m_bytes.push_back(QFile::encodeName(a));
        for (QByteArray& b : m_bytes)
            m_argv.push_back(b.data());
        m_argv.push_back(nullptr);
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    void silenceStreams() {
        for (int fd = 0; fd <= 2; ++fd)
            posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null",
                                             fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }

    void ownSession() { posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSID); }

    void ownGroup() {
        posix_spawnattr_setpgroup(&m_attr, 0);
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETPGROUP);
    }

    // Nothing to read, and what it prints goes where our log goes.
    void streamsToLog() {
        posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&m_actions, 2, 1);
    }

    // Standard input and output on `fd`; standard error stays ours.
    void streamsTo(int fd) {
        posix_spawn_file_actions_adddup2(&m_actions, fd, 0);
        posix_spawn_file_actions_adddup2(&m_actions, fd, 1);
    }

    // Our environment with `extra` ("NAME=value") added, replacing variables of those names.
    void addEnvironment(const QList<QByteArray>& extra) {
        m_environment = extra;
        for (char** e = environ; *e; ++e) {
            const QByteArray entry(*e);
            const QByteArray name = entry.left(entry.indexOf('=') + 1);
            if (std::none_of(extra.begin(), extra.end(),
                             [&name](const QByteArray& x) { return x.startsWith(name); }))
                m_environment.append(entry);
        }
        for (QByteArray& e : m_environment)
            m_envp.push_back(e.data());
        m_envp.push_back(nullptr);
    }

    // Returns 0 and the process id, or the errno value of the failed start.
    int start(pid_t* pid) {
        if (m_bytes.empty() || m_bytes.front().isEmpty())
            return ENOENT;
        QByteArray program = m_bytes.front();
        char** envp = m_envp.empty() ? environ : m_envp.data();
        // A name with a "/" is a path; a bare name is looked up on PATH, never in the current
        // directory (posix_spawnp would take an empty PATH entry for it).
        if (!program.contains('/')) {
            program = QFile::encodeName(ProcessStart::findOnPath(QFile::decodeName(program)));
            if (program.isEmpty())
                return ENOENT;
        }
        return posix_spawn(pid, program.constData(), &m_actions, &m_attr, m_argv.data(), envp);
    }

    void changeFolder(const QString& folder) {
        m_folder = QFile::encodeName(folder);
        posix_spawn_file_actions_addchdir_np(&m_actions, m_folder.constData());
    }

private:
    std::vector<QByteArray> m_bytes;
    QByteArray m_folder;
    std::vector<char*> m_argv;
    QList<QByteArray> m_environment;
    std::vector<char*> m_envp;
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

// Starts the program; its process id, or -1 with the reason in `*error` and errno set.
pid_t started(Spawn& spawn, const QStringList& argv, QString* error) {
    pid_t pid = -1;
    if (const int err = spawn.start(&pid); err != 0) {
        if (error)
            *error = reason(argv.value(0), err);
        errno = err;
        return -1;
    }
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

pid_t ProcessStart::detached(const QStringList& argv, QString* error, const QString& folder) {
    Spawn spawn(argv);
    spawn.silenceStreams();
    spawn.ownSession();
    if (!folder.isEmpty())
        spawn.changeFolder(folder);
    const pid_t pid = started(spawn, argv, error);
    if (pid < 0)
        return -1;
    // Nobody waits for the program, but it is still our child until we end: reap it when it
    // ends, so a long-running caller keeps no zombie.
    std::thread([pid] { waitForChild(pid); }).detach();
    return pid;
}

QString ProcessStart::findOnPath(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QByteArray path = qgetenv("PATH");
    const QByteArray folders =
        path.isNull() ? QByteArrayLiteral("/usr/local/bin:/usr/bin:/bin") : path;
    for (const QByteArray& folder : folders.split(':')) {
        if (!folder.startsWith('/'))
            continue;
        const QByteArray candidate = folder + '/' + QFile::encodeName(name);
        struct stat st {};
        if (::stat(candidate.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.constData(), X_OK) == 0)
            return QFile::decodeName(candidate);
    }
    return {};
}

pid_t ProcessStart::child(const QStringList& argv, const QList<QByteArray>& environment,
                          QString* error) {
    Spawn spawn(argv);
    spawn.streamsToLog();
    spawn.addEnvironment(environment);
    spawn.ownGroup();
    return started(spawn, argv, error);
}

pid_t ProcessStart::connected(const QStringList& argv, int socket, QString* error) {
    Spawn spawn(argv);
    spawn.streamsTo(socket);
    return started(spawn, argv, error);
}

int ProcessStart::runAndWait(const QStringList& argv, bool quiet, QString* error) {
    Spawn spawn(argv);
    if (quiet)
        spawn.silenceStreams();
    pid_t pid = -1;
    if (const int err = spawn.start(&pid); err != 0) {
        if (error)
            *error = reason(argv.value(0), err);
        errno = err;
        return -1;
    }
    const int code = waitForChild(pid);
    if (code < 0 && error)
        *error = reason(argv.value(0), ECHILD);
    return code;
}

} // namespace zarq
