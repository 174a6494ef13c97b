#pragma once

#include <QByteArray>
#include <QString>

namespace zarq {

// One message of the D-Bus wire format: what a listener sends (method calls with string
// arguments) and the parts of what it receives that it looks at. Received bytes are never
// trusted: every length and offset is checked against the message before it is used.
struct BusMessage {
    enum Type : quint8 { Invalid = 0, MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };
    enum class Parse { Complete, NeedMore, Malformed };

    Type type = Invalid;
    bool bigEndian = false;
    QString path;
    QString interface;
    QString member;
    QString errorName;
    QByteArray signature;
    QByteArray body;

    // A method call in little-endian order whose arguments are all strings.
    static QByteArray methodCall(quint32 serial, const QString& destination, const QString& path,
                                 const QString& interface, const QString& member,
                                 const QStringList& stringArguments);

    // Reads the message at the start of `data`, at most `maxSize` bytes long. Complete: `*out`
    // holds it and `*size` its length in `data`.
    static Parse parse(const QByteArray& data, qint64 maxSize, BusMessage* out, qint64* size);
};

} // namespace zarq
