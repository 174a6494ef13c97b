// The service's addresses saved with --set-service, --show-config, the retry line that names the
// cause, and how a stop ends.
#include "HeadlessEndToEnd.h"
#include "support/TestFiles.h"

namespace {

// The environment of a start that gets no host from the environment.
QProcessEnvironment withoutHosts(QProcessEnvironment e) {
    // Without these two variables the hosts come from the saved settings or the built-in values;
    // with one set, --show-config reports that host as "(environment)", so removing them is what
    // makes the "(saved)" lines below possible.
    e.remove(QStringLiteral("ZARQ_ECHO_HOST"));
    e.remove(QStringLiteral("ZARQ_API_HOST"));
    return e;
}

} // namespace

// The steps share one settings folder and build on each other: save, show, override, start, then
// reset. Each step checks the file the steps before it left behind.
TEST_F(HeadlessEndToEnd, SavedServiceValuesAreUsedAndShownWithTheirSource) {
    // The settings file ends up under this folder as tervan/zarq.reg, as the "settings file:" line
    // checks.
    const QString config = m_dir.filePath(QStringLiteral("a"));
    const QProcessEnvironment plain = withoutHosts(env(config));
    // m_host is a byte string, compared as bytes in the --show-config checks. It is made a QString
    // here only to build the command-line arguments.
    const QString host = QString::fromLatin1(m_host);
    // A host pasted as a URL is taken as its host and port.
    const Ran saved =
        run(plain, {QStringLiteral("--set-service"), QStringLiteral("--echo-host"),
                    QStringLiteral("http://%1/").arg(host), QStringLiteral("--api-host"), host});
    // The error output is printed on failure, so a refused save shows why.
    ASSERT_EQ(saved.status, 0) << saved.err.constData();
    // A login is saved too, so the end of the test can show that --reset leaves it in place.
    ASSERT_EQ(setLogin(config, "demo123"), 0) << m_lastOutput.constData();

    // Each value line ends with its source in parentheses: saved, built in, environment or command
    // line.
    const Ran shown = run(plain, {QStringLiteral("--show-config")});
    ASSERT_EQ(shown.status, 0) << shown.err.constData();
    EXPECT_TRUE(shown.out.contains("echo host: " + m_host + " (saved)\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("API host: " + m_host + " (saved)\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("zone: dyn.tervan.com (built in)\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("login name: demo\n")) << shown.out.constData();
    EXPECT_TRUE(shown.out.contains(
        ("settings file: " + config + QStringLiteral("/tervan/zarq.reg\n")).toUtf8()));
    // The key is never shown: no run of 32 hexadecimal digits.
    EXPECT_FALSE(
        QString::fromUtf8(shown.out).contains(QRegularExpression(QStringLiteral("[0-9a-f]{32}"))))
        << shown.out.constData();

    // The environment over the saved value, the command line over both.
    QProcessEnvironment overridden = plain;
    // With the saved host still m_host, this environment value takes its place and the source
    // reads "(environment)".
    overridden.insert(QStringLiteral("ZARQ_API_HOST"), QStringLiteral("127.0.0.1:9"));
    EXPECT_TRUE(run(overridden, {QStringLiteral("--show-config")})
                    .out.contains("API host: 127.0.0.1:9 (environment)\n"));
    EXPECT_TRUE(run(overridden, {QStringLiteral("--show-config"), QStringLiteral("--api-host"),
                                 QStringLiteral("127.0.0.1:8")})
                    .out.contains("API host: 127.0.0.1:8 (command line)\n"));
    // An option a start refuses is refused here as well, not quietly left out.
    const Ran zone = run(plain, {QStringLiteral("--show-config"), QStringLiteral("--zone"),
                                 QStringLiteral("foo.example")});
    // Exit status 2 is the refusal status that the other refused commands in this file also
    // return.
    EXPECT_EQ(zone.status, 2);
    EXPECT_TRUE(zone.err.contains("--zone, --lan, --autologin and --password-stdin go with "
                                  "--set-login"))
        << zone.err.constData();

    // A start with nothing in the environment signs in through the saved hosts.
    m_zarq.setProcessEnvironment(plain);
    // This start gets no host from the environment, so a sign-in can only have used the saved
    // hosts.
    m_zarq.start(kZarq, {QStringLiteral("--headless")});
    ASSERT_TRUE(waitFor([&] { return count("signin") == 1; }))
        << m_zarq.readAllStandardError().constData();
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    // A SIGTERM after a successful sign-in ends with 0; m_lastOutput holds the process output for
    // the failure message.
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();

    // --reset removes every saved service value, the on-change command too, and a value spelt
    // otherwise by hand: afterwards the built-in ones apply, and only the login stays.
    const Ran more =
        run(plain, {QStringLiteral("--set-service"), QStringLiteral("--zone"),
                    QStringLiteral("dyn.example.org"), QStringLiteral("--site"),
                    QStringLiteral("https://www.example.org"), QStringLiteral("--update-url"),
                    QStringLiteral("http://u.example.org/update1.txt"),
                    QStringLiteral("--on-change"), QStringLiteral("true")});
    ASSERT_EQ(more.status, 0) << more.err.constData();
    // This rewrites the key spelling in the file after the save above, so --reset must also remove
    // a key whose case differs from the one it writes.
    editSettings(config, "\"ApiHost\"", "\"apihost\"");
    const Ran reset = run(plain, {QStringLiteral("--set-service"), QStringLiteral("--reset")});
    ASSERT_EQ(reset.status, 0) << reset.err.constData();
    const Ran after = run(plain, {QStringLiteral("--show-config")});
    // zarq.tervan.com is the built-in API host that applies once the saved one is gone.
    EXPECT_TRUE(after.out.contains("API host: zarq.tervan.com (built in)\n"))
        << after.out.constData();
    // The last line starting with each label is the one checked. If no line matches, shown stays
    // empty and endsWith fails, so a missing line also fails the test.
    for (const char* label : {"echo host: ", "API host: ", "zone: ", "site: ", "update URL: "}) {
        QByteArray shown;
        for (const QByteArray& line : after.out.split('\n')) {
            if (line.startsWith(label))
                shown = line;
        }
        EXPECT_TRUE(shown.endsWith(" (built in)")) << label << "\n" << after.out.constData();
    }
    EXPECT_TRUE(after.out.contains("on-change command: (none)\n")) << after.out.constData();
    EXPECT_TRUE(after.out.contains("login name: demo\n")) << after.out.constData();
}

// Every case runs against a folder that has never been saved to, so if the settings file exists
// afterwards, something was partly saved.
TEST_F(HeadlessEndToEnd, ServiceValuesThatCannotBeUsedAreRefusedAndNothingIsSaved) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    const QProcessEnvironment plain = withoutHosts(env(config));
    struct Case {
        QStringList arguments;
        const char* said;
    };
    // This is shorthand for the option that starts every case but the one showing that service
    // options need it.
    const QString s = QStringLiteral("--set-service");
    const Case cases[] = {
        {{s}, "needs at least one of"},
        {{s, QStringLiteral("--api-host"), QStringLiteral("https://api.example.net")}, "over http"},
        {{s, QStringLiteral("--api-host"), QStringLiteral("http://api.example.net/x")}, "no path"},
        {{s, QStringLiteral("--echo-host"), QStringLiteral("ip.example.net"),
          QStringLiteral("--api-host"), QStringLiteral("a b")},
         "--api-host: \"a b\" is not a host name"},
        {{s, QStringLiteral("--zone"), QStringLiteral("..")}, "is not a zone"},
        {{s, QStringLiteral("--site"), QStringLiteral("www.example.net")}, "is not an http"},
        {{s, QStringLiteral("--reset"), QStringLiteral("--api-host"), QStringLiteral("h")},
         "takes no value"},
        {{QStringLiteral("--site"), QStringLiteral("http://www.example.net")},
         "go with --set-service"},
        {{s, QStringLiteral("--set-login"), QStringLiteral("demo"), QStringLiteral("--api-host"),
          QStringLiteral("h")},
         "separate commands"},
    };
    // The echo-host case shows all or nothing: its valid --echo-host is not saved either, because
    // --api-host "a b" is refused.
    for (const Case& c : cases) {
        const Ran r = run(plain, c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.said)) << r.err.constData();
        // This check runs after every case, so a case that wrote the file before refusing would
        // fail here.
        EXPECT_FALSE(QFile::exists(config + QStringLiteral("/tervan/zarq.reg")))
            << c.arguments.join(' ').toStdString();
    }
}

// A value that --set-service would refuse is put into the file by hand. The start must then refuse
// it rather than use it.
TEST_F(HeadlessEndToEnd, ASavedValueEditedIntoSomethingUnusableStopsTheStartAndSaysWhat) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    const QProcessEnvironment plain = withoutHosts(env(config));
    ASSERT_EQ(run(plain, {QStringLiteral("--set-service"), QStringLiteral("--api-host"),
                          QString::fromLatin1(m_host)})
                  .status,
              0);
    // The replaced text matches the saved pair exactly, so the file must hold ApiHost in the form
    // --set-service wrote it.
    editSettings(config, "\"ApiHost\"=\"" + m_host + "\"", "\"ApiHost\"=\"a b\"");
    const Ran r = run(plain, {QStringLiteral("--headless")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("zarq: the saved value ApiHost: \"a b\" is not a host name"))
        << r.err.constData();
    // The refusal happens before any sign-in reaches the service.
    EXPECT_EQ(count("signin"), 0);
    // --show-config still answers, so the user can see what to fix, and shows the value as a
    // start takes it: refused, with the start's status.
    const Ran shown = run(plain, {QStringLiteral("--show-config")});
    // --show-config still prints every line but exits with the same 2 that a start would end with.
    EXPECT_EQ(shown.status, 2);
    EXPECT_TRUE(shown.out.contains(
        "API host: refused (the saved value ApiHost: \"a b\" is not a host name ("))
        << shown.out.constData();
    EXPECT_TRUE(shown.err.contains("a start refuses these values and ends with 2"))
        << shown.err.constData();
}

// A stop while never signed in sends nothing and ends with 0; after a real sign-in a sign-out
// that fails still ends with 5.
TEST_F(HeadlessEndToEnd, AStopSignsOutOnlyWhatWasSignedIn) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    // This fault makes the service refuse the sign-in as unavailable, which leads to the retry
    // line awaited below.
    setFault("fault=auth2");
    startZarq(m_zarq, config);
    QByteArray seen;
    // Standard error is read as it arrives and kept, because the retry line appears only once and
    // later reads would not see it.
    ASSERT_TRUE(waitFor([&] {
        seen += m_zarq.readAllStandardError();
        return seen.contains("trying again");
    })) << seen.constData();
    EXPECT_TRUE(seen.contains("zarq: network error (" + m_host + ": the service is unavailable"))
        << seen.constData();
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    // With no session there is nothing to sign out, so the SIGTERM ends with 0 and no signout
    // request is counted.
    EXPECT_EQ(finish(m_zarq), 0) << m_lastOutput.constData();
    EXPECT_TRUE(m_lastOutput.contains("nothing to sign out")) << m_lastOutput.constData();
    EXPECT_EQ(count("signout"), 0);

    setFault("fault=none");
    // A second process on the same settings signs in for real this time.
    startZarq(m_other, config);
    QByteArray other;
    ASSERT_TRUE(waitFor([&] {
        other += m_other.readAllStandardError();
        return other.contains("zarq: signed in");
    })) << other.constData();
    // Killing the service after the sign-in makes the sign-out sent on SIGTERM fail, giving exit
    // status 5.
    m_service.kill();
    ASSERT_TRUE(m_service.waitForFinished(10000));
    ::kill(static_cast<pid_t>(m_other.processId()), SIGTERM);
    EXPECT_EQ(finish(m_other), 5) << m_lastOutput.constData();
    // The output read while waiting goes in front of what finish collected, so the failure message
    // shows the whole run.
    m_lastOutput.prepend(other);
    EXPECT_TRUE(m_lastOutput.contains("sign-out failed")) << m_lastOutput.constData();
}

