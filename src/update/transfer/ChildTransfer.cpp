/*
 * Runs one curl request in a helper process and streams its reply back over a socket pair. The
 * parent side encodes the session options and request setup with QDataStream and sends them once
 * in start(). It then half-closes the socket and reads frames lazily: open() waits for the 'H'
 * frame, peek() waits for 'D' payloads, and consume() only advances a read position in m_body.
 * waitForOutput() feeds raw bytes into m_pending, and takeFrames() turns complete frames into
 * state. An 'E' frame or fail() sets m_done, after which stop() kills and reaps the helper;
 * serve() is the helper's side, using the same encoding and frame layout.
 */
#include "update/transfer/ChildTransfer.h"

#include "platform/FileDescriptor.h"
#include "platform/ProcessStart.h"

#include <QDataStream>
#include <QEventLoop>
#include <QIODevice>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarq {

namespace {

// Read first by decodeRequest; a request whose first field differs is refused before any other
// field is read.
constexpr quint32 kWireVersion = 1;
constexpr qsizetype kHeadSize = 5;
// Largest slice of body the helper puts in one 'D' frame, well under kFrameLimit, so every body
// frame it sends is accepted by takeFrames.
constexpr qint64 kBodyChunk = 64 * 1024;

// The field order here must match decodeRequest exactly; the long limits go as qint64 so the wire
// layout does not depend on the size of long.
QByteArray encodeRequest(const CurlSession::Options& o, const CurlRequest::Setup& s) {
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds << kWireVersion << o.agent << o.proxy << o.proxyUser << o.proxyPassword
       << qint64(o.connectTimeoutMs) << qint64(o.stallTimeoutSeconds) << qint64(o.minimumRate)
       << qint64(o.rateWindowSeconds) << qint64(o.deadlineSeconds)
       << qint64(o.deadlineBytesPerSecond) << o.caInfo << s.url << s.headers << s.user << s.password
       << s.ftpPassive << s.noBody << s.post << s.postData;
    return out;
}

// True only when the version matches, every field reads without error and no bytes are left over,
// so a truncated or padded request fails.
bool decodeRequest(const QByteArray& in, CurlSession::Options& o, CurlRequest::Setup& s) {
    QDataStream ds(in);
    quint32 version = 0;
    qint64 connect = 0, stall = 0, rate = 0, window = 0, deadline = 0, perSecond = 0;
    ds >> version;
    if (version != kWireVersion)
        return false;
    ds >> o.agent >> o.proxy >> o.proxyUser >> o.proxyPassword >> connect >> stall >> rate >>
        window >> deadline >> perSecond >> o.caInfo >> s.url >> s.headers >> s.user >> s.password >>
        s.ftpPassive >> s.noBody >> s.post >> s.postData;
    o.connectTimeoutMs = long(connect);
    o.stallTimeoutSeconds = long(stall);
    o.minimumRate = long(rate);
    o.rateWindowSeconds = long(window);
    o.deadlineSeconds = long(deadline);
    o.deadlineBytesPerSecond = long(perSecond);
    return ds.status() == QDataStream::Ok && ds.atEnd();
}

// Writes the head, then the payload; false as soon as either write fails, which serve turns into
// exit status 1.
bool writeFrame(char kind, const QByteArray& payload) {
    const auto size = quint32(payload.size());
    const char head[kHeadSize] = {kind, char(size >> 24), char(size >> 16), char(size >> 8),
                                  char(size)};
    // Standard output is the socket to the program; false when it is gone.
    return FileDescriptor::writeAll(STDOUT_FILENO, head, kHeadSize) &&
           FileDescriptor::writeAll(STDOUT_FILENO, payload.constData(), payload.size());
}

// Payload of an 'E' frame: curl code, error text and last status, in the order takeFrames reads
// them back.
QByteArray endPayload(int code, const QString& text, long status) {
    QByteArray out;
    QDataStream ds(&out, QIODevice::WriteOnly);
    ds << qint32(code) << text << qint64(status);
    return out;
}

} // namespace

ChildTransfer::ChildTransfer(const QString& program, const CurlSession::Options& options,
                             const CurlRequest::Setup& setup)
    : m_program(program), m_request(encodeRequest(options, setup)) {}

// No helper outlives the object: the socket is closed and any running child is killed and reaped.
ChildTransfer::~ChildTransfer() {
    stop();
}

