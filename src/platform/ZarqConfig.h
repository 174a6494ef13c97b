#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace zarq {

// The service's addresses. Each value is taken from the first of these that gives it: the
// command line, the environment (ZARQ_ECHO_HOST, ZARQ_API_HOST, ZARQ_ZONE, ZARQ_SITE,
// ZARQ_UPDATE_URL), the settings file (what `zarq --set-service` saved), the values built in
// (CMake options of the same names). A host may carry a port ("127.0.0.1:8080").
struct ZarqConfig {
    enum Setting { EchoHost, ApiHost, ParentZone, Site, UpdateUrl, SettingCount };
    enum class Source { BuiltIn, Saved, Environment, CommandLine };
    // One source's values; a setting it does not give is empty.
    using Layer = std::array<std::optional<QByteArray>, SettingCount>;

    // Built in (a vendor sets them with -DZARQ_ECHO_HOST=… and the like).
    static const char* const kEchoHost;
    static const char* const kApiHost;
    static const char* const kUpdateUrl;
    static const char* const kSite;
    // The parent zone offered by the login dialog's zone list (its only entry).
    static const char* const kParentZone;

    QByteArray echoHost = kEchoHost;
    QByteArray apiHost = kApiHost;
    QByteArray updateUrl = kUpdateUrl;
    QByteArray site = kSite;
    QString parentZone = QString::fromLatin1(kParentZone);
    std::array<Source, SettingCount> sources{};
    // Per setting, what was wrong with a value that was given but left out (empty: none); a
    // start refuses to run while any is set.
    std::array<QString, SettingCount> refused{};

    QByteArray value(Setting setting) const;
    void set(Setting setting, const QByteArray& value, Source source);

    // The built-in values overlaid with `saved`, then `environment`, then `commandLine`. A
    // value that cannot be used is left out (the one below it stays) and what is wrong with
    // it goes to `problems`, named as its source names it.
    static ZarqConfig layered(const Layer& saved, const Layer& environment,
                              const Layer& commandLine, QStringList* problems);
    static Layer environmentLayer();
    // What the settings file holds; a value of another type counts as a problem.
    static Layer savedLayer(const QString& settingsPath, QStringList* problems);
    // The built-in values, the saved ones and the environment's, as every front starts with.
    static ZarqConfig effective(const QString& settingsPath, QStringList* problems);

    // The value as it is used, or why it cannot be: a host may be given as a URL
    // ("http://host[:port][/]"), which is taken as its host and port.
    static QString normalise(Setting setting, const QByteArray& given, QByteArray* value);
    // Checks "host" or "host:port" (letters, digits, '.', '-', '_'; port 1 to 65535). Returns
    // an empty string when valid, else what is wrong. Hosts go into URLs unescaped, so
    // anything else (a '/', a blank, a '?') is refused rather than sent.
    static QString checkHost(const QByteArray& host);

    static const char* label(Setting setting);     // "echo host"
    static const char* variable(Setting setting);  // "ZARQ_ECHO_HOST"
    static const char* savedName(Setting setting); // "EchoHost"
    static const char* option(Setting setting);    // "echo-host"
    static const char* sourceName(Source source);  // "built in"
    static const char* const kSettingsKey;         // the key of the saved values
};

} // namespace zarq
