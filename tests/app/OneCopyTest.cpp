// One headless copy per user, and `zarq --status` asking it.
#include "HeadlessEndToEnd.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <sys/stat.h>

// A second copy with the same settings ends with status 7 and names the first copy's pid; the
// service sees only one sign-in.
TEST_F(HeadlessEndToEnd, ASecondHeadlessCopyEndsAtOnceWithoutARequest) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 1; }));
    // Whatever the later copy's environment says about runtime and cache folders (cron, ssh
    // and user units each set their own), it finds the running one.
    const QString shared = m_dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // Mode 01777 makes the folder world-writable with the sticky bit, like /tmp; the check after
    // the loop expects nothing left in it.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // The environment as env() made it, without the runtime and cache variables, and with both
    // pointing at the shared folder.
    const std::function<void(QProcessEnvironment&)> environments[] = {
        [](QProcessEnvironment&) {},
        [](QProcessEnvironment& e) {
            e.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            e.remove(QStringLiteral("XDG_CACHE_HOME"));
        },
        [&](QProcessEnvironment& e) {
            e.insert(QStringLiteral("XDG_RUNTIME_DIR"), shared);
            e.insert(QStringLiteral("XDG_CACHE_HOME"), shared);
        },
    };
    for (const auto& change : environments) {
        QProcessEnvironment e = env(config);
        change(e);
        // run() waits for the end, so the second copy must exit by itself and not stay running.
        const Ran second = run(e, {QStringLiteral("--headless")});
        EXPECT_EQ(second.status, 7);
        EXPECT_TRUE(second.err.contains(QStringLiteral("zarq: already running (pid %1, headless)")
                                            .arg(m_zarq.processId())
                                            .toUtf8()))
            << second.err.constData();
    }
    // Only the first copy's sign-in reached the service; the refused copies sent no request.
    EXPECT_EQ(count("signin"), 1);
    // Hidden entries count too, so a dot-file left by a refused copy would fail this check.
    EXPECT_TRUE(QDir(shared).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(m_zarq.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0);
    EXPECT_EQ(count("signout"), 1);
}

