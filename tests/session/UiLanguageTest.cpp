/*
 * Checks how the interface language is picked: from the desktop's locale variables, from an
 * explicit choice, or from the value saved in the settings file. desktopTag reads the variables
 * through a lookup callback and reduces them to a locale tag. forDesktop maps that tag to a
 * language, and resolve lets a Chinese or English choice override it while Auto defers to the tag.
 * parse and name convert choices to and from text, and saved reads the stored choice, reporting
 * any value that is not a choice.
 */
#include "session/UiLanguage.h"
#include "platform/RegistryStore.h"
#include "platform/ZarqConfig.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace zarq;

namespace {

using Lang = UiLanguage::Language;

// The desktop's language from its locale variables, as gettext picks the message language.
TEST(UiLanguage, TheDesktopsLanguageComesFromTheLocaleVariablesInGettextsOrder) {
    // One row per environment: the variables that are set, the tag desktopTag must return, and the
    // language it leads to.
    struct Case {
        std::map<std::string, QByteArray> variables;
        QString tag;
        Lang language;
    };
    // The tag drops the encoding and the modifier, so "de_DE.UTF-8@euro" gives "de_DE". C,
    // C.UTF-8, POSIX and no locale at all give an empty tag, which falls back to Chinese. LANGUAGE
    // only counts when a real locale is set, so LANGUAGE alone gives an empty tag. Empty entries
    // in LANGUAGE are skipped, so ":fr" gives "fr".
    const Case cases[] = {
        {{}, QString(), Lang::Chinese},
        {{{"LANG", "C"}}, QString(), Lang::Chinese},
        {{{"LANG", "C.UTF-8"}}, QString(), Lang::Chinese},
        {{{"LANG", "POSIX"}}, QString(), Lang::Chinese},
        {{{"LANG", "en_US.UTF-8"}}, QStringLiteral("en_US"), Lang::English},
        {{{"LANG", "de_DE.UTF-8@euro"}}, QStringLiteral("de_DE"), Lang::English},
        {{{"LANG", "zh_CN.UTF-8"}}, QStringLiteral("zh_CN"), Lang::Chinese},
        {{{"LANG", "zh_TW.Big5"}}, QStringLiteral("zh_TW"), Lang::Chinese},
        {{{"LANG", "zh"}}, QStringLiteral("zh"), Lang::Chinese},
        // Not Chinese for beginning with the letters.
        {{{"LANG", "zha_CN"}}, QStringLiteral("zha_CN"), Lang::English},
        // LC_ALL over LC_MESSAGES over LANG.
        {{{"LC_ALL", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
         QStringLiteral("en_GB"),
         Lang::English},
        {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}},
         QStringLiteral("zh_CN"),
         Lang::Chinese},
        // LC_ALL set to C wins over a language below it.
        {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, QString(), Lang::Chinese},
        // LANGUAGE's first entry over all of them, unless the locale is C.
        {{{"LANGUAGE", "en_US:zh_CN"}, {"LANG", "zh_CN.UTF-8"}},
         QStringLiteral("en_US"),
         Lang::English},
        {{{"LANGUAGE", "zh_CN:en"}, {"LC_ALL", "en_US.UTF-8"}},
         QStringLiteral("zh_CN"),
         Lang::Chinese},
        {{{"LANGUAGE", ":fr"}, {"LANG", "zh_CN.UTF-8"}}, QStringLiteral("fr"), Lang::English},
        {{{"LANGUAGE", "en"}, {"LANG", "C.UTF-8"}}, QString(), Lang::Chinese},
        {{{"LANGUAGE", "en"}}, QString(), Lang::Chinese},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const auto& [name, value] : c.variables)
            what += name + "=" + value.toStdString() + " ";
        // The map lists variables in name order, not precedence order, so the trace only
        // identifies the row.
        SCOPED_TRACE(what);
        // The callback stands in for the real environment: a name missing from the map returns a
        // null QByteArray, the same as an unset variable.
        const QString tag = UiLanguage::desktopTag([&](const char* variable) {
            const auto found = c.variables.find(variable);
            return found == c.variables.end() ? QByteArray() : found->second;
        });
        EXPECT_EQ(tag, c.tag);
        // The tag alone must give the same language through forDesktop and through resolve with
        // Auto.
        EXPECT_EQ(UiLanguage::forDesktop(tag), c.language);
        EXPECT_EQ(UiLanguage::resolve(UiLanguage::Choice::Auto, tag), c.language);
    }
}

TEST(UiLanguage, AChoiceWinsOverTheDesktopBothWays) {
    // The empty tag is included because on its own it resolves to Chinese, so an English choice
    // must still override it.
    for (const QString& tag : {QStringLiteral("zh_CN"), QStringLiteral("en_US"), QString()}) {
        SCOPED_TRACE(tag.toStdString());
        EXPECT_EQ(UiLanguage::resolve(UiLanguage::Choice::Chinese, tag), Lang::Chinese);
        EXPECT_EQ(UiLanguage::resolve(UiLanguage::Choice::English, tag), Lang::English);
    }
}

TEST(UiLanguage, ParsesTheThreeChoicesOnly) {
    for (const UiLanguage::Choice c :
         {UiLanguage::Choice::Auto, UiLanguage::Choice::Chinese, UiLanguage::Choice::English}) {
        // A name converts back to its choice even in upper case, so parsing ignores case.
        EXPECT_EQ(UiLanguage::parse(UiLanguage::name(c)), c);
        EXPECT_EQ(UiLanguage::parse(UiLanguage::name(c).toUpper()), c);
    }
    // "zh_CN" is a locale tag, not a choice name, so it is refused like any other text.
    for (const char* other : {"", "xx", "zh_CN", "english", "cn"})
        EXPECT_FALSE(UiLanguage::parse(QLatin1String(other)).has_value()) << other;
}

TEST(UiLanguage, TheSavedChoiceIsReadAndAValueThatIsNoChoiceIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zarq.reg"));
    QString problem;
    // The file does not exist yet: saved returns Auto and reports nothing.
    EXPECT_EQ(UiLanguage::saved(path, &problem), UiLanguage::Choice::Auto);
    EXPECT_TRUE(problem.isEmpty());

    // Each call opens its own store and writes a single value; that store is gone before saved()
    // opens the file.
    const auto save = [&](const RegistryValue& v) {
        RegistryStore store(path);
        ASSERT_TRUE(store.OpenKeyForWrite(QLatin1String(ZarqConfig::kSettingsKey)));
        store.WriteValues({v});
    };
    RegistryValue v;
    // The language value lives under the same settings key that ZarqConfig uses.
    v.name = QLatin1String(UiLanguage::kSettingsValue);
    v.type = RegSz;
    v.text = QStringLiteral("en");
    save(v);
    EXPECT_EQ(UiLanguage::saved(path, &problem), UiLanguage::Choice::English);
    EXPECT_TRUE(problem.isEmpty());

    // Text that is not a choice falls back to Auto, and the report quotes the bad text.
    v.text = QStringLiteral("klingon");
    save(v);
    EXPECT_EQ(UiLanguage::saved(path, &problem), UiLanguage::Choice::Auto);
    EXPECT_TRUE(problem.contains(QLatin1String("klingon"))) << problem.toStdString();
}

} // namespace
