#include "http/HostLookup.h"

#include <QMetaObject>

#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <system_error>
#include <thread>

namespace zarq {

// What the lookup's thread and its owner share: the receiver is cleared, under the lock, when
// the owner withdraws, so the thread never posts to an object that is going away.
struct HostLookup::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::function<void(Result)> done;
};

namespace {

// Hands `result` to the receiver's thread unless the lookup was withdrawn. Called with the
// shared lock held, so the receiver cannot go away while the answer is posted; posted events of
// a receiver that is deleted later are dropped with it.
template <typename Shared, typename Result>
void post(const std::shared_ptr<Shared>& shared, Result result) {
    if (!shared->receiver)
        return;
    QMetaObject::invokeMethod(
        shared->receiver,
        [shared, result = std::move(result)] {
            std::function<void(Result)> done;
            {
                const std::lock_guard lock(shared->mutex);
                if (!shared->receiver)
                    return;
                shared->receiver = nullptr;
                done = std::move(shared->done);
            }
            done(result);
        },
        Qt::QueuedConnection);
}

} // namespace

HostLookup::HostLookup(const QByteArray& host, QObject* receiver, std::function<void(Result)> done)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = receiver;
    m_shared->done = std::move(done);
    try {
        std::thread([shared = m_shared, host] {
            Result result = resolve(host);
            const std::lock_guard lock(shared->mutex);
            post(shared, std::move(result));
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had (the system's limit): the lookup fails like one whose resolver
        // failed, through the event loop as any answer.
        const std::lock_guard lock(m_shared->mutex);
        post(m_shared, Result{});
    }
}

HostLookup::~HostLookup() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->done = nullptr;
}

HostLookup::Result HostLookup::resolve(const QByteArray& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host.constData(), nullptr, &hints, &list);
    Result result;
    if (status != 0) {
        result.error = status == EAI_NONAME || status == EAI_FAIL
#ifdef EAI_NODATA
                               || status == EAI_NODATA
#endif
                           ? HostNotFound
                           : OtherError;
        return result;
    }
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (entry->ai_family == AF_INET &&
            ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            const QByteArray dotted(text);
            if (!result.addresses.contains(dotted))
                result.addresses.append(dotted);
        }
    }
    ::freeaddrinfo(list);
    result.error = NoError;
    return result;
}

} // namespace zarq