TEST_F(HeadlessEndToEnd, TheSavedOnChangeCommandRunsAfterTheFirstSignIn) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    const QString script = m_dir.filePath(QStringLiteral("hook.sh"));
    const QString out = m_dir.filePath(QStringLiteral("hook.out"));
    testfiles::writeRecordingHook(script);
    // The output path is quoted inside the command line, which is saved and shown as one string.
    const QString line = QStringLiteral("%1 \"%2\"").arg(script, out);
    ASSERT_EQ(
        run(env(config), {QStringLiteral("--set-service"), QStringLiteral("--on-change"), line})
            .status,
        0);
    EXPECT_TRUE(run(env(config), {QStringLiteral("--show-config")})
                    .out.contains(("on-change command: " + line + QLatin1Char('\n')).toUtf8()));
    startZarq(m_zarq, config);
    // The hook may still be writing, so the test first waits for the file to exist. It then waits
    // for a trailing newline before comparing the contents.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(out); }))
        << m_zarq.readAllStandardError().constData();
    QByteArray written;
    ASSERT_TRUE(waitFor([&] {
        QFile f(out);
        written = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return written.endsWith('\n');
    }));
    // The first part is the login name under the built-in zone dyn.tervan.com.
    EXPECT_EQ(written, QByteArray("demo.dyn.tervan.com|127.0.0.1|\n"));
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0);

    // An empty value clears the saved command, and --show-config then shows "(none)".
    ASSERT_EQ(run(env(config),
                  {QStringLiteral("--set-service"), QStringLiteral("--on-change"), QString()})
                  .status,
              0);
    EXPECT_TRUE(run(env(config), {QStringLiteral("--show-config")})
                    .out.contains("on-change command: (none)\n"));
}

