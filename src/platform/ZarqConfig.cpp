/*
 * Resolves the service's five addresses. Each setting starts from a built-in default and is
 * overlaid by the saved layer, then the environment layer, then the command-line layer. Every
 * value given must first pass normalise(), which accepts or rejects it and may rewrite a pasted
 * host URL. An accepted value replaces the setting and records its Source. A rejected value leaves
 * the lower value in place and is described in `refused` and the problems list, named as its layer
 * names it. The kNames table maps each Setting to its names, so its order must follow the enum.
 */
#include "platform/ZarqConfig.h"

#include "platform/RegistryStore.h"

#ifndef ZARQ_BUILTIN_ECHO_HOST
// These five defaults apply together when the build does not define ZARQ_BUILTIN_ECHO_HOST.
#define ZARQ_BUILTIN_ECHO_HOST "ip.tervan.com"
#define ZARQ_BUILTIN_API_HOST "zarq.tervan.com"
#define ZARQ_BUILTIN_UPDATE_URL "http://update.tervan.com/zarq/update1.txt"
#define ZARQ_BUILTIN_SITE "http://www.tervan.com"
#define ZARQ_BUILTIN_ZONE "dyn.tervan.com"
#endif

namespace zarq {

const char* const ZarqConfig::kEchoHost = ZARQ_BUILTIN_ECHO_HOST;
const char* const ZarqConfig::kApiHost = ZARQ_BUILTIN_API_HOST;
const char* const ZarqConfig::kUpdateUrl = ZARQ_BUILTIN_UPDATE_URL;
const char* const ZarqConfig::kSite = ZARQ_BUILTIN_SITE;
const char* const ZarqConfig::kParentZone = ZARQ_BUILTIN_ZONE;
const char* const ZarqConfig::kSettingsKey = "software\\tervan\\zarq";

namespace {

struct Names {
    const char* label;
    const char* variable;
    const char* saved;
    const char* option;
};

// The table is indexed by Setting, so each row must stand at its enum's position: EchoHost,
// ApiHost, ParentZone, Site, UpdateUrl.
constexpr std::array<Names, ZarqConfig::SettingCount> kNames{{
    {"echo host", "ZARQ_ECHO_HOST", "EchoHost", "echo-host"},
    {"API host", "ZARQ_API_HOST", "ApiHost", "api-host"},
    {"zone", "ZARQ_ZONE", "ParentZone", "zone"},
    {"site", "ZARQ_SITE", "Site", "site"},
    {"update URL", "ZARQ_UPDATE_URL", "UpdateUrl", "update-url"},
}};

// Only ASCII letters, digits, '.', '-' and '_' pass; bytes above 127 fail.
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A zone must be non-empty, must not start or end with a dot, must hold no ".." and may use host
// characters except '_'. So "a..b" and ".zone" are refused.
QString checkZone(const QByteArray& zone) {
    bool ok =
        !zone.isEmpty() && !zone.startsWith('.') && !zone.endsWith('.') && !zone.contains("..");
    for (const char c : zone)
        ok = ok && isHostCharacter(c) && c != '_';
    return ok ? QString()
              : QStringLiteral("\"%1\" is not a zone (letters, digits, '-' and inner dots)")
                    .arg(QString::fromLatin1(zone));
}

QString checkUrl(const QByteArray& url, bool ftp) {
    const bool schemeOk = url.startsWith("http://") || url.startsWith("https://") ||
                          (ftp && url.startsWith("ftp://"));
    if (!schemeOk)
        return QStringLiteral("\"%1\" is not an http://%2 URL")
            .arg(QString::fromLatin1(url),
                 ftp ? QStringLiteral(", https:// or ftp://") : QStringLiteral(" or https://"));
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return QStringLiteral("\"%1\" holds a blank or a control character")
                .arg(QString::fromLatin1(url));
    }
    return {};
}

} // namespace

QString ZarqConfig::checkHost(const QByteArray& host) {
    if (host.isEmpty())
        return QStringLiteral("the host is empty");
    // The split is at the first colon, so "a:1:2" gives the port "1:2", which fails the digit
    // test; "[::1]" fails on its '['.
    const qsizetype colon = host.indexOf(':');
    const QByteArray name = colon < 0 ? host : host.left(colon);
    if (name.isEmpty())
        return QStringLiteral("\"%1\" has no host name").arg(QString::fromLatin1(host));
    for (const char c : name) {
        if (!isHostCharacter(c))
            return QStringLiteral("\"%1\" is not a host name (only letters, digits, '.', '-' and "
                                  "'_', optionally followed by ':port')")
                .arg(QString::fromLatin1(host));
    }
    if (colon >= 0) {
        const QByteArray port = host.mid(colon + 1);
        // The five-digit limit refuses "host:123456" before toInt() sees it; "host:0" and
        // "host:65536" fail the range check.
        bool ok = !port.isEmpty() && port.size() <= 5;
        for (const char c : port)
            ok = ok && c >= '0' && c <= '9';
        const int value = ok ? port.toInt() : 0;
        if (!ok || value < 1 || value > 65535)
            return QStringLiteral("\"%1\" has no valid port (1 to 65535)")
                .arg(QString::fromLatin1(host));
    }
    return {};
}