TEST_F(HeadlessEndToEnd, StatusAsksTheRunningCopy) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    // Before any login is saved and with no copy running, --status is expected to end with 8.
    EXPECT_EQ(run(env(config), {QStringLiteral("--status")}).status, 8); // nothing runs
    // --lan is saved as well, so the status carries lan_address.
    ASSERT_EQ(setLogin(config, "demo123", {QStringLiteral("--autologin"), QStringLiteral("--lan")}),
              0);
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 1; }));

    // The JSON: what a monitoring script reads.
    Ran json;
    // Asked again until it reports a last heartbeat, since the service may print a heartbeat line
    // before zarq has handled the answer.
    ASSERT_TRUE(waitFor([&] {
        json = run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")});
        return json.status == 0 &&
               !QJsonDocument::fromJson(json.out).object().value(u"last_heartbeat").isNull();
    })) << json.out.constData()
        << json.err.constData();
    const QJsonObject o = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(o.value(u"front").toString(), QStringLiteral("headless"));
    EXPECT_EQ(o.value(u"pid").toInteger(), m_zarq.processId());
    EXPECT_EQ(o.value(u"state").toString(), QStringLiteral("signed in"));
    EXPECT_EQ(o.value(u"name").toString(), kName);
    EXPECT_EQ(o.value(u"public_address").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(o.contains(u"lan_address"));
    EXPECT_TRUE(o.value(u"retry_at").isNull());
    const QDateTime changed =
        QDateTime::fromString(o.value(u"address_changed").toString(), Qt::ISODate);
    const QDateTime heartbeat =
        QDateTime::fromString(o.value(u"last_heartbeat").toString(), Qt::ISODate);
    EXPECT_TRUE(changed.isValid() && heartbeat.isValid()) << json.out.constData();
    // The address change comes no later than the last heartbeat, and that heartbeat is within 60 s
    // of now, in either direction.
    EXPECT_LE(changed, heartbeat);
    EXPECT_LE(qAbs(heartbeat.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(o.value(u"echo_host").toString(), QString::fromLatin1(m_host));
    EXPECT_EQ(o.value(u"api_host").toString(), QString::fromLatin1(m_host));

    // The same for a person.
    const Ran text = run(env(config), {QStringLiteral("--status")});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(
        text.out.contains(QStringLiteral("front: headless (pid %1)\nstate: signed in\nname: %2\n")
                              .arg(m_zarq.processId())
                              .arg(kName)
                              .toUtf8()))
        << text.out.constData();

    // Not signed in: retrying, with when.
    m_service.kill();
    ASSERT_TRUE(m_service.waitForFinished(10000));
    Ran retrying;
    QJsonObject r;
    ASSERT_TRUE(waitFor([&] {
        retrying = run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")});
        r = QJsonDocument::fromJson(retrying.out).object();
        return retrying.status == 9 && r.value(u"state").toString() == QStringLiteral("retrying");
    })) << retrying.out.constData();
    EXPECT_TRUE(QDateTime::fromString(r.value(u"retry_at").toString(), Qt::ISODate).isValid())
        << retrying.out.constData();
}

// Heartbeats that get no answer of the protocol's (a closed connection, a captive portal's
// page) change nothing of the session, but the status and the log say so, and say when answers
// come back.
TEST_F(HeadlessEndToEnd, StatusTellsHeartbeatsWithoutAnAnswerFromAnsweredOnes) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 1; }));
    // Two faults in turn: the service closes the connection, or it answers with text outside the
    // protocol.
    for (const char* fault : {"fault=close&target=online", "fault=malformed&target=online"}) {
        SCOPED_TRACE(fault);
        setFault(fault);
        Ran json;
        QJsonObject o;
        ASSERT_TRUE(waitFor([&] {
            json = run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")});
            o = QJsonDocument::fromJson(json.out).object();
            return !o.value(u"heartbeat_unanswered_since").isNull();
        })) << json.out.constData();
        // The last answered heartbeat stays where it was while none is answered. The service's
        // lines come in on their own time: those of heartbeats it answered before the fault are
        // read first.
        (void)waitFor([] { return false; }, 500);
        const QString last =
            QJsonDocument::fromJson(
                run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")}).out)
                .object()
                .value(u"last_heartbeat")
                .toString();
        // In the next second at 200 ms intervals about five heartbeats go out, yet neither this
        // count nor last_heartbeat may change while the fault holds.
        const qsizetype heartbeats = count("heartbeat");
        (void)waitFor([] { return false; }, 1000); // several heartbeats of 200 ms go out
        const QJsonObject later =
            QJsonDocument::fromJson(
                run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")}).out)
                .object();
        EXPECT_EQ(later.value(u"last_heartbeat").toString(), last);
        EXPECT_EQ(count("heartbeat"), heartbeats) << "the service recorded no heartbeat";
        EXPECT_EQ(later.value(u"state").toString(), QStringLiteral("signed in"));
        const Ran text = run(env(config), {QStringLiteral("--status")});
        EXPECT_TRUE(text.out.contains("heartbeats sent without an answer since: "))
            << text.out.constData();

        setFault("fault=none");
        // Recovery means both that the unanswered mark is cleared and that last_heartbeat has
        // moved past the value kept under the fault.
        ASSERT_TRUE(waitFor([&] {
            const QJsonObject back =
                QJsonDocument::fromJson(
                    run(env(config), {QStringLiteral("--status"), QStringLiteral("--json")}).out)
                    .object();
            return back.value(u"heartbeat_unanswered_since").isNull() &&
                   back.value(u"last_heartbeat").toString() != last;
        }));
    }
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    // finish() gathers zarq's whole standard error for the line counts; the two outages give each
    // message twice.
    EXPECT_EQ(finish(m_zarq), 0);
    // One line when the answers stop, one when they come back, per outage.
    EXPECT_EQ(m_lastOutput.count("zarq: the service's reply to the heartbeat is no answer"), 2)
        << m_lastOutput.constData();
    EXPECT_EQ(m_lastOutput.count("zarq: the service answers the heartbeat again"), 2)
        << m_lastOutput.constData();
}
