#include "session/SessionProtocol.h"

#include "http/THttpClient.h"
#include "platform/PrintableText.h"
#include "platform/TextCodec.h"
#include "session/LoginSettings.h"
#include "session/Md5.h"

#include <QBuffer>
#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>

namespace zarq {

namespace {

// How much of a reply that is no answer the status repeats.
constexpr qsizetype kShownReply = 64;

bool isNumberReply(const QByteArray& reply) {
    return !reply.isEmpty() && reply.size() <= 8 &&
           std::all_of(reply.begin(), reply.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Counts nested operations (a request keeps the event loop running, so a tick or a stop
// request can start one inside another) and reports when the outermost one ends.
class SessionProtocol::Operation {
public:
    explicit Operation(SessionProtocol& p) : m_p(p) { ++m_p.m_depth; }
    ~Operation() {
        if (--m_p.m_depth == 0)
            emit m_p.operationFinished();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    SessionProtocol& m_p;
};

SessionProtocol::SessionProtocol(LoginBoxes& boxes, QByteArray echoHost, QByteArray apiHost,
                                 QObject* owner)
    : QObject(owner), m_boxes(boxes), m_echoHost(std::move(echoHost)),
      m_apiHost(std::move(apiHost)), m_httpClient1(std::make_unique<THttpClient>()) {
    // HttpClient1 as designed: the constructor's defaults but for its name and agent.
    m_httpClient1->setName(QStringLiteral("HttpClient1"));
    m_httpClient1->setAgent(kDesignAgent);
    m_httpClient1->setMaxBodyBytes(kMaxReplyBytes);
    m_timer1.setInterval(kHeartbeatMs);
    connect(&m_timer1, &QTimer::timeout, this, &SessionProtocol::Timer1Timer);
    GetLanAddress = [] { return QByteArray(); };
    GetBrowserUserAgent = [] { return QByteArray(); };
}

SessionProtocol::~SessionProtocol() = default;

void SessionProtocol::assignUserAgent() {
    m_state.UserAgent = GetBrowserUserAgent() + kAgentSuffix;
    m_httpClient1->setAgent(m_state.UserAgent);
}

bool SessionProtocol::passesInetAddr(const QByteArray& text) {
    // inet_addr also accepts the short forms ("10.1", "0x7f.1") and answers INADDR_NONE for
    // 255.255.255.255 as for garbage; the service relies on exactly this test. But it stops
    // reading at a blank and takes "1.2.3.4 anything" for 1.2.3.4, while the whole text goes
    // on into the request, the log and the change hook: only what it reads may be there.
    const bool onlyAddressCharacters = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == 'x' || c == 'X' || c == '.';
    });
    return onlyAddressCharacters && ::inet_addr(text.constData()) != INADDR_NONE;
}

void SessionProtocol::post(SessionNoticeNumber number) {
    if (!m_state.MainHandle) {
        // Nobody to tell: the owner sets MainHandle before any sign-in can start.
        qWarning("zarq: session notice %d has no window to go to", int(number));
        return;
    }
    QCoreApplication::postEvent(m_state.MainHandle, new SessionNotice(number, this, 0));
}

QByteArray SessionProtocol::fetch(const QByteArray& url) {
    THttpClient& client = *m_httpClient1;
    if (client.State() != httpReady) {
        // A request of this client is still waiting further out; Get refuses to start another
        // ("is busy") and the running one keeps its URL and stream.
        client.Get();
    }
    client.setURL(url);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    client.setReceiveStream(&stream);
    try {
        client.Get();
    } catch (...) {
        client.setReceiveStream(nullptr);
        throw;
    }
    client.setReceiveStream(nullptr);
    return TextCodec::trimmed(stream.data());
}

void SessionProtocol::noteFailure(const QByteArray& host, const QString& reason) {
    m_lastFailure = QStringLiteral("%1: %2").arg(QString::fromLatin1(host), reason);
}

std::optional<QByteArray> SessionProtocol::tryFetch(const QByteArray& host,
                                                    const QByteArray& path) {
    try {
        return fetch("http://" + host + path);
    } catch (const std::exception& e) {
        noteFailure(host, TextCodec::fromCp936(e.what()));
        return std::nullopt;
    }
}

std::optional<QByteArray> SessionProtocol::askPublicAddress() {
    Operation op(*this);
    m_httpClient1->setNoCache(true);
    std::optional<QByteArray> address = tryFetch(m_echoHost, "/");
    if (address && !passesInetAddr(*address)) {
        noteFailure(m_echoHost, QStringLiteral("the reply is not an IPv4 address"));
        address.reset();
    }
    return address;
}

void SessionProtocol::gotologin() {
    Operation op(*this);
    const QByteArray name = TextCodec::toCp936(m_boxes.Edit1);
    const QByteArray zone = TextCodec::toCp936(m_boxes.ComboBox1);
    m_state.FullDomain = name + '.' + zone;
    m_state.LanDomain = name + ".in." + zone;
    LoginSettings::updateLoginKey(m_boxes, m_state.LoginKey);
    m_state.SessionID.clear();

    post(WM_LOGIN_BEGIN);
    // The window shows its signing-in state before the first blocking request.
    QCoreApplication::processEvents();

    // A failed request, a text that is no address and an empty sign-in reply all end the same
    // way: the service could not be reached as far as the user can tell.
    auto fail = [this] {
        m_state.PublicIP.clear();
        post(WM_NET_ERROR);
    };
    m_httpClient1->setNoCache(true);
    const std::optional<QByteArray> address = tryFetch(m_echoHost, "/");
    if (!address)
        return fail();
    if (!passesInetAddr(*address)) {
        noteFailure(m_echoHost, QStringLiteral("the reply is not an IPv4 address"));
        return fail();
    }
    m_state.PublicIP = *address;
    m_state.LanIP = GetLanAddress();
    post(WM_IP_INFO);

    const QByteArray requestKey = Md5::hex(m_state.PublicIP + m_state.LoginKey);
    QByteArray path = "/auth/?domain=" + m_state.FullDomain + "&key=" + requestKey;
    if (m_boxes.Checkbox3 && !m_state.LanIP.isEmpty())
        path += "&inip=" + m_state.LanIP;
    const std::optional<QByteArray> reply = tryFetch(m_apiHost, path);
    if (!reply)
        return fail();
    if (reply->isEmpty()) {
        noteFailure(m_apiHost, QStringLiteral("the reply to the sign-in is empty"));
        return fail();
    }
    switch (reply->at(0)) {
    case '0':
        m_state.SessionID = reply->mid(2);
        noteAddresses();
        m_timer1.start(m_heartbeatMs);
        post(WM_LOGIN_OK);
        emit signedIn();
        break;
    case '1':
        post(WM_LOGIN_FAILED);
        break;
    case '2':
        noteFailure(m_apiHost, QStringLiteral("the service is unavailable for now"));
        post(WM_NET_ERROR);
        break;
    default:
        // Any other reply has no meaning in the protocol: no notice, no change.
        break;
    }
}

void SessionProtocol::Timer1Timer() {
    Operation op(*this);
    try {
        QByteArray url = "http://" + m_apiHost + "/online/?session=" + m_state.SessionID;
        const QByteArray lan = GetLanAddress();
        if (m_boxes.Checkbox3 && lan != m_state.LanIP) {
            m_state.LanIP = lan;
            post(WM_IP_INFO);
            url += "&inip=" + m_state.LanIP;
        }
        const QByteArray reply = fetch(url);
        if (url.contains("&inip="))
            noteAddresses();
        // The service answers with a number ("0": kept). Any other reply (empty, a closed
        // connection's, a captive portal's page) changes nothing of the session, but it is no
        // answer either: the status must not call the name kept when nobody said so.
        const bool understood = isNumberReply(reply);
        if (understood && reply != "1" && reply != "2")
            m_lastHeartbeat = QDateTime::currentDateTime();
        if (understood && m_unansweredSince.isValid()) {
            m_unansweredSince = QDateTime();
            m_lastUnusable.clear();
            emit heartbeatUnderstood(true);
        } else if (!understood) {
            m_lastUnusable = reply.left(kShownReply);
            if (!m_unansweredSince.isValid()) {
                m_unansweredSince = QDateTime::currentDateTime();
                emit heartbeatUnderstood(false);
            }
        }
        if (reply == "1") {
            m_timer1.stop();
            gotologin();
        } else if (reply == "2") {
            m_timer1.stop();
            post(WM_LOGIN_ELSEWHERE);
        }
    } catch (const std::exception& e) {
        noteFailure(m_apiHost, TextCodec::fromCp936(e.what()));
        m_timer1.stop();
        post(WM_NET_ERROR);
    }
}

QString SessionProtocol::heartbeatNote(bool understood) const {
    if (understood)
        return QStringLiteral("the service answers the heartbeat again");
    return QStringLiteral("the service's reply to the heartbeat is no answer (\"%1\"); the "
                          "name may not be kept, and the status says so until one comes")
        .arg(PrintableText::escaped(QString::fromLatin1(m_lastUnusable)));
}

void SessionProtocol::noteAddresses() {
    if (m_state.PublicIP == m_reportedPublic && m_state.LanIP == m_reportedLan)
        return;
    m_reportedPublic = m_state.PublicIP;
    m_reportedLan = m_state.LanIP;
    m_addressChanged = QDateTime::currentDateTime();
}

void SessionProtocol::gotologout() {
    Operation op(*this);
    // A fresh client with the constructor's defaults, freed whatever Get does.
    auto client = std::make_unique<THttpClient>();
    client->setAgent(m_httpClient1->Agent());
    client->setNoCache(true);
    client->setMaxBodyBytes(kMaxReplyBytes);
    if (m_signOutTimeoutMs > 0)
        client->setTimeoutMs(m_signOutTimeoutMs);
    m_timer1.stop();
    client->setURL("http://" + m_apiHost + "/logout/?session=" + m_state.SessionID);
    client->Get();
}

} // namespace zarq
