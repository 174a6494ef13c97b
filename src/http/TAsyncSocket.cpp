/*
 * Sets up the socket's notifiers and defaults, reports errors, guards the connection settings and
 * resolves host names. Every error goes through reportError, which calls OnError when it is
 * assigned and otherwise throws ESocketException, so any step after a report runs only when a
 * handler took the error. A name lookup is either answered at once for a dotted address or held as
 * a HostLookup whose callback lands in onLookupResult. Only one lookup is held at a time, and
 * replacing or resetting it drops the older answer.
 */
#include "http/TAsyncSocket.h"

#include "http/DottedAddress.h"
#include "http/ESocketException.h"
#include "platform/SocketError.h"

#include <unistd.h>

namespace zarq {

TAsyncSocket::TAsyncSocket(QObject* owner)
    : QObject(owner), m_readNotifier(QSocketNotifier::Read),
      m_writeNotifier(QSocketNotifier::Write) {
    // The notifiers are created unattached to any descriptor and only wired to their handlers
    // here; restoreDefaults then fills in the settings a fresh socket starts with.
    connect(&m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadActivated(); });
    connect(&m_writeNotifier, &QSocketNotifier::activated, this, [this] { onWriteActivated(); });
    restoreDefaults();
}

TAsyncSocket::~TAsyncSocket() {
    // Marks teardown, which CancelDnsLookup and finishClose read to hold back their notifications.
    m_destroying = true;
    m_lookup.reset();
    // The handle is shut down for writing and closed directly, without finishClose, so the
    // destructor sends no state change and no close notification.
    if (m_fd >= 0)
        closeHandle(true);
}

// Puts back the settings of a fresh socket. It runs from the constructor and after a close of the
// current connection; the state itself is left unchanged.
void TAsyncSocket::restoreDefaults() {
    m_proto = "tcp";
    m_localPort = "0";
    m_localAddr = "0.0.0.0";
    m_addr.clear();
    m_port.clear();
    m_lingerOnOff = TSocketLingerOnOff::wsLingerOn;
    m_lingerTimeout = 0;
    m_allSent = true;
    m_closeNotified = false;
}

// A repeat of the current state is silent; OnChangeState hears only real changes, old state first.
void TAsyncSocket::setState(TSocketState s) {
    if (s == m_state)
        return;
    const TSocketState old = m_state;
    m_state = s;
    if (OnChangeState)
        OnChangeState(*this, old, s);
}

void TAsyncSocket::reportError(const QByteArray& text) {
    if (OnError) {
        OnError(*this, text);
        return;
    }
    throw ESocketException(text);
}

void TAsyncSocket::socketError(const QByteArray& step, int code) {
    const QByteArray text =
        SocketErrorDesc(code) + " (#" + QByteArray::number(code) + " in " + step + ")";
    // For these two codes the handle is closed without a write shutdown and the close is notified
    // once, with the code. m_closeNotified then keeps finishClose from notifying a second time,
    // and the error is still reported afterwards.
    if (code == 10054 || code == 10057) {
        if (m_fd >= 0)
            closeHandle(false);
        if (m_state != TSocketState::wsClosed) {
            m_closeNotified = true;
            if (OnSessionClosed)
                OnSessionClosed(*this, quint16(code));
            setState(TSocketState::wsClosed);
        }
    }
    // Set before reportError because that call may throw and never return.
    m_lastError = quint16(code);
    reportError(text);
}

// Each generated setter refuses any change outside wsClosed; an accepted value is stored as given,
// empty included.
#define ZARQ_SETTER(Name, member)                                                                  \
    void TAsyncSocket::set##Name(const QByteArray& v) {                                            \
        if (m_state != TSocketState::wsClosed) {                                                   \
            reportError("Cannot change " #Name " if not closed");                                  \
            return;                                                                                \
        }                                                                                          \
        member = v;                                                                                \
    }
ZARQ_SETTER(Addr, m_addr)
ZARQ_SETTER(Port, m_port)
ZARQ_SETTER(Proto, m_proto)
ZARQ_SETTER(LocalPort, m_localPort)
#undef ZARQ_SETTER

void TAsyncSocket::setLocalAddr(const QByteArray& v) {
    if (m_state != TSocketState::wsClosed) {
        reportError("Cannot change LocalAddr if not closed");
        return;
    }
    // An empty local address falls back to the same default that restoreDefaults uses.
    m_localAddr = v.isEmpty() ? QByteArray("0.0.0.0") : v;
}

// The counter is made once; later calls keep the existing one.
void TAsyncSocket::CreateCounter() {
    if (!m_counter)
        m_counter = std::make_unique<TSocketCounter>();
}

// ---- name lookup ----

void TAsyncSocket::DnsLookup(const QByteArray& host) {
    // The 10022 notification follows only when reportError returns, that is, when OnError is
    // assigned.
    if (host.isEmpty()) {
        reportError("DNS lookup: invalid host name.");
        if (OnDnsLookupDone)
            OnDnsLookupDone(*this, 10022);
        return;
    }
    m_lookup.reset(); // a lookup under way is withdrawn: its answer is dropped
    m_dnsResult.clear();
    m_dnsResultList.clear();
    // A dotted address needs no resolver: it is answered before DnsLookup returns, with itself as
    // the only result. If InetAddr rejects it, it is looked up like a name.
    if (IsDottedAddress(host)) {
        if (const auto a = InetAddr(host)) {
            m_dnsResult = DottedText(*a);
            m_dnsResultList = {m_dnsResult};
            if (OnDnsLookupDone)
                OnDnsLookupDone(*this, 0);
            return;
        }
    }
    // The callback captures this; the destructor resets m_lookup first, so no answer arrives after
    // teardown.
    m_lookup = std::make_unique<HostLookup>(
        host, this, [this](const HostLookup::Result& result) { onLookupResult(result); });
}

void TAsyncSocket::onLookupResult(const HostLookup::Result& result) {
    // The handler may start the next lookup: this one is over before it runs.
    m_lookup.reset();
    // Codes: an empty answer gives 11004, an unknown host 11001, any other failure 11003. The list
    // is stored even when empty, while m_dnsResult is set only on success and otherwise stays as
    // DnsLookup cleared it.
    quint16 error = 0;
    switch (result.error) {
    case HostLookup::NoError:
        m_dnsResultList = result.addresses;
        if (m_dnsResultList.isEmpty())
            error = 11004;
        else
            m_dnsResult = m_dnsResultList.first();
        break;
    case HostLookup::HostNotFound:
        error = 11001;
        break;
    default:
        error = 11003;
        break;
    }
    if (OnDnsLookupDone)
        OnDnsLookupDone(*this, error);
}

// With no lookup under way this does nothing; otherwise the answer is dropped and 10004 is
// notified, except during destruction.
void TAsyncSocket::CancelDnsLookup() {
    if (!m_lookup)
        return;
    m_lookup.reset();
    if (!m_destroying && OnDnsLookupDone)
        OnDnsLookupDone(*this, 10004);
}

} // namespace zarq
