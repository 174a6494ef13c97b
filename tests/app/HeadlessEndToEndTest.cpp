// zarq --headless against tools/zarq-service, both as real processes on 127.0.0.1.
#include "HeadlessEndToEnd.h"
#include "BuildPaths.h"

#include <QLocalServer>

// Signs in, waits for periodic heartbeats, checks what is loaded, then expects an orderly sign-out
// on SIGTERM.
TEST_F(HeadlessEndToEnd, SignsInSendsHeartbeatsAndSignsOutOnSigterm) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0) << m_lastOutput.constData();
    startZarq(m_zarq, config);
    // Two heartbeats show the periodic loop running, not only the first one after sign-in.
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 2; })) << m_events.join(' ').constData();
    EXPECT_EQ(m_events.first(), QByteArray("signin"));
    // The update's transfer libraries are loaded only when an update runs; the resume watcher,
    // the name lookups and the one-copy guard need no D-Bus or network library of Qt's.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_zarq.processId()));
    // /proc/PID/maps lists each file mapped into the process, so a substring of a library's file
    // name shows whether that library was loaded.
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("libcurl")) << mapped.constData();
    EXPECT_FALSE(mapped.contains("libcrypto")) << mapped.constData();
    EXPECT_FALSE(mapped.contains("libQt6DBus")) << mapped.constData();
    EXPECT_FALSE(mapped.contains("libQt6Network")) << mapped.constData();
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    // finish() gives -1 for a death by signal, so status 0 here means zarq caught SIGTERM and
    // ended by itself after signing out.
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();
    EXPECT_EQ(m_events.last(), QByteArray("signout"));
    // The sign-in line shows the full name and the address the service saw, which is the loopback
    // address here.
    EXPECT_TRUE(m_lastOutput.contains("zarq: signed in: demo.dyn.tervan.com -> 127.0.0.1"))
        << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("zarq: signed out"));
}

TEST_F(HeadlessEndToEnd, SigintSignsOutToo) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    startZarq(m_zarq, config);
    // Waiting for the sign-in makes the signal arrive while there is a session to end.
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; }));
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGINT);
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();
    // The service's signout line may be read after zarq has ended, so it is waited for rather than
    // checked at once.
    EXPECT_TRUE(waitFor([&] { return count("signout") == 1; }));
}

TEST_F(HeadlessEndToEnd, WrongPasswordEndsWithItsOwnStatus) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    // --set-login stores any password; the wrong one shows only at sign-in, so saving still ends
    // with 0.
    ASSERT_EQ(setLogin(config, "not-the-password"), 0);
    startZarq(m_zarq, config);
    // The test expects status 3 together with the message, and a single refusal at the service.
    EXPECT_EQ(finish(m_zarq), 3) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("wrong name or password"));
    EXPECT_EQ(count("refused"), 1); // no retries with bad credentials
}

TEST_F(HeadlessEndToEnd, SignedInElsewhereEndsTheOlderCopy) {
    const QString a = m_dir.filePath(QStringLiteral("a"));
    const QString b = m_dir.filePath(QStringLiteral("b"));
    ASSERT_EQ(setLogin(a, "demo123"), 0);
    ASSERT_EQ(setLogin(b, "demo123"), 0);
    // Folders a and b give separate runtime folders, so the single-instance guard lets both copies
    // run while the service sees the same name signed in twice.
    startZarq(m_zarq, a);
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; }));
    startZarq(m_other, b);
    // The older copy ends with status 4 once the newer one signs in; the newer one keeps running
    // until SIGTERM.
    EXPECT_EQ(finish(m_zarq), 4) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("signed in from another place"));
    ::kill(static_cast<pid_t>(m_other.processId()), SIGTERM);
    EXPECT_EQ(finish(m_other), 0);
}

