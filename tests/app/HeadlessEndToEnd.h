/*
 * Starts the Python service script with port 0, reads the port it reports from a port file, and
 * collects the second word of each line the service prints into an event list that tests count.
 * Every zarq process gets its environment from env(). That environment points the settings, the
 * runtime folders and both service hosts at the temporary directory and the service, with short
 * heartbeat and retry intervals and no display. Helpers save a login, edit the settings file,
 * start or run zarq and wait for its end, keeping its standard error in m_lastOutput. SetUp starts
 * the service before each test body, and TearDown kills whichever of the three processes still
 * runs.
 */
#pragma once

// The fixture of the tests that run zarq and tools/zarq-service as real processes on 127.0.0.1.
#include "BuildPaths.h"
#include "support/WaitFor.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace e2e {

inline const QString kZarq = buildpaths::binary("src/app/zarq");
inline const QString kService = buildpaths::source("tools/zarq-service");
inline const QString kName = QStringLiteral("demo.dyn.tervan.com");

class HeadlessEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the built binary every test would fail at its first start; this assert stops at
        // once and gives the hint.
        ASSERT_TRUE(QFile::exists(kZarq)) << "build the zarq target first";
        startService({});
    }
    void TearDown() override {
        // kill() sends SIGKILL on Unix, so no sign-out reaches the service here; tests that expect
        // a sign-out send SIGTERM themselves before they end.
        for (QProcess* p : {&m_zarq, &m_other, &m_service}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    void startService(const QStringList& extra) {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        m_service.setProgram(QStringLiteral("python3"));
        // The port is not fixed here: with "--port 0" the test reads it back from the port file,
        // so m_host is known only after that file appears.
        m_service.setArguments(QStringList{kService, QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--port-file"), portFile,
                                           QStringLiteral("--events"), QStringLiteral("--quiet"),
                                           QStringLiteral("--account"),
                                           kName + QStringLiteral("=demo123")} +
                               extra);
        // Each output line is trimmed and split on spaces, and only its second word is kept: a
        // line "12:00 heartbeat" adds "heartbeat" to m_events, and a line of one word is dropped.
        QObject::connect(&m_service, &QProcess::readyReadStandardOutput, [this] {
            while (m_service.canReadLine()) {
                const QList<QByteArray> words = m_service.readLine().trimmed().split(' ');
                if (words.size() >= 2)
                    m_events.append(words[1]);
            }
        });
        m_service.start();
        // Opening the file before it exists would fail, so the port file's existence is waited for
        // first.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(portFile); })) << "service did not start";
        QFile f(portFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        m_host = "127.0.0.1:" + f.readAll().trimmed().split(' ').first();
    }

    // Starts from the test's own environment so PATH and the like carry over. Both hosts point at
    // the service, so no request leaves the machine. The 200 ms intervals keep waits short, and
    // without DISPLAY and WAYLAND_DISPLAY zarq opens no window unless a test puts them back.
    QProcessEnvironment env(const QString& configDir) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
        // The single-instance guard's folder goes with the settings: copies with their own
        // settings are other users as far as the guard can tell.
        const QString runtime = configDir + QStringLiteral("/run");
        QDir().mkpath(runtime);
        // Owner-only access, as the XDG base directory rules require of a runtime folder; mkpath
        // also succeeds when the folder is already there, so env() may be called again for the
        // same configDir.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        e.insert(QStringLiteral("ZARQ_RUNTIME_DIR"), runtime);
        e.insert(QStringLiteral("ZARQ_ECHO_HOST"), QString::fromLatin1(m_host));
        e.insert(QStringLiteral("ZARQ_API_HOST"), QString::fromLatin1(m_host));
        e.insert(QStringLiteral("ZARQ_TEST_HEARTBEAT_MS"), QStringLiteral("200"));
        e.insert(QStringLiteral("ZARQ_TEST_RETRY_MS"), QStringLiteral("200"));
        e.remove(QStringLiteral("DISPLAY"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return e;
    }

    // Runs `zarq --set-login` with the password on standard input; returns its exit status.
    int setLogin(const QString& configDir, const QByteArray& password,
                 const QStringList& extra = {QStringLiteral("--autologin")}) {
        QProcess p;
        p.setProcessEnvironment(env(configDir));
        p.start(kZarq, QStringList{QStringLiteral("--set-login"), QStringLiteral("demo"),
                                   QStringLiteral("--password-stdin")} +
                           extra);
        // The newline ends the line that --password-stdin reads, and closing the channel gives end
        // of input so zarq never waits for more.
        p.write(password + "\n");
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        m_lastOutput = p.readAllStandardError();
        return p.exitCode();
    }

    // The settings file of `configDir` with the line `from` replaced by `to` (as another program
    // might have edited it); returns the file's path.
    QString editSettings(const QString& configDir, const QByteArray& from, const QByteArray& to) {
        // env() sets XDG_CONFIG_HOME to configDir, so this is the same settings file that setLogin
        // wrote.
        const QString file = configDir + QStringLiteral("/tervan/zarq.reg");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        // If `from` is missing, the failure prints the whole file; replace then changes nothing
        // and the text is written back as it was.
        EXPECT_TRUE(text.contains(from)) << text.constData();
        text.replace(from, to);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return file;
    }

    void startZarq(QProcess& p, const QString& configDir) {
        p.setProcessEnvironment(env(configDir));
        // With separate channels, the standard error that finish() and the tests read holds only
        // zarq's messages.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(kZarq, {QStringLiteral("--headless")});
        // Only the start is waited for; the caller then waits for service events or the end with
        // waitFor and finish().
        ASSERT_TRUE(p.waitForStarted(30000));
    }

    int finish(QProcess& p) {
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }));
        m_lastOutput = p.readAllStandardError();
        // A process ended by a signal yields -1, so a crash never matches an expected status of 0
        // or more.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Counts every matching entry received so far: after two heartbeat lines, count("heartbeat")
    // is 2.
    qsizetype count(const QByteArray& event) const { return m_events.count(event); }

    struct Ran {
        // -1 is also what run() stores for a process that did not exit normally.
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs zarq with `arguments` to its end.
    static Ran run(const QProcessEnvironment& environment, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kZarq, arguments);
        // No input is given, and end of input keeps an option that reads standard input from
        // waiting.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000)) << arguments.join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Switches a fault of the service ("fault=auth2", "fault=none").
    void setFault(const char* query) const {
        QProcess curl;
        curl.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import urllib.request,sys;urllib.request.urlopen(sys.argv[1]).read()"),
             QStringLiteral("http://%1/control?%2")
                 .arg(QString::fromLatin1(m_host), QLatin1String(query))});
        ASSERT_TRUE(curl.waitForFinished(30000));
        ASSERT_EQ(curl.exitCode(), 0);
    }

    // Holds the port file and each test's settings folders, and is removed with the fixture.
    QTemporaryDir m_dir;
    QProcess m_service;
    QProcess m_zarq;
    // A second zarq copy, for tests that run two at once.
    QProcess m_other;
    QByteArray m_host;
    QList<QByteArray> m_events;
    // Standard error of the last process given to setLogin or finish.
    QByteArray m_lastOutput;
};

} // namespace e2e

using namespace e2e;
