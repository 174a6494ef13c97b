/*
 * Carries out `--set-service` and `--show-config` against the settings file. `run` checks every
 * given value first and refuses them all with status 2 if any is bad. Only then does it delete or
 * write the saved service values, on-change command and language under the settings key.
 * `savedOnChange` reads the saved hook back. `showConfig` prints each setting with its source, or
 * its refusal, together with the hook, the language and the login name. Values that were refused
 * rank above settings-file problems when the exit status is chosen.
 */
#include "app/ServiceCommand.h"

#include "app/LogLine.h"
#include "platform/CommandLine.h"
#include "platform/RegistryStore.h"
#include "session/ChangeHook.h"
#include "session/LoginSettings.h"
#include "session/UiLanguage.h"

namespace zarq {

int ServiceCommand::run(const QString& settingsPath, FILE* log) const {
    // A whitespace-only `--on-change` or `--language auto` still counts as a value here, because
    // each of them asks for a deletion.
    const bool anyValue =
        onChange.has_value() || language.has_value() ||
        std::any_of(values.begin(), values.end(), [](const auto& v) { return v.has_value(); });
    // Both true (`--reset --zone Z`) and both false (no option at all) are refused the same way,
    // so a reset never comes mixed with values.
    if (reset == anyValue) {
        writeLogLine(log, reset ? QStringLiteral("--reset removes every saved service value and "
                                                 "takes no value with it")
                                : QStringLiteral("--set-service needs at least one of "
                                                 "--echo-host, --api-host, --zone, --site, "
                                                 "--update-url, --on-change, --language, or "
                                                 "--reset"));
        return 2;
    }
    // Every value is checked before anything is written: one bad value saves none.
    QList<RegistryValue> toSave;
    // Human-readable pieces of the final "saved to" line, kept in the order they were checked.
    QStringList said;
    bool bad = false;
    // Each setting given on the command line is normalised, and every failure is logged, so the
    // user sees all bad options in one run.
    for (int s = 0; s < ZarqConfig::SettingCount; ++s) {
        if (!values[s])
            continue;
        const auto setting = ZarqConfig::Setting(s);
        QByteArray value;
        // `normalise` returns an empty reason on success and fills `value` with the text to store.
        if (const QString why = ZarqConfig::normalise(setting, *values[s], &value);
            !why.isEmpty()) {
            writeLogLine(
                log,
                QStringLiteral("--%1: %2").arg(QLatin1String(ZarqConfig::option(setting)), why));
            bad = true;
            continue;
        }
        RegistryValue v;
        v.name = QLatin1String(ZarqConfig::savedName(setting));
        v.type = RegSz;
        v.text = QString::fromUtf8(value);
        toSave << v;
        said << QStringLiteral("%1 %2").arg(QLatin1String(ZarqConfig::label(setting)), v.text);
    }
    const QString hookName = QLatin1String(ChangeHook::kSettingsValue);
    // Whitespace-only text is not saved here; it becomes a deletion of the saved command further
    // down.
    if (onChange && !onChange->trimmed().isEmpty()) {
        // Split now as it will be at every change, so a line that names nothing is refused here.
        if (CommandLine::split(*onChange).value(0).isEmpty()) {
            writeLogLine(log,
                         QStringLiteral("--on-change: \"%1\" names no program").arg(*onChange));
            bad = true;
        } else {
            RegistryValue v;
            v.name = hookName;
            v.type = RegSz;
            v.text = *onChange;
            toSave << v;
            said << QStringLiteral("on-change command %1").arg(*onChange);
        }
    }
    const QString languageName = QLatin1String(UiLanguage::kSettingsValue);
    std::optional<UiLanguage::Choice> choice;
    // `auto` adds nothing to `toSave`; a saved choice is deleted later, so the desktop's language
    // applies.
    if (language) {
        choice = UiLanguage::parse(*language);
        if (!choice) {
            writeLogLine(log, QStringLiteral("--language: \"%1\" is not zh, en or auto (auto: the "
                                             "desktop's language)")
                                  .arg(*language));
            bad = true;
        } else if (*choice != UiLanguage::Choice::Auto) {
            RegistryValue v;
            v.name = languageName;
            v.type = RegSz;
            v.text = UiLanguage::name(*choice);
            toSave << v;
            said << QStringLiteral("language %1").arg(v.text);
        }
    }
    // Reached after all three groups have been checked, so nothing has touched the store yet.
    if (bad) {
        writeLogLine(log, QStringLiteral("nothing was saved"));
        return 2;
    }
    RegistryStore store(settingsPath);
    try {
        // If the key cannot be opened there is nothing to delete, yet the same message and status
        // 0 follow.
        if (reset) {
            if (store.OpenKey(QLatin1String(ZarqConfig::kSettingsKey), false)) {
                for (int s = 0; s < ZarqConfig::SettingCount; ++s)
                    store.DeleteValue(QLatin1String(ZarqConfig::savedName(ZarqConfig::Setting(s))));
                store.DeleteValue(hookName);
                store.DeleteValue(languageName);
            }
            writeLogLine(log, QStringLiteral("removed the saved service values from %1; the "
                                             "built-in ones apply")
                                  .arg(store.filePath()));
            return 0;
        }
        // Deletions happen before the write and each one closes the key, so `OpenKeyForWrite`
        // below starts from a closed key.
        if (onChange && onChange->trimmed().isEmpty()) {
            if (store.OpenKey(QLatin1String(ZarqConfig::kSettingsKey), false))
                store.DeleteValue(hookName);
            said << QStringLiteral("no on-change command");
            store.CloseKey();
        }
        if (choice == UiLanguage::Choice::Auto) {
            if (store.OpenKey(QLatin1String(ZarqConfig::kSettingsKey), false))
                store.DeleteValue(languageName);
            said << QStringLiteral("the desktop's language");
            store.CloseKey();
        }
        // A failure to open for write is raised as the same exception the store throws, so one
        // handler logs it and returns 1.
        if (!toSave.isEmpty() && !store.OpenKeyForWrite(QLatin1String(ZarqConfig::kSettingsKey)))
            throw ERegistryException(
                QStringLiteral("Failed to set data for '%1'").arg(toSave.first().name),
                store.unreadableReason());
        // Every checked value is written in one call; when only deletions were asked for, nothing
        // is written.
        if (!toSave.isEmpty())
            store.WriteValues(toSave);
    } catch (const ERegistryException& e) {
        writeLogLine(log, e.messageWithDetail());
        return 1;
    }
    // The line lists what was asked and saved, for example "saved to F: zone Z, the desktop's
    // language".
    writeLogLine(
        log,
        QStringLiteral("saved to %1: %2").arg(store.filePath(), said.join(QStringLiteral(", "))));
    // What is saved is not what runs when the environment says otherwise.
    for (int s = 0; s < ZarqConfig::SettingCount; ++s) {
        // Only settings that were just saved are warned about, and only when their environment
        // variable is set and non-empty.
        const char* variable = ZarqConfig::variable(ZarqConfig::Setting(s));
        if (values[s] && !qEnvironmentVariableIsEmpty(variable))
            writeLogLine(log, QStringLiteral("note: %1 in the environment takes the place of the "
                                             "saved %2")
                                  .arg(QLatin1String(variable),
                                       QLatin1String(ZarqConfig::label(ZarqConfig::Setting(s)))));
    }
    return 0;
}

// Returns empty text when the value is missing or is stored with a type other than `RegSz`.
QString ServiceCommand::savedOnChange(const QString& settingsPath) {
    const std::optional<RegistryValue> v =
        RegistryStore(settingsPath)
            .PeekValue(QLatin1String(ZarqConfig::kSettingsKey),
                       QLatin1String(ChangeHook::kSettingsValue));
    return v && v->type == RegSz ? v->text : QString();
}

int ServiceCommand::showConfig(const ZarqConfig& config, const QString& settingsPath, FILE* out) {
    const RegistryStore store(settingsPath);
    // Read from the same store whose `problems()` decide the exit status at the end.
    const QString name = LoginSettings::savedName(store);
    QStringList lines;
    lines << QStringLiteral("settings file: %1").arg(settingsPath)
          << QStringLiteral("login name: %1")
                 .arg(name.isEmpty() ? QStringLiteral("(none saved)") : name);
    bool anyRefused = false;
    for (int s = 0; s < ZarqConfig::SettingCount; ++s) {
        const auto setting = ZarqConfig::Setting(s);
        const QString label = QLatin1String(ZarqConfig::label(setting));
        // A start refuses to run with it, so no value of this setting is in force.
        if (!config.refused[s].isEmpty()) {
            anyRefused = true;
            lines << QStringLiteral("%1: refused (%2)").arg(label, config.refused[s]);
            continue;
        }
        // Each line shows the effective value and the name of the layer it came from.
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(label, QString::fromUtf8(config.value(setting)),
                          QLatin1String(ZarqConfig::sourceName(config.sources[s])));
    }
    const QString hook = savedOnChange(settingsPath);
    lines << QStringLiteral("on-change command: %1")
                 .arg(hook.trimmed().isEmpty() ? QStringLiteral("(none)") : hook);
    QString languageProblem;
    // `languageProblem` is filled when the saved choice cannot be used; the choice is then checked
    // like `Auto`.
    const UiLanguage::Choice choice = UiLanguage::saved(settingsPath, &languageProblem);
    if (choice != UiLanguage::Choice::Auto) {
        lines << QStringLiteral("language: %1 (saved)").arg(UiLanguage::name(choice));
    } else {
        const QString tag = UiLanguage::desktopTag();
        // Any desktop language other than English is shown as zh, and an empty tag is reported as
        // "none or C".
        const bool english = UiLanguage::forDesktop(tag) == UiLanguage::Language::English;
        lines << QStringLiteral("language: %1 (the desktop's: %2)")
                     .arg(english ? QStringLiteral("en") : QStringLiteral("zh"),
                          tag.isEmpty() ? QStringLiteral("none or C") : tag);
    }
    if (!languageProblem.isEmpty())
        writeLogLine(stderr, languageProblem);
    const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    // The result of `fflush` records whether the printout reached `out`; it only matters when
    // nothing else fails.
    const bool written = std::fflush(out) == 0;
    // A refusal decides the status before any file problems, since a start with these values would
    // end with 2 too.
    if (anyRefused) {
        writeLogLine(stderr, QStringLiteral("a start refuses these values and ends with 2; "
                                            "\"zarq --set-service\" saves others"));
        return kRefusedStatus;
    }
    // What is shown above may not be all that was saved: the user must hear of it.
    if (const QString problems = store.problems(); !problems.isEmpty()) {
        writeLogLine(stderr, problems);
        return 1;
    }
    return written ? 0 : 1;
}

} // namespace zarq
