#pragma once

#include <QObject>
#include <QString>

namespace zarq {

class SystemBusListener;

// Tells when the machine wakes from sleep: logind's PrepareForSleep(false) on the system bus.
// Without a system bus it stays off; that is no fault of the program, so it says so only on
// the debug channel ("zarq.watch"). The bus delivers the signal only from the owner of
// logind's name, so no other program can fake a resume.
class ResumeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ResumeWatcher(QObject* parent = nullptr);

    bool start();

signals:
    void resumed();

private:
    void onSignal(const QString& interface, const QString& member, const QByteArray& signature,
                  const QByteArray& body);

    SystemBusListener* m_bus = nullptr;
};

} // namespace zarq