TEST_F(HeadlessEndToEnd, NetworkErrorIsRetriedUntilTheServiceAnswers) {
    QProcess control;
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    // The service answers "2" (unavailable) until the fault is lifted.
    setFault("fault=auth2");
    startZarq(m_zarq, config);
    QByteArray seen;
    // readAllStandardError hands over what it has read and drops it, so the text is gathered in
    // `seen` across polls.
    ASSERT_TRUE(waitFor([&] {
        seen += m_zarq.readAllStandardError();
        return seen.count("trying again") >= 2;
    })) << seen.constData();
    // With ZARQ_TEST_RETRY_MS at 200, the first delay is 0.2 s and the second is 0.4 s.
    EXPECT_TRUE(seen.contains("trying again in 0.2 s"));
    EXPECT_TRUE(seen.contains("trying again in 0.4 s")); // the delay grows
    setFault("fault=none");
    // Once the fault is lifted, the next retry succeeds and gives exactly one sign-in.
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; }));
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0);
}

TEST_F(HeadlessEndToEnd, NothingSavedEndsWithNotConfigured) {
    // The "empty" folder never had a login saved, so the test expects status 6 with a hint to use
    // --set-login.
    startZarq(m_zarq, m_dir.filePath(QStringLiteral("empty")));
    EXPECT_EQ(finish(m_zarq), 6) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("--set-login"));
}

TEST_F(HeadlessEndToEnd, ADamagedLineCostsOnlyItselfAndIsKeptAside) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    const QString file = config + QStringLiteral("/tervan/zarq.reg");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\"broken\n");
    f.close();
    // The file as it is with the damage, compared below with the copy zarq keeps aside.
    const QByteArray damaged = [&] {
        QFile r(file);
        return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
    }();
    // The same report is expected from --show-config and from the headless run.
    const QByteArray report = "zarq: The settings file \"" + file.toUtf8() +
                              "\" has a line that cannot be read (line 9: a value line must "
                              "begin with a quoted name or @); it is left out and every other "
                              "value is used.";

    // What --show-config shows is not all there was: it says so and ends with 1.
    const Ran shown = run(env(config), {QStringLiteral("--show-config")});
    EXPECT_EQ(shown.status, 1);
    EXPECT_TRUE(shown.out.contains("login name: demo")) << shown.out.constData();
    EXPECT_TRUE(shown.err.contains(report)) << shown.err.constData();

    // The program says so too, signs in with what it read, and keeps the bytes aside before it
    // saves the settings.
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; })) << m_events.join(' ').constData();
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains(report)) << m_lastOutput.constData();
    // The part of the copy's name between "zarq.reg." and ".bad" is not fixed by the test, so the
    // copy is found by pattern, and exactly one is expected.
    const QStringList bad = QDir(config + QStringLiteral("/tervan"))
                                .entryList({QStringLiteral("zarq.reg.*.bad")}, QDir::Files);
    ASSERT_EQ(bad.size(), 1);
    EXPECT_TRUE(m_lastOutput.contains("zarq: the settings file as it was is kept as " +
                                      (config + QStringLiteral("/tervan/") + bad.first()).toUtf8()))
        << m_lastOutput.constData();
    QFile copy(config + QStringLiteral("/tervan/") + bad.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    // After zarq saved the settings again, the damaged line is gone and --show-config ends with 0.
    EXPECT_EQ(run(env(config), {QStringLiteral("--show-config")}).status, 0);
}

TEST_F(HeadlessEndToEnd, SetLoginRefusesBadInput) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    // 33 bytes, one more than the 32 allowed.
    EXPECT_EQ(setLogin(config, QByteArray(33, 'x')), 2);
    EXPECT_TRUE(m_lastOutput.contains("longer than 32"));
    EXPECT_EQ(setLogin(config, ""), 2); // Enter alone at the prompt
    EXPECT_TRUE(m_lastOutput.contains("the password is empty; nothing was saved"))
        << m_lastOutput.constData();
    EXPECT_EQ(setLogin(config, "pw", {QStringLiteral("--zone"), QStringLiteral("elsewhere.org")}),
              2);
    // If the file does not exist, open fails and the whole expression is false, which also passes:
    // nothing was saved.
    QFile reg(config + QStringLiteral("/tervan/zarq.reg"));
    EXPECT_FALSE(reg.open(QIODevice::ReadOnly) &&
                 reg.readAll().contains("loginname")); // nothing saved
    QProcess p;
    // This run has the test's own environment; the expected status 2 comes from the --password
    // option, which zarq does not have.
    p.start(kZarq,
            {QStringLiteral("--set-login"), QStringLiteral("x"), QStringLiteral("--password")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2); // a password option on the command line does not exist
}

