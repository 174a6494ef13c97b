#include "http/HttpRequestLines.h"

#include <QString>

namespace zarq {

namespace {

// A control character in a field (a session token or address from a reply, say) would end the
// line early: a CR LF would add header lines of a peer's choosing, or a request of its own.
// They are sent percent-encoded, which the peer reads as part of the field or rejects.
QByteArray oneLine(const QByteArray& text) {
    QByteArray out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QList<QByteArray> composeLines(const HttpRequestFields& f) {
    QList<QByteArray> lines;
    lines.append(f.method + ' ' + f.path + " HTTP/" + f.version);
    if (!f.sender.isEmpty())
        lines.append("From: " + f.sender);
    if (!f.accept.isEmpty())
        lines.append("Accept: " + f.accept);
    if (!f.reference.isEmpty())
        lines.append("Referer: " + f.reference);
    if (!f.connection.isEmpty())
        lines.append("Connection: " + f.connection);
    if (!f.acceptLanguage.isEmpty())
        lines.append("Accept-Language: " + f.acceptLanguage);
    if (f.method == "POST" || f.method == "PUT")
        lines.append("Content-Type: " + f.contentTypePost);
    if (!f.agent.isEmpty())
        lines.append("User-Agent: " + f.agent);
    if (f.port == "80" || f.port.isEmpty())
        lines.append("Host: " + f.host);
    else
        lines.append("Host: " + f.host + ':' + f.port);
    if (f.noCache)
        lines.append("Pragma: no-cache");
    if (!f.proxyConnection.isEmpty())
        lines.append("Proxy-Connection: " + f.proxyConnection);
    if (f.modifiedSince.isValid()) {
        static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const QDateTime t = f.modifiedSince.toUTC();
        const QDate d = t.date();
        const QTime tm = t.time();
        lines.append(QByteArray("If-Modified-Since: ") + kDays[d.dayOfWeek() - 1] + ", " +
                     QString::asprintf("%2.2d %s %4.4d %2.2d:%2.2d:%2.2d", d.day(),
                                       kMonths[d.month() - 1], d.year(), tm.hour(), tm.minute(),
                                       tm.second())
                         .toLatin1() +
                     " GMT");
    }
    if (!f.cookie.isEmpty())
        lines.append("Cookie: " + f.cookie);
    if (!f.rangeBegin.isEmpty() || !f.rangeEnd.isEmpty())
        lines.append("Range: bytes=" + f.rangeBegin + '-' + f.rangeEnd);
    return lines;
}

} // namespace

QList<QByteArray> ComposeRequestLines(const HttpRequestFields& f) {
    QList<QByteArray> lines = composeLines(f);
    for (QByteArray& line : lines)
        line = oneLine(line);
    return lines;
}

} // namespace zarq
