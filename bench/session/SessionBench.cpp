// zarq_session_bench [IDLE_SECONDS]
// Measures zarq --headless against tools/zarq-service on 127.0.0.1:
//  - time from process start to the service seeing the sign-in (the 100 ms auto-login tick
//    included), median of several runs;
//  - private memory (RssAnon) and total RSS of the signed-in program;
//  - CPU time and context switches (wake-ups) while it idles between heartbeats at the real
//    300000 ms period, over IDLE_SECONDS (default 60).
#include "BuildPaths.h"
#include "support/ProcessProbe.h"
#include "support/ReferenceService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

const QString kZarq = buildpaths::binary("src/app/zarq");

// utime + stime in clock ticks.
long cpuTicks(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return rest.value(11).toLong() + rest.value(12).toLong(); // fields 14 and 15
}

// Context switches of every thread of the process.
long switches(qint64 pid) {
    return bench::statusField(pid, "voluntary_ctxt_switches:") +
           bench::statusField(pid, "nonvoluntary_ctxt_switches:");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    QTemporaryDir dir;
    const QString portFile = dir.filePath(QStringLiteral("port"));

    bench::ReferenceService service;
    if (!service.start(portFile, QStringLiteral("bench.dyn.tervan.com=benchpw")))
        return 1;
    const QString host = service.host();
    QList<double>& signins = service.signins;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // The single-instance guard's folder: the benchmark's own.
    // (made private when missing; apart from a copy the user runs)
    env.insert(QStringLiteral("ZARQ_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("ZARQ_ECHO_HOST"), host);
    env.insert(QStringLiteral("ZARQ_API_HOST"), host);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!bench::setLogin(kZarq, env, QStringLiteral("bench"), "benchpw"))
        return 1;

    const int runs = 7;
    QList<double> startMs;
    long rssAnonKb = 0, rssKb = 0;
    for (int i = 0; i < runs; ++i) {
        QProcess zarq;
        zarq.setProcessEnvironment(env);
        zarq.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const qsizetype before = signins.size();
        const double t0 = bench::monotonicNow();
        zarq.start(kZarq, {QStringLiteral("--headless")});
        if (!bench::waitFor([&] { return signins.size() > before; }, 30000)) {
            std::fprintf(stderr, "no sign-in seen\n");
            return 1;
        }
        startMs.append((signins.last() - t0) * 1000.0);
        bench::waitFor([] { return false; }, 300); // let the reply arrive and the program settle
        rssAnonKb = std::max(rssAnonKb, bench::statusField(zarq.processId(), "RssAnon:"));
        rssKb = std::max(rssKb, bench::statusField(zarq.processId(), "VmRSS:"));
        ::kill(pid_t(zarq.processId()), SIGTERM);
        zarq.waitForFinished(30000);
    }
    std::sort(startMs.begin(), startMs.end());

    QProcess idle;
    idle.setProcessEnvironment(env);
    idle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qsizetype before = signins.size();
    idle.start(kZarq, {QStringLiteral("--headless")});
    bench::waitFor([&] { return signins.size() > before; }, 30000);
    bench::waitFor([] { return false; }, 2000);
    const long cpu0 = cpuTicks(idle.processId());
    const long sw0 = switches(idle.processId());
    bench::waitFor([] { return false; }, idleSeconds * 1000);
    const long cpu1 = cpuTicks(idle.processId());
    const long sw1 = switches(idle.processId());
    ::kill(pid_t(idle.processId()), SIGTERM);
    idle.waitForFinished(30000);
    service.stop();

    const double tick = double(sysconf(_SC_CLK_TCK));
    std::printf("start to signed-in (service sees /auth/), %d runs: median %.1f ms, min %.1f ms, "
                "max %.1f ms (goal < 150 ms; includes the 100 ms auto-login tick)\n",
                runs, startMs[runs / 2], startMs.first(), startMs.last());
    std::printf("signed-in memory: RssAnon %ld KiB (goal < 1024 KiB: %s), VmRSS %ld KiB (goal < "
                "12288 KiB: %s)\n",
                rssAnonKb, rssAnonKb < 1024 ? "met" : "missed", rssKb,
                rssKb < 12288 ? "met" : "missed");
    std::printf("idle %d s at the real heartbeat period: CPU %.0f ms, context switches %ld "
                "(goal: no wake-ups between heartbeats)\n",
                idleSeconds, double(cpu1 - cpu0) * 1000.0 / tick, sw1 - sw0);
    return 0;
}
