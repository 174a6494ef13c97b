#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace zarq {

// One name lookup for IPv4 addresses, run on a thread of its own because the system's
// resolver blocks; the answer comes back through the event loop of the thread that asked.
// Withdrawing a lookup (or destroying the receiver) drops its answer; the resolver call
// itself cannot be stopped and ends on its own time in the background.
class HostLookup {
public:
    enum Error { NoError = 0, HostNotFound, OtherError };
    struct Result {
        Error error = OtherError;
        QList<QByteArray> addresses; // dotted IPv4, in the resolver's order
    };

    // Starts the lookup of `host`; `done` runs on `receiver`'s thread unless the lookup was
    // withdrawn first.
    HostLookup(const QByteArray& host, QObject* receiver, std::function<void(Result)> done);
    // Withdraws the lookup when it has not answered yet.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // The resolver's answer for `host`, blocking (what the thread runs).
    static Result resolve(const QByteArray& host);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace zarq
