#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace zarq {

// One line asked, one line answered, over a local (AF_UNIX) socket that only its owner may
// connect to: the running copy answers, a later start asks. Every bound is explicit: the
// request's length, the time a client may stay silent, and the time an asker waits.
class LocalLineServer : public QObject {
    Q_OBJECT
public:
    // `answer` gets each request line (with its '\n'); what it returns is written back and the
    // connection closed. An empty answer, a line longer than `maxRequest`, or silence for
    // `idleMs` closes the connection unanswered. `answered` then gets the line.
    LocalLineServer(qsizetype maxRequest, int idleMs,
                    std::function<QByteArray(const QByteArray&)> answer,
                    std::function<void(const QByteArray&)> answered, QObject* parent = nullptr);
    ~LocalLineServer() override; // closes the socket and removes its file

    // Listens at `path`, created with mode 0700. False, with `error`, when it cannot.
    bool listen(const QString& path, QString* error);
    // Removes a socket file left at `path` (by a copy that crashed); anything else stays.
    static void removeStale(const QString& path);

    // Sends `request` to the server at `path` and returns its answer line without the '\n';
    // empty when none came before `deadline`, or one longer than `maxAnswer`. Blocks: the
    // asker has nothing else to do. A server that is not listening yet is tried again.
    static QByteArray ask(const QString& path, const QByteArray& request, qsizetype maxAnswer,
                          const QDeadlineTimer& deadline);

private:
    struct Client;
    void onNewConnection();
    void onClientReadable(Client* client);
    void drop(Client* client);

    qsizetype m_maxRequest;
    int m_idleMs;
    std::function<QByteArray(const QByteArray&)> m_answer;
    std::function<void(const QByteArray&)> m_answered;
    int m_fd = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
    QList<Client*> m_clients;
};

} // namespace zarq