QString ZarqConfig::normalise(Setting setting, const QByteArray& given, QByteArray* value) {
    QByteArray candidate = given;
    QString why;
    if (setting == EchoHost || setting == ApiHost) {
        // A URL pasted where a host belongs: its host and port are what is meant.
        if (candidate.startsWith("https://"))
            return QStringLiteral("\"%1\": the service is reached over http, give the host "
                                  "without \"https://\"")
                .arg(QString::fromLatin1(given));
        if (candidate.startsWith("http://")) {
            candidate = candidate.mid(7);
            if (candidate.endsWith('/'))
                candidate.chop(1);
            if (candidate.contains('/'))
                return QStringLiteral("\"%1\": a host has no path; give only "
                                      "http://host[:port]")
                    .arg(QString::fromLatin1(given));
        }
        if (candidate.contains("://"))
            return QStringLiteral("\"%1\" is not a host name: give the host alone, as "
                                  "host[:port] or http://host[:port]")
                .arg(QString::fromLatin1(given));
        why = checkHost(candidate);
    } else if (setting == ParentZone) {
        why = checkZone(candidate);
    } else {
        why = checkUrl(candidate, setting == UpdateUrl);
    }
    // `value` is written only for accepted input, and it may be null when only a check is wanted.
    if (why.isEmpty() && value)
        *value = candidate;
    return why;
}

// The zone is kept as a QString and returned as UTF-8; the default branch serves UpdateUrl.
QByteArray ZarqConfig::value(Setting setting) const {
    switch (setting) {
    case EchoHost:
        return echoHost;
    case ApiHost:
        return apiHost;
    case ParentZone:
        return parentZone.toUtf8();
    case Site:
        return site;
    default:
        return updateUrl;
    }
}

void ZarqConfig::set(Setting setting, const QByteArray& value, Source source) {
    switch (setting) {
    case EchoHost:
        echoHost = value;
        break;
    case ApiHost:
        apiHost = value;
        break;
    case ParentZone:
        parentZone = QString::fromUtf8(value);
        break;
    case Site:
        site = value;
        break;
    default:
        updateUrl = value;
        break;
    }
    // The source is recorded per setting, so `sources` tells which layer each current value came
    // from.
    sources[setting] = source;
}

ZarqConfig ZarqConfig::layered(const Layer& saved, const Layer& environment,
                               const Layer& commandLine, QStringList* problems) {
    ZarqConfig config;
    // Applied once per layer in rising precedence, so a later accepted value overwrites an earlier
    // one. nameOf turns a Setting into the layer's own name for it in the problem text.
    const auto apply = [&](const Layer& layer, Source source, auto&& nameOf) {
        for (int s = 0; s < SettingCount; ++s) {
            if (!layer[s])
                continue;
            QByteArray value;
            const QString why = normalise(Setting(s), *layer[s], &value);
            if (why.isEmpty()) {
                config.set(Setting(s), value, source);
                continue;
            }
            const QString problem = QStringLiteral("%1: %2").arg(nameOf(Setting(s)), why);
            config.refused[s] = problem;
            if (problems)
                problems->append(problem);
        }
    };
    apply(saved, Source::Saved, [](Setting s) {
        return QStringLiteral("the saved value %1").arg(QLatin1String(savedName(s)));
    });
    apply(environment, Source::Environment,
          [](Setting s) { return QString::fromLatin1(variable(s)); });
    apply(commandLine, Source::CommandLine,
          [](Setting s) { return QStringLiteral("--%1").arg(QLatin1String(option(s))); });
    return config;
}

ZarqConfig::Layer ZarqConfig::environmentLayer() {
    Layer layer;
    for (int s = 0; s < SettingCount; ++s) {
        // An empty variable counts as unset, as it always has.
        if (QByteArray v = qgetenv(variable(Setting(s))); !v.isEmpty())
            layer[s] = v;
    }
    return layer;
}

ZarqConfig::Layer ZarqConfig::savedLayer(const QString& settingsPath, QStringList* problems) {
    Layer layer;
    // The store only peeks: a missing file, key or value leaves that setting out of the layer,
    // with no problem reported.
    const RegistryStore store(settingsPath);
    for (int s = 0; s < SettingCount; ++s) {
        const QString name = QLatin1String(savedName(Setting(s)));
        const std::optional<RegistryValue> v = store.PeekValue(QLatin1String(kSettingsKey), name);
        if (!v)
            continue;
        // Only a string value is used, converted to UTF-8; any other type is named in `problems`
        // and left out.
        if (v->type == RegSz)
            layer[s] = v->text.toUtf8();
        else if (problems)
            problems->append(QStringLiteral("the saved value %1 in %2 is not a string; it is not "
                                            "used")
                                 .arg(name, settingsPath));
    }
    return layer;
}

ZarqConfig ZarqConfig::effective(const QString& settingsPath, QStringList* problems) {
    // The command-line layer is empty here. Type problems from the saved values reach `problems`
    // before the normalise() problems of both layers.
    return layered(savedLayer(settingsPath, problems), environmentLayer(), {}, problems);
}

const char* ZarqConfig::label(Setting setting) {
    return kNames[setting].label;
}

const char* ZarqConfig::variable(Setting setting) {
    return kNames[setting].variable;
}

const char* ZarqConfig::savedName(Setting setting) {
    return kNames[setting].saved;
}

const char* ZarqConfig::option(Setting setting) {
    return kNames[setting].option;
}

const char* ZarqConfig::sourceName(Source source) {
    switch (source) {
    case Source::BuiltIn:
        return "built in";
    case Source::Saved:
        return "saved";
    case Source::Environment:
        return "environment";
    default:
        return "command line";
    }
}

} // namespace zarq
