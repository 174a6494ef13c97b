/*
 * Builds the text of the network page: for each adapter its description, MAC address, IP addresses
 * and gateways, then one line per DNS server, every line ending in CR LF. getipinfo takes both
 * sources as parameters; the form without parameters reads the adapter table and GetDnsServers.
 */
#include "netinfo/NetworkReport.h"

#include "netinfo/AdapterTable.h"
#include "platform/TextCodec.h"

#include <QCoreApplication>

namespace zarq {

namespace {

const QString crlf = QStringLiteral("\r\n");

// Each pair preceded by three spaces, the first one too.
QString pairsText(int count, const std::function<const TInfoIPAddress&(int)>& pair) {
    // Example: two pairs give three spaces, the first pair's text, three spaces and the second
    // pair's text.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("   ") + pair(i).AsText();
    return text;
}

} // namespace

// The labels are in the window's language: the report fills its network page.
QString NetworkReport::adapterText(const TIPInfo& info) {
    QString text;
    for (int n = 0; n < info.AdapterCount(); ++n) {
        const TAdapter& a = info.Adapters(n);
        text +=
            QCoreApplication::translate("zarq::NetworkReport", "网卡名称: ") + a.Description + crlf;
        text +=
            QCoreApplication::translate("zarq::NetworkReport", "网卡MAC: ") + a.MacAddress + crlf;
        text += QCoreApplication::translate("zarq::NetworkReport", "IP地址: ") +
                pairsText(a.IPAddressCount(),
                          [&](int i) -> const TInfoIPAddress& { return a.IPAddresses(i); }) +
                crlf;
        const QString gateways = pairsText(
            a.GatewayCount(), [&](int i) -> const TInfoIPAddress& { return a.Gateways(i); });
        // With no gateway the text is empty, so the gateway line is written only when the trimmed
        // text is longer than two characters.
        if (TextCodec::trimmed(gateways).size() > 2)
            text += QCoreApplication::translate("zarq::NetworkReport", "网关: ") + gateways + crlf;
        // A blank line separates one adapter from the next.
        text += crlf;
    }
    return text;
}

QString NetworkReport::dnsText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + crlf;
    return text;
}

void NetworkReport::getipinfo(QString& memo, const TIPInfo::Source& adapters,
                              const DnsSource& dnsServers) {
    const TIPInfo info(adapters);
    // Whatever memo held before is discarded.
    memo.clear();
    memo += adapterText(info);
    QStringList lines;
    // The source fills the list; each entry becomes one line as given.
    dnsServers(lines);
    memo += dnsText(lines);
}

QString NetworkReport::getipinfo() {
    QString memo;
    getipinfo(memo, &AdapterTable::read, [](QStringList& lines) { GetDnsServers(lines); });
    return memo;
}

} // namespace zarq
