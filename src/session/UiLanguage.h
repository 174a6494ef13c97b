#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zarq {

// The language of the window, its dialogs, boxes and tray menu. The texts are written in
// Chinese, the language the program was made for; English comes from the compiled
// translation. The user's choice (`zarq --set-service --language zh|en|auto`, saved in the
// settings file) wins; without one (or with "auto") the desktop's language decides: Chinese for
// any Chinese variant and for the C locale or none at all (a machine that says nothing keeps
// the texts as written), English for every other language.
class UiLanguage {
public:
    enum class Language { Chinese, English };
    enum class Choice { Auto, Chinese, English };
    // The settings file's value (in ZarqConfig::kSettingsKey) that holds a saved choice.
    static constexpr const char* kSettingsValue = "Language";

    // "zh", "en" or "auto" (any case); nothing for any other text.
    static std::optional<Choice> parse(const QString& text);
    static QString name(Choice choice); // "zh", "en", "auto"
    static QString name(Language language);

    // The desktop's message language as gettext finds it: the first entry of LANGUAGE, then
    // LC_ALL, LC_MESSAGES, LANG. As with gettext, LANGUAGE counts only when the locale itself
    // (LC_ALL, LC_MESSAGES, LANG) is not C. Returns the tag without its code set or modifier
    // ("en_US" of "en_US.UTF-8"); empty for C, POSIX or nothing set.
    using Environment = std::function<QByteArray(const char* variable)>;
    static QString desktopTag(const Environment& environment = systemEnvironment);
    static QByteArray systemEnvironment(const char* variable);

    // Chinese for a "zh" tag or an empty one, English for any other.
    static Language forDesktop(const QString& tag);
    // The choice, else the desktop's language.
    static Language resolve(Choice choice, const QString& desktopTag);

    // The saved choice; Auto when none is saved. A value that is no choice counts as none and
    // `problem` (when given) says so.
    static Choice saved(const QString& settingsPath, QString* problem = nullptr);
};

} // namespace zarq
