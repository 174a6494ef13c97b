// What `zarq --status` hands a monitoring script or a person: every field under its own name.
#include "session/StatusReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using zarq::StatusReport;

namespace {

// A signed-in copy whose addresses changed an hour before its last answered heartbeat.
StatusReport signedIn() {
    StatusReport r;
    r.front = QStringLiteral("headless");
    r.pid = 4242;
    r.state = QStringLiteral("signed in");
    r.name = QStringLiteral("demo.dyn.example.org");
    r.publicAddress = QStringLiteral("203.0.113.7");
    r.lanAddress = QStringLiteral("192.168.1.20");
    r.addressChanged = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::UTC);
    r.lastHeartbeat = QDateTime(QDate(2026, 3, 1), QTime(11, 0, 30), Qt::UTC);
    r.echoHost = QStringLiteral("ip.example.org");
    r.apiHost = QStringLiteral("api.example.org:8080");
    return r;
}

QDateTime timeOf(const QJsonObject& o, const char* field) {
    return QDateTime::fromString(o.value(QLatin1String(field)).toString(), Qt::ISODate);
}

} // namespace

TEST(StatusReport, EachTimeIsReportedUnderItsOwnName) {
    // A script watching a healthy client reads when the heartbeat was last answered, not when
    // the address last changed.
    const StatusReport r = signedIn();
    const QJsonObject o = QJsonDocument::fromJson(r.toJson()).object();
    EXPECT_EQ(timeOf(o, "last_heartbeat"), r.lastHeartbeat) << r.toJson().constData();
    EXPECT_EQ(timeOf(o, "address_changed"), r.addressChanged) << r.toJson().constData();
    EXPECT_TRUE(o.value(u"retry_at").isNull());

    const std::optional<StatusReport> back = StatusReport::fromJson(r.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->lastHeartbeat, r.lastHeartbeat);
    EXPECT_EQ(back->addressChanged, r.addressChanged);
    EXPECT_FALSE(back->retryAt.isValid());

    const QString text = r.toText();
    const auto local = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    EXPECT_TRUE(text.contains(QStringLiteral("last heartbeat answered: ") + local(r.lastHeartbeat)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("address last changed: ") + local(r.addressChanged)))
        << text.toStdString();
}
