/*
 * Opens a SystemBusListener with one match rule for logind's PrepareForSleep signal, and emits
 * resumed when that signal carries false. start may be called again: it deletes any earlier
 * listener and makes a new one. A bus lost later is reported only through the closed signal.
 */
#include "netinfo/ResumeWatcher.h"

#include "netinfo/SystemBusListener.h"
#include "netinfo/WatchLog.h"

#include <QStringList>

namespace zarq {

namespace {
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kRule =
    QStringLiteral("type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
                   "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'");
} // namespace

ResumeWatcher::ResumeWatcher(QObject* parent) : QObject(parent) {}

bool ResumeWatcher::start() {
    // Deleting the old listener also drops its connections; deleting null does nothing.
    delete m_bus;
    m_bus = new SystemBusListener(this);
    connect(m_bus, &SystemBusListener::signalReceived, this, &ResumeWatcher::onSignal);
    connect(m_bus, &SystemBusListener::closed, this, [](const QString& reason) {
        qCDebug(lcWatch, "resumes from sleep are not watched: %s", qPrintable(reason));
    });
    QString error;
    // A false return means no listener is running, and no resumed will come from this call.
    if (!m_bus->open({kRule}, &error)) {
        qCDebug(lcWatch, "no system bus (%s): resumes from sleep are not watched",
                qPrintable(error));
        return false;
    }
    return true;
}

void ResumeWatcher::onSignal(const QString& interface, const QString& member,
                             const QByteArray& signature, const QByteArray& body) {
    // Only a body holding exactly one boolean is looked at; any other shape is ignored.
    if (interface != kManager || member != QLatin1String("PrepareForSleep") || signature != "b" ||
        body.size() != 4)
        return;
    // A boolean travels as a 32-bit 0 or 1, so false is four zero bytes in either byte order.
    if (body == QByteArray(4, '\0'))
        emit resumed();
}

} // namespace zarq
