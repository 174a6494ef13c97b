// zarq --headless reacting at once: to network changes made in a network namespace (root and
// `ip netns`; skipped otherwise) and to a resume from a stand-in logind on a private bus
// (dbus-daemon; skipped without it). The heartbeat period stays at its five minutes, so every
// request seen after the sign-in was caused by the event.
#include "BuildPaths.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The built program and the service script from the checkout; the script is always run through
// /usr/bin/python3.
const QString kZarq = buildpaths::binary("src/app/zarq");
const QString kService = buildpaths::source("tools/zarq-service");

// Runs a program to its end and returns its exit code, or -1 in three cases: it does not start
// within 30 seconds, it has not finished after 60 (it is then killed), or it ends by a crash.
int runQuiet(const QString& program, const QStringList& arguments, QByteArray* err = nullptr) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    // Standard error is read only on the finished path; after a timeout `err` is left as it was.
    if (err)
        *err = p.readAllStandardError();
    // A crashed process has no meaningful exit code, so it counts as -1 like a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// One service event line: "<time> <word> <name> ...".
struct Event {
    // The second field of the line; the time in the first field is dropped. Later fields go to
    // `rest`, so rest[0] is the name and the tests read addresses further along.
    QByteArray word;
    QList<QByteArray> rest;
};

class Watch : public ::testing::Test {
protected:
    // Stops every process still running before the namespace is deleted, so the namespace is not
    // deleted while programs started in it are still alive.
    void TearDown() override {
        for (QProcess* p : {&m_zarq, &m_service, &m_logind, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        // An empty name means no namespace was made (a skipped test or the bus test), so there is
        // nothing to delete.
        if (!m_netns.isEmpty()) {
            EXPECT_EQ(runQuiet(u"ip"_s, {u"netns"_s, u"delete"_s, m_netns}), 0);
        }
    }

    // Every program of the test runs through this: inside the namespace when there is one.
    void start(QProcess& p, const QString& program, const QStringList& arguments) {
        // signIn fills m_env, so programs that need the isolated folders and hosts must be started
        // after it.
        p.setProcessEnvironment(m_env);
        // Without a namespace the program runs on the machine's own network; with one, `ip netns
        // exec` limits it to the namespace's links, addresses and routes.
        if (m_netns.isEmpty())
            p.start(program, arguments);
        else
            p.start(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, m_netns, program} + arguments);
        // An assertion here only returns from this helper, so callers check HasFatalFailure
        // afterwards.
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    // Fails the test with the command and its error output when the command exits non-zero;
    // m_netns must already be set.
    void inside(const QStringList& command) {
        QByteArray err;
        ASSERT_EQ(runQuiet(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, m_netns} + command, &err), 0)
            << command.join(u' ').toStdString() << ": " << err.constData();
    }

    // Skips the test without root or without a working `ip netns`. The name joins the process id
    // and a random number, so runs in parallel do not collide.
    void makeNamespace() {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make a network namespace";
        if (runQuiet(u"ip"_s, {u"netns"_s, u"list"_s}) != 0)
            GTEST_SKIP() << "`ip netns` is not available";
        const QString name = QStringLiteral("zarqwatch%1x%2")
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::global()->bounded(1000000));
        ASSERT_EQ(runQuiet(u"ip"_s, {u"netns"_s, u"add"_s, name}), 0);
        // Set only after the namespace exists, so TearDown never deletes one that was not made; it
        // is also set before `inside`, which needs it.
        m_netns = name;
        // Loopback is brought up because the service and the program both run in the namespace and
        // reach each other at 127.0.0.1.
        inside({u"ip"_s, u"link"_s, u"set"_s, u"lo"_s, u"up"_s});
        inside({u"ip"_s, u"link"_s, u"add"_s, u"zq0"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                u"zq1"_s});
        inside({u"ip"_s, u"link"_s, u"set"_s, u"zq0"_s, u"up"_s});
        inside({u"ip"_s, u"link"_s, u"set"_s, u"zq1"_s, u"up"_s});
        // The address is added before the route because the kernel refuses a gateway that is not
        // on a subnet already on the link.
        inside({u"ip"_s, u"addr"_s, u"add"_s, u"192.0.2.10/24"_s, u"dev"_s, u"zq0"_s});
        inside({u"ip"_s, u"route"_s, u"add"_s, u"default"_s, u"via"_s, u"192.0.2.1"_s, u"dev"_s,
                u"zq0"_s});
    }

