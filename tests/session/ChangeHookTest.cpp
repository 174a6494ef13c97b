#include "session/ChangeHook.h"

#include "support/WaitFor.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using zarq::ChangeHook;

namespace {

// A command that appends its arguments and the four variables to a file, taking `seconds` to
// end (so that a second change can come while it runs).
class HookScript {
public:
    explicit HookScript(const char* seconds = "0") {
        QFile script(m_dir.filePath(QStringLiteral("hook.sh")));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\nsleep ") + seconds +
                     "\necho \"$1|$ZARQ_NAME|$ZARQ_PUBLIC_IP|$ZARQ_LAN_IP|"
                     "$ZARQ_PREVIOUS_PUBLIC_IP\" >> \"$2\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The program's path holds a blank, so quoting matters.
    QString commandLine() const {
        return QStringLiteral("\"%1\" \"one arg\" \"%2\"")
            .arg(m_dir.filePath(QStringLiteral("hook.sh")), output());
    }
    QString output() const { return m_dir.filePath(QStringLiteral("out")); }
    QList<QByteArray> lines() const {
        QFile f(output());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> l = f.readAll().split('\n');
        l.removeAll(QByteArray());
        return l;
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/hook dir-XXXXXX")};
};

} // namespace

TEST(ChangeHook, RunsOnTheFirstSignInAndOnEachChangeWithTheAddresses) {
    HookScript script;
    ChangeHook hook(script.commandLine());
    hook.signedIn("a.dyn.example", "192.0.2.1", "10.0.0.5");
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
    HookScript script("0.5");
    ChangeHook hook(script.commandLine());
    hook.signedIn("a", "192.0.2.1", "");
    hook.signedIn("a", "192.0.2.2", ""); // while the first runs: waits ...
    hook.signedIn("a", "192.0.2.3", ""); // ... and is replaced by this one
    EXPECT_TRUE(hook.isRunning());
    EXPECT_TRUE(script.lines().isEmpty());
    ASSERT_TRUE(waitFor([&] { return script.lines().size() == 2 && !hook.isRunning(); }, 20000));
    EXPECT_EQ(script.lines(),
              (QList<QByteArray>{"one arg|a|192.0.2.1||", "one arg|a|192.0.2.3||192.0.2.2"}));
}

TEST(ChangeHook, ACommandThatCannotBeStartedIsReportedAndTheNextChangeTriesAgain) {
    char* text = nullptr;
    size_t size = 0;
    FILE* log = ::open_memstream(&text, &size);
    {
        ChangeHook hook(QStringLiteral("/nonexistent/hook 'x'"), log);
        hook.signedIn("a", "192.0.2.1", "");
        EXPECT_FALSE(hook.isRunning());
        hook.signedIn("a", "192.0.2.2", "");
    }
    std::fclose(log);
    const QByteArray said(text, qsizetype(size));
    std::free(text);
    EXPECT_EQ(said.count("zarq: the on-change command cannot be started: /nonexistent/hook: "), 2)
        << said.constData();
}