TEST_F(HeadlessEndToEnd, SetLoginTakesTheLabelOfAFullName) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    struct Case {
        const char* given;
        const char* saved;
        bool noted;
    };
    // A full name in the zone, in any case, is saved as its label in lowercase: "home.demo" keeps
    // every part before the zone. A name outside the zone, or the zone alone, is saved as given,
    // with no note.
    const Case cases[] = {
        {"demo.dyn.tervan.com", "demo", true},
        {"DEMO.Dyn.Tervan.Com", "demo", true},
        {"home.demo.dyn.tervan.com", "home.demo", true},
        {"demo.dyn.tervan.co", "demo.dyn.tervan.co", false},
        {"dyn.tervan.com", "dyn.tervan.com", false},
    };
    // Every case writes the same settings file, and each run replaces loginname, so the check
    // reads the value that was just saved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        QProcess p;
        p.setProcessEnvironment(env(config));
        p.start(kZarq, {QStringLiteral("--set-login"), QString::fromUtf8(c.given),
                        QStringLiteral("--password-stdin")});
        p.write("demo123\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        const QByteArray err = p.readAllStandardError();
        // Comparing the bool with `noted` checks both ways: the note appears exactly when it is
        // expected.
        EXPECT_EQ(err.contains("is the full name; its label \"" + QByteArray(c.saved) +
                               "\" is saved under the zone dyn.tervan.com"),
                  c.noted)
            << err.constData();
        QFile reg(config + QStringLiteral("/tervan/zarq.reg"));
        ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
        EXPECT_TRUE(reg.readAll().contains("\"loginname\"=\"" + QByteArray(c.saved) + "\""));
    }
}

TEST_F(HeadlessEndToEnd, CommandsThatNeedNoWindowNeverReachForTheDisplay) {
    // A display that cannot be reached (a stale DISPLAY in an ssh session): opening a window
    // there aborts, so every spelling of these options must keep away from it.
    const QString config = m_dir.filePath(QStringLiteral("a"));
    QProcessEnvironment e = env(config);
    // A value taken over from the test's environment is removed, so only DISPLAY decides what zarq
    // tries.
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Display :4242 has no socket file, which the next line checks, so connecting to it would
    // fail.
    e.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4242"));
    ASSERT_FALSE(QFile::exists(QStringLiteral("/tmp/.X11-unix/X4242")));
    const QStringList commands[] = {
        {QStringLiteral("--set-login"), QStringLiteral("demo"), QStringLiteral("--password-stdin")},
        {QStringLiteral("--set-login=demo"), QStringLiteral("--password-stdin")},
        {QStringLiteral("-set-login"), QStringLiteral("demo"), QStringLiteral("--password-stdin")},
        {QStringLiteral("--help")},
        {QStringLiteral("-help")},
        {QStringLiteral("-h")},
        {QStringLiteral("--version")},
    };
    for (const QStringList& args : commands) {
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(kZarq, args);
        // Each command gets the password on input; those that do not read it end without it.
        p.write("demo123\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        // A normal exit with status 0 means no abort, which would show as a crash or as a non-zero
        // status.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 0) << args.join(' ').toStdString() << "\n"
                                   << p.readAllStandardError().constData();
    }
}

TEST_F(HeadlessEndToEnd, ADisplayThatDoesNotAnswerGivesTheHeadlessProgram) {
    // Nothing listens on these: X display 4243 (no socket file, no abstract socket, no TCP
    // port 10243 in this test machine) and a Wayland socket name in an empty runtime folder.
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_FALSE(QFile::exists(QStringLiteral("/tmp/.X11-unix/X4243")));
    struct Case {
        const char* display;
        const char* wayland;
        QByteArray expected;
    };
    // X only, Wayland only, and both; with both, the Wayland report comes first and the X report
    // follows on the same line.
    const Case cases[] = {
        {":4243", nullptr,
         "zarq: the display :4243 does not answer (/tmp/.X11-unix/X4243: No such file or "
         "directory); running headless\n"},
        {nullptr, "wayland-zq",
         "zarq: the Wayland display wayland-zq does not answer (" + runtime.toUtf8() +
             "/wayland-zq: No such file or directory); running headless\n"},
        {"unix:4243.0", "wayland-zq",
         "zarq: the Wayland display wayland-zq does not answer (" + runtime.toUtf8() +
             "/wayland-zq: No such file or directory); the display unix:4243.0 does not answer "
             "(/tmp/.X11-unix/X4243: No such file or directory); running headless\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.constData());
        // The "empty" folder holds no login, so each case ends with status 6 once the headless
        // program runs.
        QProcessEnvironment e = env(m_dir.filePath(QStringLiteral("empty")));
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // Replaces the runtime folder env() made with one where no wayland-zq socket exists.
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (c.display)
            e.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        if (c.wayland)
            e.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.wayland));
        m_zarq.setProcessEnvironment(e);
        // There is no --headless here: zarq chooses what to run from its display check.
        m_zarq.start(kZarq, QStringList());
        ASSERT_TRUE(m_zarq.waitForStarted(30000));
        // The headless program, which finds no saved login and says so.
        EXPECT_EQ(finish(m_zarq), 6) << m_lastOutput.constData();
        // startsWith: the display report must be the first thing zarq prints.
        EXPECT_TRUE(m_lastOutput.startsWith(c.expected)) << m_lastOutput.constData();
        EXPECT_TRUE(m_lastOutput.contains("no name is saved")) << m_lastOutput.constData();
    }
}

