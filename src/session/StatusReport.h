#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zarq {

// What `zarq --status` shows of the running copy: which front, its state, the name, the
// addresses and the hosts. The running copy sends it as one JSON object over its
// single-instance socket; the command prints it as lines or passes the JSON on.
struct StatusReport {
    QString front; // "desktop" or "headless"
    qint64 pid = 0;
    // "signed in", "signing in", "retrying", "signed out"; "starting" for a copy that runs but
    // cannot report yet
    QString state;
    QDateTime retryAt; // with "retrying": when the next sign-in is tried
    QString name;      // the full name, empty before a sign-in
    QString publicAddress;
    QString lanAddress;
    QDateTime addressChanged; // when the addresses the service holds last changed
    QDateTime lastHeartbeat;  // when a heartbeat was last answered
    // Since when the heartbeats have gone without an answer of the protocol's; invalid while
    // they are answered.
    QDateTime heartbeatUnansweredSince;
    QString echoHost;
    QString apiHost;

    bool signedIn() const { return state == QLatin1String("signed in"); }
    QByteArray toJson() const;
    static std::optional<StatusReport> fromJson(const QByteArray& json);
    // One "label: value" line each, for a person.
    QString toText() const;
};

} // namespace zarq