// The window's language: saved with --set-service, shown by --show-config over the desktop's,
// removed with "auto" (and by --reset), and a language that is none of the three is refused
// without saving anything.
TEST_F(HeadlessEndToEnd, TheSavedLanguageIsShownOverTheDesktopsAndAnUnknownOneIsRefused) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    QProcessEnvironment english = env(config);
    // These variables would decide the language ahead of LANG, so they are removed to make LANG
    // alone decide.
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        english.remove(QLatin1String(v));
    english.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    QProcessEnvironment plainC = english;
    // With LANG=C the desktop gives no language, and the window falls back to zh.
    plainC.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    const QString s = QStringLiteral("--set-service");
    const QString l = QStringLiteral("--language");
    const QStringList show{QStringLiteral("--show-config")};
    // The first "language: " line is returned. Without one, a marker text is returned, so the
    // mismatch is visible in the failure message.
    const auto languageLine = [&](const QProcessEnvironment& e) {
        for (const QByteArray& line : run(e, show).out.split('\n')) {
            if (line.startsWith("language: "))
                return line;
        }
        return QByteArray("(no language line)");
    };
    struct Step {
        QStringList arguments; // empty: no command, only the look
        int status;
        const char* said;
        const char* underEnglish;
        const char* underC;
    };
    // The steps share one settings file, so each expected line depends on the steps before it. For
    // example, the refused "xx" leaves the zh saved just before.
    const Step steps[] = {
        {{},
         0,
         "",
         "language: en (the desktop's: en_US)",
         "language: zh (the desktop's: none or C)"},
        {{s, l, QStringLiteral("zh")},
         0,
         "language zh",
         "language: zh (saved)",
         "language: zh (saved)"},
        {{s, l, QStringLiteral("xx")},
         2,
         "--language: \"xx\" is not zh, en or auto",
         "language: zh (saved)",
         "language: zh (saved)"},
        {{s, l, QStringLiteral("en"), QStringLiteral("--api-host"), QStringLiteral("a b")},
         2,
         "nothing was saved",
         "language: zh (saved)",
         "language: zh (saved)"},
        {{l, QStringLiteral("en")},
         2,
         "go with --set-service",
         "language: zh (saved)",
         "language: zh (saved)"},
        {{s, l, QStringLiteral("EN")},
         0,
         "language en",
         "language: en (saved)",
         "language: en (saved)"},
        {{s, l, QStringLiteral("auto")},
         0,
         "the desktop's language",
         "language: en (the desktop's: en_US)",
         "language: zh (the desktop's: none or C)"},
        {{s, l, QStringLiteral("zh")},
         0,
         "language zh",
         "language: zh (saved)",
         "language: zh (saved)"},
        {{s, QStringLiteral("--reset")},
         0,
         "removed",
         "language: en (the desktop's: en_US)",
         "language: zh (the desktop's: none or C)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.arguments.join(' ').toStdString());
        // A step with no arguments only looks. Its status and said fields go unchecked.
        if (!step.arguments.isEmpty()) {
            const Ran r = run(english, step.arguments);
            EXPECT_EQ(r.status, step.status) << r.err.constData();
            EXPECT_TRUE(r.err.contains(step.said)) << r.err.constData();
        }
        // Both locales are checked after each step. A saved language replaces the desktop's in
        // both, and auto or --reset brings back en and zh.
        EXPECT_EQ(languageLine(english), QByteArray(step.underEnglish));
        EXPECT_EQ(languageLine(plainC), QByteArray(step.underC));
    }
}
