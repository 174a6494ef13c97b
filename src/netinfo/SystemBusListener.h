#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zarq {

// A connection to the system bus that only listens for signals. It speaks just enough of the
// bus protocol for that (the EXTERNAL login, Hello, AddMatch, reading messages), so a program
// that watches one signal does not carry a whole D-Bus library for it. Everything runs from the
// event loop: a bus that does not answer costs nothing and holds nothing up.
class SystemBusListener : public QObject {
    Q_OBJECT
public:
    // A message above this size ends the connection: nothing we listen for is near it.
    static constexpr qint64 kMaxMessage = 64 * 1024;

    explicit SystemBusListener(QObject* parent = nullptr);
    ~SystemBusListener() override;

    // The socket of DBUS_SYSTEM_BUS_ADDRESS (its first unix:path= or unix:abstract= entry),
    // else the well-known one. Empty when the variable names no address we can reach.
    static QByteArray socketAddress(const QByteArray& variable);

    // Connects and sends the login, Hello and one AddMatch per rule. False, with `error`, when
    // the bus cannot be reached at all.
    bool open(const QStringList& matchRules, QString* error);
    bool isOpen() const { return m_fd >= 0; }

signals:
    // A signal arrived. `body` is its raw body, in the sender's byte order.
    void signalReceived(const QString& interface, const QString& member,
                        const QByteArray& signature, const QByteArray& body);
    // The bus refused or ended the connection, or sent what cannot be read.
    void closed(const QString& reason);

private:
    void onReadable();
    bool readMessages();
    void close(const QString& reason);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_pending; // the messages written after the login is accepted
    QByteArray m_in;
    bool m_authenticated = false;
};

} // namespace zarq
