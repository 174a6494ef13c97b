// The restart's cost: from the end of the last download (zarq prints message 962 right after
// the transfer of the program's new file) to the new program running, through the program's
// end, the updater's wait, its 500 ms pause, the placing of the file and the start. Also the
// peak resident memory of the updater while it works. Real processes in a throw-away HOME: a
// copy of zarq in a folder, the reference update host listing a newer build of it.
//
//   zarq_restart_bench [rounds]     (default 5; the median and the spread are printed)

#include "BuildPaths.h"
#include "support/ProcessProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The program with the build part of its version note set to `build`.
QByteArray withBuild(QByteArray program, quint16 build) {
    // Every occurrence of this 20-byte pattern gets `build` written little-endian 6 bytes past its
    // end. If the pattern is absent the result is empty; otherwise the search restarts one byte
    // after each hit, so overlapping or repeated copies are all patched.
    static const QByteArray head("\x05\0\0\0\x08\0\0\0\x56\x5a\0\0Zarq\0\0\0\0", 20);
    qsizetype at = program.indexOf(head);
    if (at < 0)
        return {};
    for (; at >= 0; at = program.indexOf(head, at + 1))
        qToLittleEndian(build, program.data() + at + head.size() + 6);
    return program;
}

// In /proc/<pid>/stat the state letter follows the ") " that closes the command name. The search
// takes the last ')' because the name itself may contain parentheses. A zombie ('Z') or an
// unreadable file counts as not alive.
bool alive(qint64 pid) {
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Matches by the target of /proc/<pid>/exe, so a process is found by the file it runs, whatever
// its name or arguments. `except` skips one pid; 0 skips none, since no /proc entry is 0.
QList<qint64> processesOf(const QString& path, qint64 except) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && pid != except &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == path && alive(pid))
            found.append(pid);
    }
    return found;
}

// Takes the upper middle for an even count: for 4 values it returns index 2 of the sorted copy. An
// empty list gives 0.
double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Times are seconds from the moment "[962]" was seen. The -1 sizes remain when the updater was
// never caught alive.
struct Round {
    double toExit = 0;    // last download -> old process gone
    double toRunning = 0; // last download -> new process running
    long updaterPeakKiB = -1;
    long updaterAnonKiB = -1;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // At least one round, so the min and max at the end always have an element.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir home;
    const QString root = home.path() + "/root/";
    const QString folder = home.path() + "/app/";
    const QString staging = home.path() + "/cache/tervan/tmp/";
    QDir().mkpath(root);
    QDir().mkpath(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("ZARQ_ECHO_HOST", "127.0.0.1:1");
    env.insert("ZARQ_API_HOST", "127.0.0.1:1");

    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(ZARQ_PYTHON),
               {buildpaths::source("tools/zarq-update-host"), "--update-root", root, "--port", "0",
                "--port-file", home.path() + "/port", "--quiet"});
    if (!bench::waitFor([&] { return QFile::exists(home.path() + "/port"); }, 30000)) {
        std::fprintf(stderr, "the update host did not start\n");
        return 1;
    }
    const QString base =
        QStringLiteral("http://127.0.0.1:%1/").arg(readAll(home.path() + "/port").trimmed());
    env.insert("ZARQ_UPDATE_URL", base + "update1.txt");
    // What is measured is the restart, not the signature check: the control file is unsigned.
    env.insert("ZARQ_UPDATE_ALLOW_UNSIGNED", "1");
    // The control file asks for one file, zarq_NEW, served by the same host, and names --headless
    // as the parameter for the restart.
    writeAll(root + "update1.txt", "[application]\r\nappupdate=1\r\nappname=zarq\r\n"
                                   "appparam=--headless\r\nappcomps=zarq_NEW\r\n[files]\r\n"
                                   "count=1\r\n[file1]\r\nurl=" +
                                       (base + "zarq_NEW").toUtf8() + "\r\n");
    const QByteArray program = readAll(buildpaths::binary(ZARQ_PROGRAM));
    const QString installed = folder + "zarq";

    // A saved login, so the restarted program stays up (signing in against nothing).
    writeAll(installed, program);
    ::chmod(QFile::encodeName(installed).constData(), 0755);
    QProcess login;
    login.setProcessEnvironment(env);
    // Saved once before the rounds. The later writeAll calls replace only the program file, not
    // the login kept under the throw-away HOME.
    login.start(installed, {"--set-login", "bench", "--autologin", "--password-stdin"});
    login.write("secret\n");
    login.closeWriteChannel();
    login.waitForFinished(30000);

