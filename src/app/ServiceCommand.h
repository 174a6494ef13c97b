#pragma once

#include "platform/ZarqConfig.h"

#include <QString>
#include <cstdio>
#include <optional>

namespace zarq {

// `zarq --set-service [--echo-host H] [--api-host H] [--zone Z] [--site URL] [--update-url URL]`
// keeps the service's addresses in the settings file beside the login, so that every start
// (the launcher, the autostart entry, the user unit) uses them, with the on-change command and
// the window's language (`--language zh|en|auto`); `--set-service --reset` removes them again.
// `zarq --show-config` prints what a start would use and where each value came from.
struct ServiceCommand {
    ZarqConfig::Layer values;
    std::optional<QString> onChange; // --on-change; empty text removes the saved command
    std::optional<QString> language; // --language zh|en|auto; auto removes the saved choice
    bool reset = false;

    // Returns the exit status: 0, 1 when the settings file cannot be written, 2 for a value
    // that cannot be used (nothing is then saved).
    int run(const QString& settingsPath, FILE* log) const;

    // The saved on-change command; empty when none is saved.
    static QString savedOnChange(const QString& settingsPath);

    // `zarq --show-config`: what a start would use and where each value comes from. Returns 2
    // when a value is refused (a start would end with 2 too), 1 when the settings file has
    // lines that cannot be read or cannot be read at all, else 0.
    static int showConfig(const ZarqConfig& config, const QString& settingsPath, FILE* out);
    static constexpr int kRefusedStatus = 2;
};

} // namespace zarq