    // The service, the saved login (LAN option on) and the signed-in headless program.
    void signIn() {
        // Config, cache, runtime folder and home all point into the temporary folder, so the
        // test's saved login never touches the user's.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config"_s));
        m_env.insert(u"XDG_CACHE_HOME"_s, m_dir.filePath(u"cache"_s));
        m_env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.path());
        m_env.insert(u"HOME"_s, m_dir.path());
        m_env.remove(u"DISPLAY"_s);
        m_env.remove(u"WAYLAND_DISPLAY"_s);
        // The bus test sets m_busAddress before calling signIn. Otherwise the address names a path
        // that does not exist, and the machine's system bus stays out of reach.
        if (!m_busAddress.isEmpty())
            m_env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_busAddress);
        else // no system bus of the machine: only the test's own
            m_env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/zarq-test"_s);

        // The service is given port 0 and writes the port it got into this file; the wait below
        // polls for the file.
        const QString portFile = m_dir.filePath(u"port"_s);
        // Connected before the start so no output is missed. Only complete lines are read, and a
        // line with fewer than two fields is dropped.
        QObject::connect(&m_service, &QProcess::readyReadStandardOutput, [this] {
            while (m_service.canReadLine()) {
                QList<QByteArray> words = m_service.readLine().trimmed().split(' ');
                if (words.size() >= 2)
                    m_events.append({words[1], words.mid(2)});
            }
        });
        start(m_service, u"/usr/bin/python3"_s,
              {kService, u"--port"_s, u"0"_s, u"--port-file"_s, portFile, u"--events"_s,
               u"--quiet"_s, u"--account"_s, u"demo.dyn.tervan.com=demo123"_s});
        ASSERT_TRUE(waitFor([&] { return QFile::exists(portFile); })) << "service did not start";
        QFile f(portFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The file's first space-separated field is the port, kept as raw bytes for the hosts and
        // the control URL.
        m_port = f.readAll().trimmed().split(' ').first();
        const QString host = u"127.0.0.1:"_s + QString::fromLatin1(m_port);
        // Both hosts point at the local service, so the program's requests become events.
        m_env.insert(u"ZARQ_ECHO_HOST"_s, host);
        m_env.insert(u"ZARQ_API_HOST"_s, host);

        // The login is saved before the headless start, which signs in with it. The password goes
        // through standard input, and closing the write channel ends that input.
        QProcess setLogin;
        start(setLogin, kZarq,
              {u"--set-login"_s, u"demo"_s, u"--password-stdin"_s, u"--autologin"_s, u"--lan"_s});
        setLogin.write("demo123\n");
        setLogin.closeWriteChannel();
        ASSERT_TRUE(setLogin.waitForFinished(30000));
        ASSERT_EQ(setLogin.exitCode(), 0) << setLogin.readAllStandardError().constData();

        m_zarq.setProcessChannelMode(QProcess::MergedChannels);
        start(m_zarq, kZarq, {u"--headless"_s});
        ASSERT_TRUE(waitFor([&] { return count("signin") == 1; })) << log();
        // The watchers are up once the program is signed in: they start before the sign-in.
    }

    qsizetype count(const QByteArray& word) const {
        qsizetype n = 0;
        for (const Event& e : m_events)
            n += e.word == word;
        return n;
    }
    // Returns the newest event of a kind, or null. Callers dereference it only after a wait or an
    // assertion has shown that one exists.
    const Event* last(const QByteArray& word) const {
        for (auto it = m_events.crbegin(); it != m_events.crend(); ++it)
            if (it->word == word)
                return &*it;
        return nullptr;
    }
    // readAll consumes the program's output, so a second call shows only what came after the
    // first.
    std::string log() {
        QByteArray all;
        for (const Event& e : m_events)
            all += e.word + ' ' + e.rest.join(' ') + '\n';
        return (all + "--- zarq:\n" + m_zarq.readAll()).toStdString();
    }
    // The Python client is started through start, so inside a namespace it reaches the service on
    // that namespace's loopback.
    QByteArray control(const QByteArray& query) {
        QProcess p;
        start(p, u"/usr/bin/python3"_s,
              {u"-c"_s,
               u"import sys,urllib.request;print(urllib.request.urlopen("
               u"'http://127.0.0.1:%1/control?'+sys.argv[1]).read().decode())"_s.arg(
                   QString::fromLatin1(m_port)),
               QString::fromLatin1(query)});
        p.waitForFinished(30000);
        return p.readAllStandardOutput().trimmed();
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_netns;
    QString m_busAddress;
    QByteArray m_port;
    QProcess m_service, m_zarq, m_logind, m_bus;
    QList<Event> m_events;
};