// Qt would end the process (status 134) on a Wayland display without its Wayland support; the
// program runs headless instead and behaves as any headless run: signs in, signs out on SIGTERM.
TEST_F(HeadlessEndToEnd, AWaylandDisplayWithoutQtsWaylandSupportGivesTheHeadlessProgram) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0) << m_lastOutput.constData();
    QProcessEnvironment e = env(config);
    // The compositor's socket goes into the runtime folder that env() gave, where zarq looks for
    // WAYLAND_DISPLAY.
    const QString runtime = e.value(QStringLiteral("XDG_RUNTIME_DIR"));
    QLocalServer compositor; // answers as a compositor's socket does
    // Given a full path, QLocalServer listens on a Unix socket at that path, so connecting to it
    // succeeds.
    ASSERT_TRUE(compositor.listen(runtime + QStringLiteral("/wayland-zq")));
    const QString noPlugins = m_dir.filePath(QStringLiteral("no-plugins"));
    ASSERT_TRUE(QDir().mkpath(noPlugins));
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-zq"));
    // The expected report below shows that with this empty plugin folder zarq finds Qt's Wayland
    // support missing.
    e.insert(QStringLiteral("ZARQ_TEST_QT_PLUGIN_DIR"), noPlugins);
    m_zarq.setProcessEnvironment(e);
    m_zarq.start(kZarq, QStringList());
    ASSERT_TRUE(m_zarq.waitForStarted(30000));
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; })) << m_events.join(' ').constData();
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.startsWith(
        "zarq: the Wayland display wayland-zq answers but Qt's Wayland support is missing "
        "(Debian package qt6-wayland); running headless\n"))
        << m_lastOutput.constData();
    EXPECT_EQ(count("signout"), 1);
}

TEST_F(HeadlessEndToEnd, AValueOfTheWrongTypeIsExplainedWithWhatToDo) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    // setLogin stores autologin as a dword; replacing it with a quoted string leaves that value
    // with the wrong type.
    const QString file =
        editSettings(config, "\"autologin\"=dword:00000001", "\"autologin\"=\"yes\"");

    startZarq(m_zarq, config);
    EXPECT_EQ(finish(m_zarq), 1);
    const QByteArray path = file.toUtf8();
    // The whole of standard error is compared, so no other line may appear before, between or
    // after these three.
    EXPECT_EQ(m_lastOutput,
              "zarq: Invalid data type for 'autologin'\n"
              "zarq: the value 'autologin' in " +
                  path +
                  " is not of the type the program stores there; the name demo and the key "
                  "were read but are not used, so nothing is signed in\n"
                  "zarq: fix or remove the value 'autologin' in that file, or save the login "
                  "again with \"zarq --set-login NAME --password-stdin\" (which writes every "
                  "value anew)\n");
    EXPECT_EQ(count("signin"), 0);

    // The advice holds: saving the login again makes it work.
    ASSERT_EQ(setLogin(config, "demo123"), 0) << m_lastOutput.constData();
    // m_zarq has ended and is started again; startZarq sets the environment anew.
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; }));
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0);
}

