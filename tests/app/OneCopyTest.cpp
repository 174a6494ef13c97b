// One headless copy per user, and `zarq --status` asking it.
#include "HeadlessEndToEnd.h"

#include <QJsonDocument>
#include <QJsonObject>

TEST_F(HeadlessEndToEnd, ASecondHeadlessCopyEndsAtOnceWithoutARequest) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    ASSERT_EQ(setLogin(config, "demo123"), 0);
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 1; }));
    const Ran second = run(env(config), {QStringLiteral("--headless")});
    EXPECT_EQ(second.status, 7);
    EXPECT_TRUE(second.err.contains(QStringLiteral("zarq: already running (pid %1, headless)")
                                        .arg(m_zarq.processId())
                                        .toUtf8()))
        << second.err.constData();
    EXPECT_EQ(count("signin"), 1);
    EXPECT_EQ(m_zarq.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(m_zarq.processId()), SIGTERM);
    EXPECT_EQ(finish(m_zarq), 0);
    EXPECT_EQ(count("signout"), 1);
}

TEST_F(HeadlessEndToEnd, StatusAsksTheRunningCopy) {
    const QString config = m_dir.filePath(QStringLiteral("a"));
    EXPECT_EQ(run(env(config), {QStringLiteral("--status")}).status, 8); // nothing runs
    ASSERT_EQ(setLogin(config, "demo123", {QStringLiteral("--autologin"), QStringLiteral("--lan")}),
              0);
    startZarq(m_zarq, config);
    ASSERT_TRUE(waitFor([&] { return count("heartbeat") >= 1; }));

    // The JSON: what a monitoring script reads.
    Ran json;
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