void ChildTransfer::stop() {
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    if (m_pid > 0) {
        // Ended rather than waited for: it may be held by a full socket or a slow host.
        ::kill(m_pid, SIGKILL);
        // Reaping is retried when a signal interrupts waitpid, so the child is always collected.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

// The first call records the code and text and stops the helper; a later call, or one after an 'E'
// frame set m_done, returns at once and changes nothing.
void ChildTransfer::fail(int code, const QString& text) {
    if (m_done)
        return;
    m_done = true;
    m_code = code;
    m_text = text;
    stop();
}

bool ChildTransfer::start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        fail(CURLE_FAILED_INIT, QStringLiteral("cannot start the transfer helper %1: %2")
                                    .arg(m_program, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    m_socket = pair[0];
    QString why;
    // The parent's copy of pair[1] is closed right after this, so once the helper exits the socket
    // reports end of output instead of staying open through this process.
    m_pid = ProcessStart::connected({m_program, QString::fromLatin1(kOption)}, pair[1], &why);
    ::close(pair[1]);
    if (m_pid < 0) {
        fail(CURLE_FAILED_INIT, QStringLiteral("cannot start the transfer helper %1").arg(why));
        return false;
    }
    // The helper reads the whole request before it does anything else; a helper that does not
    // within the time is no helper.
    const timeval limit{30, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // MSG_NOSIGNAL makes a helper that already exited show up as a send error instead of SIGPIPE.
    const char* data = m_request.constData();
    qsizetype left = m_request.size();
    while (left > 0) {
        const ssize_t n = ::send(m_socket, data, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A helper that takes no request may still have said why: its answer is read below.
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    // With the request sent, its bytes are dropped; shutting the write side gives the helper's
    // read loop its end of input, and non-blocking mode lets waitForOutput poll.
    m_request.clear();
    ::shutdown(m_socket, SHUT_WR);
    ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    return true;
}

// Starts the helper on the first call only; later calls just wait again. False when the helper
// failed or ended before an 'H' frame arrived.
bool ChildTransfer::open() {
    if (!m_started) {
        m_started = true;
        if (!start())
            return false;
    }
    while (!m_headDone && !m_done && waitForOutput()) {
    }
    return m_headDone;
}

// Waits until body bytes are buffered or the transfer has ended; at the end it gives 0 for a clean
// end (code 0) and -1 otherwise.
qint64 ChildTransfer::peek(const char** data) {
    while (buffered() == 0 && !m_done && waitForOutput()) {
    }
    if (buffered() == 0)
        return m_code == 0 ? 0 : -1;
    *data = m_body.constData() + m_bodyPos;
    return buffered();
}

// Only moves the read position; the consumed bytes leave m_body when the next 'D' frame is
// appended.
void ChildTransfer::consume(qint64 count) {
    m_bodyPos += qMin<qint64>(count, buffered());
}

bool ChildTransfer::waitForOutput() {
    if (m_socket < 0)
        return false;
    for (;;) {
        // Straight behind what is pending (at most a frame's head and part of its payload).
        const qsizetype kept = m_pending.size();
        // Room for up to kFrameLimit new bytes is made behind what is kept, then the array is cut
        // back to what was received; errno is saved because resizing may change it.
        m_pending.resize(kept + kFrameLimit);
        const ssize_t n = ::recv(m_socket, m_pending.data() + kept, size_t(kFrameLimit), 0);
        const int error = errno;
        m_pending.resize(kept + qMax<qsizetype>(n, 0));
        errno = error;
        if (n > 0)
            break;
        // The end of its output, or a helper that ended without reading all of the request.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            // An 'E' frame in these last bytes keeps its own result, since fail does nothing once
            // m_done is set.
            if (!takeFrames() || !m_done)
                fail(CURLE_RECV_ERROR,
                     QStringLiteral("the transfer helper ended without an answer"));
            stop();
            // Body bytes already buffered can still be read after the helper is gone.
            return buffered() > 0;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(CURLE_RECV_ERROR, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Nothing to read yet: a nested event loop runs until the socket becomes readable, then
        // recv is tried again.
        QEventLoop loop;
        QSocketNotifier notifier(m_socket, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        // Not 0: the thread's event loops are ending (the program quits); nothing more is read.
        if (loop.exec() != 0) {
            fail(CURLE_ABORTED_BY_CALLBACK, QStringLiteral("the program is ending"));
            return false;
        }
    }
    // Frames are parsed after each successful read, so m_pending holds at most a partial frame
    // plus one read's worth.
    if (!takeFrames()) {
        fail(CURLE_RECV_ERROR, QStringLiteral("the transfer helper sent a malformed reply"));
        return false;
    }
    if (m_done)
        stop();
    // True while more can come, or when an ended transfer still has unread body bytes.
    return !m_done || buffered() > 0;
}

bool ChildTransfer::takeFrames() {
    while (m_pending.size() >= kHeadSize && !m_done) {
        const auto* h = reinterpret_cast<const uchar*>(m_pending.constData());
        // Big-endian length from bytes 1 to 4: the bytes 00 00 01 2C give 300.
        const quint32 size = quint32(h[1]) << 24 | quint32(h[2]) << 16 | quint32(h[3]) << 8 | h[4];
        const char kind = m_pending.at(0);
        // Judged by its head, before its payload is waited for.
        const bool expected = m_headDone ? kind == 'D' || kind == 'E' : kind == 'H' || kind == 'E';
        if (!expected || size > kFrameLimit)
            return false;
        // An incomplete frame stays in m_pending, and true tells the caller to read more.
        if (m_pending.size() < kHeadSize + qsizetype(size))
            return true;
        const QByteArray payload = m_pending.mid(kHeadSize, size);
        m_pending.remove(0, kHeadSize + size);
        QDataStream ds(payload);
        if (kind == 'H' && !m_headDone) {
            qint64 status = 0;
            ds >> status >> m_length;
            m_status = long(status);
            m_headDone = true;
        } else if (kind == 'D' && m_headDone) {
            // Read bytes are dropped before appending, so m_body holds only unread data plus the
            // new payload.
            m_body.remove(0, m_bodyPos);
            m_bodyPos = 0;
            m_body += payload;
        } else if (kind == 'E') {
            qint32 code = 0;
            qint64 status = 0;
            QString text;
            ds >> code >> text >> status;
            if (ds.status() != QDataStream::Ok)
                return false;
            m_status = long(status);
            m_done = true;
            m_code = code;
            m_text = text;
            return true;
        } else {
            return false;
        }
        // Reached after 'H' and 'D'; a head payload too short for its two fields counts as
        // malformed.
        if (ds.status() != QDataStream::Ok)
            return false;
    }
    return true;
}

// Exit status 0 once an 'E' frame was written, 1 when reading standard input or writing a frame
// fails, 2 for a request over kRequestLimit or one that does not decode.
int ChildTransfer::serve() {
    // A reader that went away ends the writes with an error instead of the helper, and a
    // program that ended ends its helper too.
    std::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Reads until end of input, which comes when the program shuts its write side after sending
    // the request.
    QByteArray request;
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        request.append(block, n);
        if (request.size() > kRequestLimit)
            return 2;
    }
    CurlSession::Options options;
    CurlRequest::Setup setup;
    if (!decodeRequest(request, options, setup))
        return 2;
    CurlSession session(options);
    CurlRequest transfer(session, setup);
    // A failed open still answers with an 'E' frame, and no 'H' frame, and exits with 0 when that
    // frame is written.
    if (!transfer.open())
        return writeFrame('E',
                          endPayload(transfer.errorCode(), transfer.errorText(), transfer.status()))
                   ? 0
                   : 1;
    QByteArray head;
    QDataStream(&head, QIODevice::WriteOnly)
        << qint64(transfer.status()) << qint64(transfer.contentLength());
    if (!writeFrame('H', head))
        return 1;
    const char* data = nullptr;
    qint64 n = 0;
    // Each write blocks while the socket is full, so the helper takes data from curl only as fast
    // as the program takes the frames; only what was written is consumed.
    while ((n = transfer.peek(&data)) > 0) {
        const qint64 take = qMin(n, kBodyChunk);
        if (!writeFrame('D', QByteArray::fromRawData(data, qsizetype(take))))
            return 1;
        transfer.consume(take);
    }
    // Sent once the body has ended, cleanly or not; a peek of -1 also leads here, carrying the
    // request's error code.
    return writeFrame('E',
                      endPayload(transfer.errorCode(), transfer.errorText(), transfer.status()))
               ? 0
               : 1;
}

} // namespace zarq
