// zarq --update against an update host that misbehaves: a control file without end, a listed
// file without end, a cabinet whose names climb out of the application folder. Each run ends
// with its messages, within bounded memory and disk, and writes nothing outside its folders.

#include "BuildPaths.h"
#include "FaultFixture.h"
#include "support/CabinetBytes.h"

#include <QDirIterator>
#include <csignal>
#include <sys/resource.h>

using namespace faults;

namespace {

// tools/zarq-update-host serving `root` on 127.0.0.1.
class UpdateHost {
public:
    ~UpdateHost() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    bool start(const QString& root, const QString& work) {
        const QString portFile = work + QStringLiteral("/host.port");
        m_process.start(kPython, {buildpaths::source("tools/zarq-update-host"),
                                  QStringLiteral("--update-root"), root, QStringLiteral("--port"),
                                  QStringLiteral("0"), QStringLiteral("--port-file"), portFile,
                                  QStringLiteral("--quiet")});
        if (!waitFor([&] {
                return QFile::exists(portFile) || m_process.state() == QProcess::NotRunning;
            }) ||
            !QFile::exists(portFile))
            return false;
        m_port = testfiles::readFile(portFile).trimmed().toInt();
        return m_port > 0;
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }
    bool control(const QByteArray& query) const {
        return faults::sendControl(m_port, "/_control?" + query);
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// The processes that run the program file `path`.
QList<pid_t> processesOf(const QString& path) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == path)
            found.append(pid);
    }
    return found;
}

class UpdateFault : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kZarq)) << "build the zarq target first";
        m_root = m_home.work() + QStringLiteral("/root/");
        m_app = m_home.home() + QStringLiteral("/app/");
        QDir().mkpath(m_root);
        QDir().mkpath(m_app);
        ASSERT_TRUE(m_host.start(m_root, m_home.work()));
    }

    // `zarq --update` in the application folder; its exit status and standard error.
    Finished update(const QString& program) const {
        QProcessEnvironment e = m_home.environment();
        e.insert(QStringLiteral("ZARQ_UPDATE_URL"), m_host.url(QStringLiteral("update1.txt")));
        return runToEnd(program, {QStringLiteral("--update")}, e, {}, 120000, m_app);
    }

    QString staging() const { return m_home.home() + QStringLiteral("/.cache/tervan/tmp/"); }

    FaultHome m_home;
    QString m_root, m_app;
    UpdateHost m_host;
};

