#pragma once

#include "update/transfer/CurlRequest.h"
#include "update/transfer/CurlSession.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace zarq {

// One request of a run carried out by a helper process: the program started again with
// kOption. The window program fetches its updates this way, so libcurl and the TLS libraries
// it pulls in (OpenSSL and p11-kit stay loaded until the process ends, whatever unloads them)
// never enter the long-lived process.
//
// The two talk over a socket pair, the helper's standard input and output. The request (the
// session's options and the request's setup) goes first; the helper runs it with CurlSession
// and CurlRequest and answers with frames: one byte of kind, four bytes of length
// (big-endian), then the payload. 'H' the head (status, announced length), 'D' body bytes,
// 'E' the end (curl's code and text, the last status). The helper keeps the transfer's own
// limits (stall, rate, deadline). Nothing reads ahead of the reader: what it has not asked for
// waits in the socket, which holds the helper, so a large file never sits in memory.
class ChildTransfer {
public:
    static constexpr const char* kOption = "--transfer-helper";
    // The largest request the helper reads and the largest frame the program accepts.
    static constexpr qsizetype kRequestLimit = 4 * 1024 * 1024;
    static constexpr quint32 kFrameLimit = 256 * 1024;

    ChildTransfer(const QString& program, const CurlSession::Options& options,
                  const CurlRequest::Setup& setup);
    ~ChildTransfer();
    ChildTransfer(const ChildTransfer&) = delete;
    ChildTransfer& operator=(const ChildTransfer&) = delete;

    // As CurlRequest's members of the same names.
    bool open();
    long status() const { return m_status; }
    qint64 contentLength() const { return m_length; }
    qint64 peek(const char** data);
    void consume(qint64 count);
    int errorCode() const { return m_code; }
    QString errorText() const { return m_text; }

    // The helper's side: reads one request from standard input, runs it and writes its frames
    // to standard output. Needs the application object. Returns the exit status.
    static int serve();

private:
    // Starts the helper and hands it the request; false (with the failure set) when it cannot.
    bool start();
    // Waits (the event loop runs) until the helper sent something or ended, and takes what
    // it sent. False when nothing more can come (the helper is gone, or the program is ending).
    bool waitForOutput();
    // Takes every complete frame out of the helper's output; false on a malformed one.
    bool takeFrames();
    void fail(int code, const QString& text);
    // Ends the helper (if it still runs) and reaps it.
    void stop();
    qsizetype buffered() const { return m_body.size() - m_bodyPos; }

    QString m_program;
    QByteArray m_request;
    pid_t m_pid = -1;
    int m_socket = -1;
    QByteArray m_pending; // helper output not yet parsed
    QByteArray m_body;
    qsizetype m_bodyPos = 0;
    bool m_started = false;
    bool m_headDone = false;
    bool m_done = false;
    long m_status = 0;
    qint64 m_length = -1;
    int m_code = 0;
    QString m_text;
};

} // namespace zarq
