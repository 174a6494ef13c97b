/*
 * Works out the interface language from a saved choice ("zh", "en" or "auto") and the desktop's
 * locale variables. saved reads the choice from the settings store and falls back to Auto.
 * desktopTag reduces the environment to a bare locale tag through the Environment it is given;
 * systemEnvironment reads the process's own. resolve maps an explicit choice directly and Auto
 * through forDesktop.
 */
#include "session/UiLanguage.h"

#include "platform/RegistryStore.h"
#include "platform/ZarqConfig.h"

namespace zarq {

namespace {

// "en_US.UTF-8@euro" → "en_US"; C, POSIX and their code-set variants ("C.UTF-8") → empty.
QString bareTag(const QByteArray& value) {
    QString tag = QString::fromLocal8Bit(value).trimmed();
    // Cutting at the first '.' already drops any '@' modifier after it; the second pass handles a
    // modifier without a code set, e.g. "de_DE@euro" → "de_DE".
    for (const QChar end : {QLatin1Char('.'), QLatin1Char('@')}) {
        if (const qsizetype cut = tag.indexOf(end); cut >= 0)
            tag.truncate(cut);
    }
    // Case-sensitive: "c" is kept as a tag.
    if (tag == QLatin1String("C") || tag == QLatin1String("POSIX"))
        return {};
    return tag;
}

} // namespace

std::optional<UiLanguage::Choice> UiLanguage::parse(const QString& text) {
    // Case and surrounding blanks are ignored, so " EN " → English; any other text gives nullopt.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("zh"))
        return Choice::Chinese;
    if (t == QLatin1String("en"))
        return Choice::English;
    if (t == QLatin1String("auto"))
        return Choice::Auto;
    return std::nullopt;
}

QString UiLanguage::name(Choice choice) {
    switch (choice) {
    case Choice::Chinese:
        return QStringLiteral("zh");
    case Choice::English:
        return QStringLiteral("en");
    case Choice::Auto:
        break;
    }
    return QStringLiteral("auto");
}

// Any value other than English is named Chinese.
QString UiLanguage::name(Language language) {
    return language == Language::English ? QStringLiteral("English") : QStringLiteral("Chinese");
}

QByteArray UiLanguage::systemEnvironment(const char* variable) {
    return qgetenv(variable);
}

QString UiLanguage::desktopTag(const Environment& environment) {
    // The locale of messages: the first of these that is set, even to C.
    QByteArray locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(variable);
        if (!locale.isEmpty())
            break;
    }
    const QString localeTag = bareTag(locale);
    // With the message locale unset, C or POSIX, LANGUAGE is not consulted at all.
    if (localeTag.isEmpty())
        return {};
    // LANGUAGE is a colon-separated list whose first usable entry wins: with LANG=de_DE.UTF-8 and
    // LANGUAGE=":C:en_GB:fr", empty and C entries are skipped, giving "en_GB".
    for (const QByteArray& entry : environment("LANGUAGE").split(':')) {
        if (const QString tag = bareTag(entry); !tag.isEmpty())
            return tag;
    }
    return localeTag;
}

UiLanguage::Language UiLanguage::forDesktop(const QString& tag) {
    // No tag (a C locale or nothing set) means Chinese.
    if (tag.isEmpty())
        return Language::Chinese;
    const QString lower = tag.toLower();
    // "zh", "zh_CN" and "zh-TW" count as Chinese; "zhx" does not.
    const bool chinese = lower == QLatin1String("zh") || lower.startsWith(QLatin1String("zh_")) ||
                         lower.startsWith(QLatin1String("zh-"));
    return chinese ? Language::Chinese : Language::English;
}

UiLanguage::Language UiLanguage::resolve(Choice choice, const QString& desktopTag) {
    switch (choice) {
    case Choice::Chinese:
        return Language::Chinese;
    case Choice::English:
        return Language::English;
    case Choice::Auto:
        break;
    }
    return forDesktop(desktopTag);
}

UiLanguage::Choice UiLanguage::saved(const QString& settingsPath, QString* problem) {
    const std::optional<RegistryValue> v =
        RegistryStore(settingsPath)
            .PeekValue(QLatin1String(ZarqConfig::kSettingsKey), QLatin1String(kSettingsValue));
    // A value that was never saved gives Auto without setting `problem`.
    if (!v)
        return Choice::Auto;
    const std::optional<Choice> choice =
        v->type == RegSz ? parse(v->text) : std::optional<Choice>();
    // Non-text values and unknown text both leave Auto, and `problem` says why; on success it is
    // left untouched.
    if (!choice && problem)
        *problem = QStringLiteral("the saved language \"%1\" is not zh, en or auto; the "
                                  "desktop's language applies")
                       .arg(v->type == RegSz ? v->text : QStringLiteral("(not a text)"));
    return choice.value_or(Choice::Auto);
}

} // namespace zarq