TEST_F(HeadlessEndToEnd, SetLoginRefusesANameThatWouldBreakTheRequest) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    struct Case {
        QString name;
        QByteArray why;
    };
    // Control characters, blanks including U+00A0, the characters & ? # and /, and a character
    // beyond U+FFFF. The first message shows the name lowercased, "Host" as "host".
    const Case cases[] = {
        {QStringLiteral("x\r\nHost: evil"),
         "the name \"x\\r\\nhost: evil\" cannot be used: it holds a control character (U+000D)"},
        {QStringLiteral("de mo"), "the name \"de mo\" cannot be used: it holds a blank"},
        {QStringLiteral("demo&inip=1"), "it holds \"&\""},
        {QStringLiteral("demo?"), "it holds \"?\""},
        {QStringLiteral("demo#x"), "it holds \"#\""},
        {QStringLiteral("../demo"), "it holds \"/\""},
        {QStringLiteral("\tdemo"), "it holds a control character (U+0009)"},
        {QStringLiteral("demo\u00a0"), "it holds a blank (U+00A0)"},
        {QStringLiteral("demo\U0001F600"),
         "it holds a character the request cannot carry (U+1F600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why.constData());
        QProcess p;
        p.setProcessEnvironment(env(config));
        p.start(kZarq, {QStringLiteral("--set-login"), c.name, QStringLiteral("--password-stdin")});
        p.write("demo123\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains(c.why)) << err.constData();
        EXPECT_TRUE(err.contains("which would break the sign-in request")) << err.constData();
        // No earlier run in this loop succeeds, so any settings file here would mean a refused
        // name was saved.
        EXPECT_FALSE(QFile::exists(config + QStringLiteral("/tervan/zarq.reg")));
    }
    // Letters, digits, "-", "_", "." and Chinese characters are fine.
    QProcess p;
    p.setProcessEnvironment(env(config));
    // Letters, digits, "-", "_", "." and CJK characters pass, and the save ends with 0.
    p.start(kZarq, {QStringLiteral("--set-login"), QStringLiteral("my-home_1.张三"),
                    QStringLiteral("--password-stdin")});
    p.write("demo123\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

TEST_F(HeadlessEndToEnd, ASavedNameThatWouldBreakTheRequestIsReportedNotSent) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    // The name is changed after setLogin checked it, so this tests the check made when the
    // settings are read.
    editSettings(config, "\"loginname\"=\"demo\"", "\"loginname\"=\"demo&inip=6.6.6.6\"");

    startZarq(m_zarq, config);
    EXPECT_EQ(finish(m_zarq), 1);
    EXPECT_TRUE(m_lastOutput.startsWith(
        "zarq: the saved name \"demo&inip=6.6.6.6\" cannot be used: it holds \"&\", which would "
        "break the sign-in request; nothing is sent\n"))
        << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("--set-login NAME")) << m_lastOutput.constData();
    // No "signing in" line and no signin event show that no request was sent.
    EXPECT_FALSE(m_lastOutput.contains("signing in")) << m_lastOutput.constData();
    EXPECT_EQ(count("signin"), 0);
}

TEST_F(HeadlessEndToEnd, VersionIsTheProjectVersionOfBothPrograms) {
    // The project version as the build's source states it, in the four parts an update
    // compares (missing parts are 0).
    QFile lists(buildpaths::source("CMakeLists.txt"));
    ASSERT_TRUE(lists.open(QIODevice::ReadOnly));
    // Takes the version after "project(Zarq VERSION" in the top-level CMake file.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("project\\(Zarq VERSION ([0-9.]+)"))
            .match(QString::fromUtf8(lists.readAll()));
    ASSERT_TRUE(m.hasMatch());
    QStringList parts = m.captured(1).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    const QByteArray expected = "zarq " + parts.join(QLatin1Char('.')).toLatin1() + "\n";
    // Both binaries are expected to print the same line, program name included.
    for (const QString& program : {kZarq, buildpaths::binary("src/app/zarq-desktop")}) {
        QProcess p;
        p.setProcessEnvironment(env(m_dir.filePath(QStringLiteral("a"))));
        p.start(program, {QStringLiteral("--version")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << program.toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), expected) << program.toStdString();
    }
}
