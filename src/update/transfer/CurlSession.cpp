#include "update/transfer/CurlSession.h"

#include "update/transfer/CurlLibrary.h"
#include "update/transfer/CurlRequest.h"

#include <QEventLoop>
#include <QSocketNotifier>

namespace zarq {

CurlSession::CurlSession(Options options) : m_options(std::move(options)) {
    if (!m_options.helperProgram.isEmpty())
        return; // the helpers load the library, each in its own process
    // In the body: m_error is made after m_curl, so it could not take the reason earlier.
    m_curl = CurlLibrary::acquire(&m_error);
    if (!m_curl)
        return;
    m_multi = m_curl->multiInit();
    if (!m_multi) {
        m_error = QStringLiteral("libcurl cannot make a transfer handle");
        return;
    }
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlSession::socketCallback);
    m_curl->multiSetopt(m_multi, CURLMOPT_SOCKETDATA, this);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlSession::timerCallback);
    m_curl->multiSetopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlSession::~CurlSession() {
    for (CurlRequest* request : m_requests)
        request->detach();
    if (m_multi)
        m_curl->multiCleanup(m_multi);
    for (auto& [socket, watch] : m_watches) {
        delete watch.read;
        delete watch.write;
    }
}

void CurlSession::add(CurlRequest* request) {
    m_requests.append(request);
    m_curl->multiAddHandle(m_multi, request->easy());
}

void CurlSession::remove(CurlRequest* request) {
    if (m_requests.removeOne(request))
        m_curl->multiRemoveHandle(m_multi, request->easy());
}

bool CurlSession::waitForActivity() {
    QEventLoop loop;
    m_waiting.append(&loop);
    // Not 0: the thread's event loops are ending (the program quits). Every new loop would
    // return at once, so waiting on would spin without ever serving the sockets.
    const bool ok = loop.exec() == 0;
    m_waiting.removeOne(&loop);
    return ok;
}

int CurlSession::socketCallback(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto* session = static_cast<CurlSession*>(self);
    Watch& watch = session->m_watches[socket];
    // Notifiers are kept (disabled) rather than deleted: curl may drop a socket from inside a
    // notifier's own signal, and a later socket with the same number reuses them.
    const auto want = [&](QSocketNotifier*& notifier, QSocketNotifier::Type type, bool on) {
        if (!notifier && !on)
            return;
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type, session);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier, &QSocketNotifier::activated, session,
                    [session, socket, events] { session->act(socket, events); });
        }
        notifier->setEnabled(on);
    };
    const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    want(watch.read, QSocketNotifier::Read, in);
    want(watch.write, QSocketNotifier::Write, out);
    return 0;
}

int CurlSession::timerCallback(CURLM*, long timeoutMs, void* self) {
    auto* session = static_cast<CurlSession*>(self);
    // curl may not be called back from here: the timer makes the call from the event loop.
    if (timeoutMs < 0)
        session->m_timer.stop();
    else
        session->m_timer.start(int(qMin(timeoutMs, long(INT_MAX))));
    return 0;
}

void CurlSession::act(curl_socket_t socket, int events) {
    int running = 0;
    m_curl->multiSocketAction(m_multi, socket, events, &running);
    collectFinished();
    wake();
}

void CurlSession::wake() {
    for (QEventLoop* loop : m_waiting)
        loop->quit();
}

void CurlSession::collectFinished() {
    int left = 0;
    while (CURLMsg* message = m_curl->multiInfoRead(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        for (CurlRequest* request : m_requests) {
            if (request->easy() == message->easy_handle)
                request->finished(message->data.result);
        }
    }
}

} // namespace zarq