    QList<Round> results;
    for (int r = 0; r < rounds; ++r) {
        // Each round reinstalls the original build and offers a different newer one: round 0
        // offers build 1000, round 1 offers build 1001.
        writeAll(installed, program);
        writeAll(root + "zarq_NEW", withBuild(program, quint16(1000 + r)));
        QProcess zarq;
        zarq.setProcessEnvironment(env);
        zarq.setWorkingDirectory(folder);
        double downloaded = 0;
        QByteArray err;
        // The check searches all stderr gathered so far, not just the latest chunk, so a "[962]"
        // split across two reads is still seen. Only the first sighting sets `downloaded`.
        QObject::connect(&zarq, &QProcess::readyReadStandardError, [&] {
            err += zarq.readAllStandardError();
            if (downloaded == 0 && err.contains("[962]"))
                downloaded = bench::monotonicNow();
        });
        zarq.start(installed, {"--update"});
        zarq.waitForStarted(30000);
        // Kept so the search for the restarted program can skip the process that is about to end.
        const qint64 oldPid = zarq.processId();
        Round round;
        qint64 updater = 0;
        // The updater is looked up by its staged path until found, then kept. Its peak and
        // anonymous resident sizes are sampled on every poll while it lives. This wait ends when
        // the old program has exited, or after 60 s.
        bench::waitFor(
            [&] {
                if (updater == 0) {
                    const QList<qint64> u = processesOf(staging + "updater.exe", 0);
                    updater = u.isEmpty() ? 0 : u.first();
                }
                if (updater != 0 && alive(updater)) {
                    round.updaterPeakKiB =
                        std::max(round.updaterPeakKiB, bench::statusField(updater, "VmHWM:"));
                    round.updaterAnonKiB =
                        std::max(round.updaterAnonKiB, bench::statusField(updater, "RssAnon:"));
                }
                return zarq.state() == QProcess::NotRunning;
            },
            60000);
        round.toExit = bench::monotonicNow() - downloaded;
        QList<qint64> restarted;
        // Sampling of the updater continues here, since it keeps working after the old program
        // ends. The wait finishes once any process other than the old one runs the installed file.
        bench::waitFor(
            [&] {
                if (updater != 0 && alive(updater)) {
                    round.updaterPeakKiB =
                        std::max(round.updaterPeakKiB, bench::statusField(updater, "VmHWM:"));
                    round.updaterAnonKiB =
                        std::max(round.updaterAnonKiB, bench::statusField(updater, "RssAnon:"));
                }
                restarted = processesOf(installed, oldPid);
                return !restarted.isEmpty();
            },
            60000);
        round.toRunning = bench::monotonicNow() - downloaded;
        // A round with no "[962]" or no new process stops the benchmark and shows what the program
        // wrote to stderr.
        if (downloaded == 0 || restarted.isEmpty()) {
            std::fprintf(stderr, "round %d: no restart\n%s\n", r + 1, err.constData());
            return 1;
        }
        // The restarted program is stopped and awaited. Otherwise it would still run the installed
        // path in the next round and count as restarted at once.
        for (qint64 pid : restarted)
            ::kill(pid_t(pid), SIGTERM);
        bench::waitFor(
            [&] {
                return std::none_of(restarted.begin(), restarted.end(),
                                    [](qint64 p) { return alive(p); });
            },
            30000);
        results.append(round);
        std::printf("round %d: old program gone after %.0f ms, new one running after %.0f ms; "
                    "updater peak %ld KiB (private %ld KiB)\n",
                    r + 1, round.toExit * 1000, round.toRunning * 1000, round.updaterPeakKiB,
                    round.updaterAnonKiB);
    }
    QList<double> running, exits;
    for (const Round& r : results) {
        running.append(r.toRunning * 1000);
        exits.append(r.toExit * 1000);
    }
    // Minimum and maximum are taken over the time to a running program only.
    std::printf("median of %d: last download -> old program gone %.0f ms, -> new program "
                "running %.0f ms (min %.0f, max %.0f; goal under 1500 ms)\n",
                rounds, median(exits), median(running),
                *std::min_element(running.begin(), running.end()),
                *std::max_element(running.begin(), running.end()));
    // Read after the last round, from the staged copy the updater ran from.
    std::printf("updater on disk: %lld bytes\n",
                static_cast<long long>(QFileInfo(staging + "updater.exe").size()));
    host.terminate();
    host.waitForFinished(10000);
    return 0;
}