// The largest resident size, in KiB, of any child process this test has waited for.
long childPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_F(UpdateFault, TransfersWithoutEndStopAtTheirLimit) {
    struct Row {
        const char* name;
        QByteArray fault;
        QByteArray controlFile;
        QByteArray says; // the message that ends the transfer
        QByteArray then; // the run's own message about it
    };
    const QByteArray bigUrl = m_host.url(QStringLiteral("big.bin")).toUtf8();
    const QByteArray listsBig =
        "[files]\r\ncount=1\r\n[file1]\r\nurl=" + bigUrl + "\r\ntargetdir={APP}\r\n";
    const QByteArray tooLargeControl =
        "zarq: update [976] System error : File too large: more than 1048576 bytes for "
        "update1.txt (Status:1) (Error:27)";
    const QByteArray noControl =
        "zarq: update [925] Update control file not found (Status:2) (Error:0)";
    const Row rows[] = {
        {"endless control file", "fault=endless&path=/update1.txt", listsBig, tooLargeControl,
         noControl},
        // Its declared length alone ends it, at the first block.
        {"2 MiB control file", "fault=none", QByteArray("[junk]\r\nx=1\r\n").repeated(200000),
         tooLargeControl, noControl},
        {"endless listed file", "fault=endless&path=/big.bin", listsBig,
         "zarq: update [976] System error : File too large: more than 268435456 bytes for "
         "big.bin (Status:1) (Error:27)",
         "zarq: update [946] Cannot download update file : " + bigUrl + " (Status:2) (Error:0)"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back (256 MiB by default) before reusing them, which
    // a transfer of many blocks would show as resident memory of its own; held small, the bound
    // below still tells a file kept in memory from one that is not.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=8");
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testfiles::writeFile(m_root + QStringLiteral("update1.txt"), row.controlFile);
        const QString listing = m_home.listing();
        ASSERT_TRUE(m_host.control(row.fault));
        const Finished f = update(kZarq);
        EXPECT_EQ(f.exitCode, 1) << f.err.constData();
        EXPECT_TRUE(f.err.contains(row.says + '\n')) << f.err.constData();
        EXPECT_TRUE(f.err.contains(row.then + '\n')) << f.err.constData();
        // Nothing stays behind: no part of the file, in the private folder or the target.
        EXPECT_EQ(QDir(staging()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(m_home.listing(), listing);
        // Memory stayed bounded: the control file is read whole, so at most its limit.
        EXPECT_LT(childPeakKiB(), 100 * 1024);
    }
}

TEST_F(UpdateFault, ACabinetWhoseNamesClimbOutWritesOnlyInside) {
    // The updater extracts the cabinet into the application folder after the program ended,
    // then starts the program again (here: to print its version and end).
    ASSERT_TRUE(QFile::copy(kZarq, m_app + QStringLiteral("zarq")));
    ASSERT_EQ(::chmod(QFile::encodeName(m_app + QStringLiteral("zarq")).constData(), 0755), 0);
    const QString absolute = m_home.root() + QStringLiteral("/absolute.txt");
    testfiles::writeFile(m_root + QStringLiteral("evil.cab"),
                         testcab::craftCabinet({{"../outside.txt", "climbed out"},
                                                {QFile::encodeName(absolute), "absolute"},
                                                {"sub/../../up.txt", "climbed out too"},
                                                {"inside.txt", "inside"}}));
    testfiles::writeFile(m_root + QStringLiteral("update1.txt"),
                         "[application]\r\nappupdate=1\r\nappname=zarq\r\nappparam=--version\r\n"
                         "appcomps=evil.cab\r\n[files]\r\ncount=1\r\n[file1]\r\nurl=" +
                             m_host.url(QStringLiteral("evil.cab")).toUtf8() + "\r\n");
    const QString rootBefore = testfiles::filesBelow(m_home.root());

    const Finished f = update(m_app + QStringLiteral("zarq"));
    EXPECT_EQ(f.exitCode, 0) << f.err.constData();
    ASSERT_TRUE(f.err.contains("zarq: update restart: ")) << f.err.constData();
    // The updater's log is off in this program, so the refusals leave no line; what counts is
    // where the files went.
    const QString updater = staging() + QStringLiteral("updater.exe");
    ASSERT_TRUE(waitFor(
        [&] {
            return QFile::exists(m_app + QStringLiteral("inside.txt")) &&
                   processesOf(updater).isEmpty() &&
                   processesOf(m_app + QStringLiteral("zarq")).isEmpty();
        },
        60000));
    EXPECT_EQ(testfiles::readFile(m_app + QStringLiteral("inside.txt")), "inside");
    EXPECT_FALSE(QFile::exists(absolute));
    EXPECT_FALSE(QFile::exists(m_home.home() + QStringLiteral("/outside.txt")));
    EXPECT_FALSE(QFile::exists(m_home.home() + QStringLiteral("/up.txt")));
    // Everything new lies in the application folder and the private folder (where the updater
    // stays; the cabinet it extracted is removed).
    QStringList added;
    const QStringList after = testfiles::filesBelow(m_home.root()).split(' ');
    for (const QString& entry : after) {
        if (!rootBefore.split(' ').contains(entry))
            added << entry;
    }
    EXPECT_EQ(added.join(QLatin1Char(' ')).toStdString(),
              "home/.cache/tervan/tmp/updater.exe home/app/inside.txt");
}
