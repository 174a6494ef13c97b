/*
 * Tests ChangeHook, which runs a command line when the address reported by signedIn changes. Each
 * test has the hook run a small shell script from a temporary folder and polls the files the
 * script writes until isRunning turns false. HookScript records each run's arguments and
 * environment as one line. CapturedLog gives the hook an in-memory FILE for its messages.
 * hangingHook, hookPids and gone check that a command that hangs is ended together with the child
 * it started. The tests need a POSIX shell, open_memstream and /proc.
 */
#include "session/ChangeHook.h"

#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using zarq::ChangeHook;

namespace {

// A command that appends its arguments and the four variables to a file, taking `seconds` to
// end (so that a second change can come while it runs).
class HookScript {
public:
    // `seconds` is pasted into the script's sleep line as written, so it must be a duration that
    // sleep accepts, such as "0.5".
    explicit HookScript(const char* seconds = "0") {
        QFile script(m_dir.filePath(QStringLiteral("hook.sh")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The fields are joined with '|' and appended with >>, so each finished run adds exactly
        // one line. $2 is the output file that commandLine passes.
        script.write(QByteArray("#!/bin/sh\nsleep ") + seconds +
                     "\necho \"$1|$ZARQ_NAME|$ZARQ_PUBLIC_IP|$ZARQ_LAN_IP|"
                     "$ZARQ_PREVIOUS_PUBLIC_IP\" >> \"$2\"\n");
        script.close();
        // The hook starts the script by its path, so the owner's execute bit is needed or the
        // command cannot be started at all.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The program's path holds a blank, so quoting matters.
    QString commandLine() const {
        // Both arguments are quoted. The expected lines show "one arg" arriving as a single $1,
        // and the script path lies under a folder whose name holds a blank.
        return QStringLiteral("\"%1\" \"one arg\" \"%2\"")
            .arg(m_dir.filePath(QStringLiteral("hook.sh")), output());
    }
    QString output() const { return m_dir.filePath(QStringLiteral("out")); }
    // Returns an empty list while no run has created the file yet, so a wait can poll it from the
    // start.
    QList<QByteArray> lines() const {
        QFile f(output());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> l = f.readAll().split('\n');
        // The trailing newline splits off an empty element. Dropping empties makes size() equal
        // the number of finished runs.
        l.removeAll(QByteArray());
        return l;
    }

private:
    // QTemporaryDir replaces the XXXXXX with random characters. The blank in the fixed part is
    // what exercises the quoting.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/hook dir-XXXXXX")};
};

// What the hook writes to its log, as text.
class CapturedLog {
public:
    // m_text and m_size are declared before m_file, so their default values are set before
    // open_memstream receives their addresses and are not reset after it.
    CapturedLog() : m_file(::open_memstream(&m_text, &m_size)) {}
    // fclose must come first. It hands the final buffer to m_text, which is then freed. free is a
    // no-op when the stream never allocated.
    ~CapturedLog() {
        if (m_file)
            std::fclose(m_file);
        std::free(m_text);
    }
    FILE* file() const { return m_file; }
    // fflush makes the stream store its current buffer and length in m_text and m_size. Without
    // it, bytes written so far may not be visible.
    QByteArray text() const {
        std::fflush(m_file);
        return QByteArray(m_text, qsizetype(m_size));
    }

private:
    char* m_text = nullptr;
    size_t m_size = 0;
    FILE* m_file;
};

// Whether process `pid` is gone (a zombie that nobody reaped counts as gone).
bool gone(const QByteArray& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    // With no stat file the process has already been reaped, which counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the parenthesised command name, which may itself contain ')'. So
    // the search starts from the last ')' and skips it plus one blank. For "42 (sh) Z 1" this
    // yields "Z".
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// A hook that starts a child of its own, writes both process ids to `pids` and then hangs.
QString hangingHook(const QTemporaryDir& dir) {
    QFile script(dir.filePath(QStringLiteral("hang.sh")));
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // $$ is the script's own id and $! the backgrounded sleep's. Writing to .tmp and renaming
    // means hookPids never reads half a line. wait keeps the script alive as long as the sleep.
    script.write("#!/bin/sh\nsleep 600 &\necho \"$$ $!\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n"
                 "wait\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QStringLiteral("\"%1\" \"%2\"")
        .arg(script.fileName(), dir.filePath(QStringLiteral("pids")));
}

QList<QByteArray> hookPids(const QTemporaryDir& dir) {
    QFile f(dir.filePath(QStringLiteral("pids")));
    // Yields both ids once the rename has happened, and an empty list before that.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split(' ') : QList<QByteArray>();
}

} // namespace

TEST(ChangeHook, RunsOnTheFirstSignInAndOnEachChangeWithTheAddresses) {
    HookScript script;
    ChangeHook hook(script.commandLine());
    hook.signedIn("a.dyn.example", "192.0.2.1", "10.0.0.5");
    // Waiting for !isRunning as well makes sure the next call does not arrive while this run is
    // still active.
    ASSERT_TRUE(waitFor([&] { return script.lines().size() == 1 && !hook.isRunning(); }));
    hook.signedIn("a.dyn.example", "192.0.2.1", "10.0.0.5"); // nothing changed
    hook.signedIn("a.dyn.example", "192.0.2.1", "10.0.0.6"); // the LAN address moved
    ASSERT_TRUE(waitFor([&] { return script.lines().size() == 2 && !hook.isRunning(); }));
    hook.signedIn("a.dyn.example", "198.51.100.7", "10.0.0.6");
    ASSERT_TRUE(waitFor([&] { return script.lines().size() == 3 && !hook.isRunning(); }));
    EXPECT_EQ(script.lines(),
              (QList<QByteArray>{"one arg|a.dyn.example|192.0.2.1|10.0.0.5|",
                                 "one arg|a.dyn.example|192.0.2.1|10.0.0.6|192.0.2.1",
                                 "one arg|a.dyn.example|198.51.100.7|10.0.0.6|192.0.2.1"}));
}

TEST(ChangeHook, OneRunsAtATimeAndOnlyTheLatestChangeWaits) {
    // Each run sleeps half a second, so the next two calls arrive while the first is still
    // running.
    HookScript script("0.5");
    const CapturedLog log;
    ChangeHook hook(script.commandLine(), log.file());
    hook.signedIn("a", "192.0.2.1", "");
    hook.signedIn("a", "192.0.2.2", ""); // while the first runs: waits ...
    hook.signedIn("a", "192.0.2.3", ""); // ... and is replaced by this one
    // The first run is still sleeping, so it has written nothing yet.
    EXPECT_TRUE(hook.isRunning());
    EXPECT_TRUE(script.lines().isEmpty());
    ASSERT_TRUE(waitFor([&] { return script.lines().size() == 2 && !hook.isRunning(); }, 20000));
    EXPECT_EQ(script.lines(),
              (QList<QByteArray>{"one arg|a|192.0.2.1||", "one arg|a|192.0.2.3||192.0.2.2"}));
    // The message names the change that was replaced, not the one that ran later. The empty LAN
    // address shows as "(LAN )".
    EXPECT_EQ(log.text(), "zarq: the address change to 192.0.2.2 (LAN ) is skipped: the on-change "
                          "command still runs and a later change replaces it\n");
}

TEST(ChangeHook, AHookThatHangsIsEndedWithWhatItStarted) {
    struct Case {
        const char* name;
        bool timeOut; // else the program ends while it runs
        const char* said;
    };
    const Case cases[] = {
        {"the time-out", true,
         "zarq: the on-change command ran longer than 0.3 s; it and what it started are ended\n"},
        {"the program's end", false, "zarq: the on-change command is still running; it is ended\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir dir;
        const CapturedLog log;
        QList<QByteArray> pids;
        {
            // The hook lives in the inner block, so its destruction at the block's end plays the
            // program ending while the command runs.
            ChangeHook hook(hangingHook(dir), log.file());
            // 300 ms lets the time-out fire in the first case. 60000 ms outlasts the test, so in
            // the second case only the destructor can end the command.
            hook.setTimeout(c.timeOut ? 300 : 60000);
            hook.signedIn("a", "192.0.2.1", "");
            // The ids must be known before anything is ended, or the check below would have
            // nothing to look for.
            ASSERT_TRUE(waitFor([&] { return hookPids(dir).size() == 2; }));
            pids = hookPids(dir);
            if (c.timeOut) {
                ASSERT_TRUE(waitFor([&] { return !hook.isRunning(); }, 20000));
                // A later change runs the command again: the hook is free.
                hook.signedIn("a", "192.0.2.2", "");
                EXPECT_TRUE(hook.isRunning());
                ASSERT_TRUE(waitFor([&] { return !hook.isRunning(); }, 20000));
            }
        }
        // Only the start is compared, because more text may follow, such as the report for the
        // second run in the time-out case.
        EXPECT_TRUE(log.text().startsWith(c.said)) << log.text().constData();
        // The command and the child it started are both gone.
        for (const QByteArray& pid : pids)
            EXPECT_TRUE(waitFor([&] { return gone(pid); }, 20000)) << pid.constData();
    }
}

TEST(ChangeHook, ACommandThatCannotBeStartedIsReportedAndTheNextChangeTriesAgain) {
    char* text = nullptr;
    size_t size = 0;
    // The stream is closed only after the hook is destroyed, so every message, including any
    // written at destruction, is in text before it is read.
    FILE* log = ::open_memstream(&text, &size);
    {
        // The program path does not exist, so every start attempt fails.
        ChangeHook hook(QStringLiteral("/nonexistent/hook 'x'"), log);
        hook.signedIn("a", "192.0.2.1", "");
        // A failed start leaves the hook idle, so the next change is attempted rather than held
        // back.
        EXPECT_FALSE(hook.isRunning());
        hook.signedIn("a", "192.0.2.2", "");
    }
    std::fclose(log);
    const QByteArray said(text, qsizetype(size));
    std::free(text);
    // Two matching messages show that both changes made their own attempt. The text after the path
    // is left unchecked.
    EXPECT_EQ(said.count("zarq: the on-change command cannot be started: /nonexistent/hook: "), 2)
        << said.constData();
}
