// The updater's whole work at the largest list it takes: 65,535 entries (a list naming lists,
// since one list file holds at most 1 MiB), each but the naming ones copying one staged file
// into the application folder, while the program is down. Real
// processes in a throw-away HOME; the updater is run as the program runs it.
//
//   zarq_place_bench [entries]     (default 65535; once with the update log on, once off)

#include "BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Seconds from the updater's start to its end, or -1.
double place(const QString& updater, int entries, bool logging) {
    QTemporaryDir home;
    const QString app = home.path() + "/app";
    const QString staging = home.path() + "/cache/tervan/tmp/";
    QDir().mkpath(app);
    QDir().mkpath(staging);
    ::chmod(QFile::encodeName(app).constData(), 0755);
    ::chmod(QFile::encodeName(staging).constData(), 0700);
    writeAll(staging + "a.txt_NEW", QByteArray(4096, 'a'));
    // One list file holds at most 1 MiB, so the entries are spread over lists that the first
    // one names; every entry counts against the bound, the naming ones too.
    constexpr int kPerList = 20000;
    const int lists = (entries + kPerList - 1) / kPerList;
    QByteArray top = "[FILES]\nCOUNT=" + QByteArray::number(lists) + "\n";
    for (int l = 1, left = entries - lists; l <= lists; ++l) {
        const int here = qMin(left, kPerList);
        left -= here;
        const QByteArray name = "part" + QByteArray::number(l) + ".inf";
        top += "FILE" + QByteArray::number(l) + "=" + name + "\nTARGET" + QByteArray::number(l) +
               "={APP}\n";
        QByteArray list = "[FILES]\nCOUNT=" + QByteArray::number(here) + "\n";
        for (int i = 1; i <= here; ++i)
            list += "FILE" + QByteArray::number(i) + "=a.txt_NEW\nTARGET" + QByteArray::number(i) +
                    "={APP}\n";
        writeAll(staging + name, list);
    }
    writeAll(staging + "list.inf", top);
    // A process that has ended stands for the program the updater waits for.
    QProcess ended;
    ended.start("true", {});
    const qint64 endedPid = ended.processId();
    ended.waitForFinished();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CACHE_HOME", home.path() + "/cache");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(app);
    QElapsedTimer clock;
    clock.start();
    run.start(updater,
              {QString::number(endedPid), logging ? "L" : "X", "null", " ", staging, "list.inf"});
    if (!run.waitForFinished(3600 * 1000))
        return -1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return QFile::exists(app + "/a.txt") ? seconds : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 65535;
    const QString updater = buildpaths::binary(ZARQ_UPDATER);
    for (const bool logging : {true, false}) {
        const double seconds = place(updater, entries, logging);
        std::printf("%d list entries, update log %s: %.2f s (of which 0.5 s is the updater's "
                    "pause)\n",
                    entries, logging ? "on" : "off", seconds);
        if (seconds < 0)
            return 1;
    }
    return 0;
}
