/*
 * Converts a StatusReport to and from one compact JSON object, and renders it as lines for a
 * person. toJson writes each field under a snake_case key, with times as ISO text or null when
 * invalid. fromJson reads the same keys back: missing or mistyped values become empty text, zero
 * or invalid times. It refuses any object that lacks a front, a positive pid or a state.
 */
#include "session/StatusReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace zarq {

namespace {

// Converting to a fixed offset makes the ISO text end in that offset (such as "+02:00"), so a
// reader in another zone parses the same instant; an invalid time becomes JSON null.
QJsonValue time(const QDateTime& t) {
    return t.isValid() ? QJsonValue(t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate))
                       : QJsonValue();
}

// Null, a missing key, a number or unparsable text all give an invalid time.
QDateTime time(const QJsonValue& v) {
    return v.isString() ? QDateTime::fromString(v.toString(), Qt::ISODate) : QDateTime();
}

// Shown in local time to the second, without the offset.
QString shown(const QDateTime& t) {
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QStringLiteral("never");
}

} // namespace

QByteArray StatusReport::toJson() const {
    const QJsonObject o{
        {QStringLiteral("front"), front},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("state"), state},
        {QStringLiteral("retry_at"), time(retryAt)},
        {QStringLiteral("name"), name},
        {QStringLiteral("public_address"), publicAddress},
        {QStringLiteral("lan_address"), lanAddress},
        {QStringLiteral("address_changed"), time(addressChanged)},
        {QStringLiteral("last_heartbeat"), time(lastHeartbeat)},
        {QStringLiteral("heartbeat_unanswered_since"), time(heartbeatUnansweredSince)},
        {QStringLiteral("echo_host"), echoHost},
        {QStringLiteral("api_host"), apiHost}};
    // Compact output holds no line break, so the object fits on the one answer line of the socket
    // protocol.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<StatusReport> StatusReport::fromJson(const QByteArray& json) {
    // Malformed JSON or a top-level array gives a document that is not an object.
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    StatusReport r;
    r.front = o.value(QStringLiteral("front")).toString();
    // A missing or non-number "pid" reads as 0, which the check below refuses.
    r.pid = o.value(QStringLiteral("pid")).toInteger();
    r.state = o.value(QStringLiteral("state")).toString();
    r.retryAt = time(o.value(QStringLiteral("retry_at")));
    r.name = o.value(QStringLiteral("name")).toString();
    r.publicAddress = o.value(QStringLiteral("public_address")).toString();
    r.lanAddress = o.value(QStringLiteral("lan_address")).toString();
    r.addressChanged = time(o.value(QStringLiteral("address_changed")));
    r.lastHeartbeat = time(o.value(QStringLiteral("last_heartbeat")));
    r.heartbeatUnansweredSince = time(o.value(QStringLiteral("heartbeat_unanswered_since")));
    r.echoHost = o.value(QStringLiteral("echo_host")).toString();
    r.apiHost = o.value(QStringLiteral("api_host")).toString();
    // Only these three are required; for example "{}", the answer of a copy without a status
    // provider, gives nullopt.
    if (r.front.isEmpty() || r.pid <= 0 || r.state.isEmpty())
        return std::nullopt;
    return r;
}

QString StatusReport::toText() const {
    const auto orNone = [](const QString& s) { return s.isEmpty() ? QStringLiteral("(none)") : s; };
    QString stateText = state;
    if (retryAt.isValid())
        stateText += QStringLiteral(" at %1").arg(shown(retryAt));
    QStringList lines{QStringLiteral("front: %1 (pid %2)").arg(front).arg(pid),
                      QStringLiteral("state: %1").arg(stateText),
                      QStringLiteral("name: %1").arg(orNone(name)),
                      QStringLiteral("public address: %1").arg(orNone(publicAddress)),
                      QStringLiteral("LAN address: %1").arg(orNone(lanAddress)),
                      QStringLiteral("address last changed: %1").arg(shown(addressChanged)),
                      QStringLiteral("last heartbeat answered: %1").arg(shown(lastHeartbeat))};
    // This line appears only while heartbeats go unanswered, so the text has 9 or 10 lines.
    if (heartbeatUnansweredSince.isValid())
        lines << QStringLiteral("heartbeats sent without an answer since: %1")
                     .arg(shown(heartbeatUnansweredSince));
    // The hosts are printed as they are, even when empty, without "(none)".
    lines << QStringLiteral("echo host: %1").arg(echoHost)
          << QStringLiteral("API host: %1").arg(apiHost);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace zarq