TEST_F(Watch, TheDefaultRouteMovesToAnotherAdapter) {
    makeNamespace();
    if (IsSkipped() || HasFatalFailure())
        return;
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // The sign-in's third field is the LAN address on zq0.
    ASSERT_EQ(last("signin")->rest.value(2), QByteArray("192.0.2.10"));

    // A second adapter pair on its own subnet; replacing the default route moves it to zq2 while
    // the public address stays the same.
    inside({u"ip"_s, u"link"_s, u"add"_s, u"zq2"_s, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
            u"zq3"_s});
    inside({u"ip"_s, u"link"_s, u"set"_s, u"zq2"_s, u"up"_s});
    inside({u"ip"_s, u"link"_s, u"set"_s, u"zq3"_s, u"up"_s});
    inside({u"ip"_s, u"addr"_s, u"add"_s, u"198.51.100.10/24"_s, u"dev"_s, u"zq2"_s});
    inside({u"ip"_s, u"route"_s, u"replace"_s, u"default"_s, u"via"_s, u"198.51.100.1"_s, u"dev"_s,
            u"zq2"_s});
    // A heartbeat carrying the new LAN address, long before the five-minute one.
    ASSERT_TRUE(waitFor([&] {
        const Event* e = last("heartbeat");
        return e && e->rest.value(1) == "198.51.100.10";
    })) << log();
    EXPECT_EQ(count("signin"), 1) << log(); // the public address did not change
}

TEST_F(Watch, ANewPublicAddressSignsInOnceMore) {
    makeNamespace();
    if (IsSkipped() || HasFatalFailure())
        return;
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // The service now reports a different public address, and adding a second address on zq0 is
    // the network change that makes the program look again.
    ASSERT_EQ(control("public=198.51.100.77"), QByteArray("ok"));
    inside({u"ip"_s, u"addr"_s, u"add"_s, u"192.0.2.11/24"_s, u"dev"_s, u"zq0"_s});
    ASSERT_TRUE(waitFor([&] { return count("signin") == 2; })) << log();
    EXPECT_EQ(last("signin")->rest.value(1), QByteArray("198.51.100.77"));
    // Exactly one sign-in: nothing more follows while nothing changes.
    EXPECT_FALSE(waitFor([&] { return count("signin") > 2 || count("heartbeat") > 0; }, 3000))
        << log();
}

TEST_F(Watch, NothingIsSentWhileNothingChanges) {
    makeNamespace();
    if (IsSkipped() || HasFatalFailure())
        return;
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // With the sign-in done and no network change, no event at all may arrive within four seconds.
    const qsizetype before = m_events.size();
    EXPECT_FALSE(waitFor([&] { return m_events.size() > before; }, 4000)) << log();
}

TEST_F(Watch, AResumeSendsTheHeartbeatAtOnce) {
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // A private bus that plays the system bus for the program and the stand-in logind.
    m_bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address"_s,
                         u"--address=unix:path="_s + m_dir.filePath(u"bus"_s)});
    ASSERT_TRUE(m_bus.waitForStarted(30000));
    // With --print-address, the daemon's first output line is the bus address.
    ASSERT_TRUE(waitFor([&] { return m_bus.canReadLine(); })) << "dbus-daemon did not start";
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
    busEnv.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_busAddress);
    // This process gets only the bus address, because signIn has not filled m_env yet.
    m_logind.setProcessEnvironment(busEnv);
    m_logind.start(buildpaths::binary(STANDIN_LOGIND), QStringList{});
    ASSERT_TRUE(waitFor([&] { return m_logind.canReadLine(); }))
        << m_logind.readAllStandardError().constData();
    // The test waits for the process to print "ready" before signing in, so the program's watcher
    // finds it on the bus.
    ASSERT_EQ(m_logind.readLine().trimmed(), QByteArray("ready"));

    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // There is no heartbeat yet because the five-minute period has not passed, so the heartbeat
    // awaited next comes from the resume.
    ASSERT_EQ(count("heartbeat"), 0);
    m_logind.write("resume\n");
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") == 1; })) << log();
    EXPECT_EQ(count("signin"), 1);
}

} // namespace
