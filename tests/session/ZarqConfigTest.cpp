/*
 * Checks how ZarqConfig validates, normalises and layers its settings. checkHost and normalise
 * return an empty string for a good value or a reason for refusing it, and normalise only writes
 * its output when it accepts. layered merges saved, environment and command-line layers per
 * setting, so a refused value leaves the layer below in force, records a problem and sets that
 * setting's source. effective builds those layers from a settings file and the ZARQ_ environment
 * variables.
 */
#include "platform/ZarqConfig.h"
#include "platform/RegistryStore.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using zarq::ZarqConfig;
using Source = ZarqConfig::Source;

// A host may carry a port from 1 to 65535, written as bare digits after exactly one colon. Paths,
// queries and blanks are refused. Underscores are allowed here, unlike in a parent zone.
TEST(ZarqConfig, HostCheck) {
    struct Case {
        const char* host;
        bool ok;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"ip.example.com", true},
        {"a_b-c.d:65535", true},
        {"", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {":80", false},
        {"host/path", false},
        {"a b", false},
        {"host?x=1", false},
        {"host:80:81", false},
        {"host:+80", false},
    };
    // An empty result from checkHost means the host was accepted.
    for (const Case& c : cases)
        EXPECT_EQ(ZarqConfig::checkHost(c.host).isEmpty(), c.ok) << c.host;
}

// What a user types where a value belongs, what is used, or a word of what is wrong.
TEST(ZarqConfig, NormalisedValuesAndRefusals) {
    // used is null when the input must be refused; why is a fragment the refusal text must
    // contain.
    struct Case {
        ZarqConfig::Setting setting;
        const char* given;
        const char* used; // null: refused
        const char* why;  // in the refusal
    };
    const Case cases[] = {
        {ZarqConfig::ApiHost, "api.example.net", "api.example.net", ""},
        {ZarqConfig::ApiHost, "http://api.example.net", "api.example.net", ""},
        {ZarqConfig::ApiHost, "http://api.example.net:8080/", "api.example.net:8080", ""},
        {ZarqConfig::EchoHost, "https://ip.example.net", nullptr, "over http"},
        {ZarqConfig::EchoHost, "http://ip.example.net/ip", nullptr, "no path"},
        {ZarqConfig::EchoHost, "http://", nullptr, "empty"},
        {ZarqConfig::EchoHost, "ftp://ip.example.net", nullptr, "not a host name"},
        {ZarqConfig::ParentZone, "dyn.example.org", "dyn.example.org", ""},
        {ZarqConfig::ParentZone, ".example.org", nullptr, "not a zone"},
        {ZarqConfig::ParentZone, "a..b", nullptr, "not a zone"},
        {ZarqConfig::ParentZone, "a b", nullptr, "not a zone"},
        // Names under the zone are host names, which have no '_'.
        {ZarqConfig::ParentZone, "dyn_hosts.example.org", nullptr, "not a zone"},
        {ZarqConfig::Site, "https://www.example.org", "https://www.example.org", ""},
        {ZarqConfig::Site, "www.example.org", nullptr, "not an http"},
        {ZarqConfig::Site, "ftp://www.example.org", nullptr, "not an http"},
        {ZarqConfig::UpdateUrl, "ftp://u.example.org/update1.txt",
         "ftp://u.example.org/update1.txt", ""},
        {ZarqConfig::UpdateUrl, "http://u.example.org/a b.txt", nullptr, "blank"},
        {ZarqConfig::UpdateUrl, "", nullptr, "not an http"},
    };
    for (const Case& c : cases) {
        // The sentinel shows that a refusal leaves the output untouched.
        QByteArray used = "untouched";
        const QString why = ZarqConfig::normalise(c.setting, c.given, &used);
        if (c.used) {
            EXPECT_TRUE(why.isEmpty()) << c.given << ": " << why.toStdString();
            EXPECT_EQ(used, QByteArray(c.used)) << c.given;
        } else {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.given << ": " << why.toStdString();
            EXPECT_EQ(used, QByteArray("untouched")) << c.given;
        }
    }
}

// Command line over environment over saved over built in, for each value on its own; a value
// that cannot be used leaves the one below it in force and is reported under its source's name.
TEST(ZarqConfig, PrecedenceTable) {
    // One row per combination of layers; problem is the expected start of the single report, which
    // names the refused source.
    struct Case {
        const char* saved;
        const char* environment;
        const char* commandLine;
        const char* used; // null: the built-in value
        Source source;
        const char* problem; // the start of the report, or null
    };
    // Row "s.example", "bad host", null: the environment value is refused, the saved value stays
    // in use with source Saved, and the report starts with "ZARQ_". A bad saved value drops to the
    // built-in value, and a bad command-line value leaves the environment value in use with a
    // report starting "--".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Source::BuiltIn, nullptr},
        {"s.example", nullptr, nullptr, "s.example", Source::Saved, nullptr},
        {"s.example", "e.example", nullptr, "e.example", Source::Environment, nullptr},
        {"s.example", "e.example", "c.example", "c.example", Source::CommandLine, nullptr},
        {nullptr, nullptr, "c.example", "c.example", Source::CommandLine, nullptr},
        {nullptr, "e.example", "c.example", "c.example", Source::CommandLine, nullptr},
        {"s.example", nullptr, "c.example", "c.example", Source::CommandLine, nullptr},
        {"s.example", "bad host", nullptr, "s.example", Source::Saved, "ZARQ_"},
        {"bad host", nullptr, nullptr, nullptr, Source::BuiltIn, "the saved value "},
        {nullptr, "e.example", "bad host", "e.example", Source::Environment, "--"},
    };
    // Settings are numbered 0 to SettingCount-1, so an int index converts to a Setting and indexes
    // Layer and sources.
    for (int s = 0; s < ZarqConfig::SettingCount; ++s) {
        const auto setting = ZarqConfig::Setting(s);
        // Host-like text is a valid value of every setting once it has the form that setting
        // takes.
        const auto form = [setting](const char* text) -> QByteArray {
            const QByteArray t(text);
            if (setting == ZarqConfig::Site || setting == ZarqConfig::UpdateUrl)
                return t.contains(' ') ? t : "http://" + t + "/";
            return t;
        };
        for (const Case& c : cases) {
            // Only the setting under test gets a value; a null text gives an empty layer.
            const auto layer = [&](const char* text) {
                ZarqConfig::Layer l;
                if (text)
                    l[s] = form(text);
                return l;
            };
            QStringList problems;
            const ZarqConfig config = ZarqConfig::layered(layer(c.saved), layer(c.environment),
                                                          layer(c.commandLine), &problems);
            // A default-constructed ZarqConfig holds the built-in values.
            const QByteArray expected = c.used ? form(c.used) : ZarqConfig().value(setting);
            EXPECT_EQ(config.value(setting), expected) << ZarqConfig::label(setting);
            EXPECT_EQ(config.sources[s], c.source) << ZarqConfig::label(setting);
            if (c.problem) {
                ASSERT_EQ(problems.size(), 1) << ZarqConfig::label(setting);
                EXPECT_TRUE(problems.first().startsWith(QLatin1String(c.problem)))
                    << problems.first().toStdString();
            } else {
                EXPECT_TRUE(problems.isEmpty()) << problems.join(' ').toStdString();
            }
            // The other values stay built in.
            for (int o = 0; o < ZarqConfig::SettingCount; ++o) {
                if (o != s) {
                    EXPECT_EQ(config.sources[o], Source::BuiltIn);
                }
            }
        }
    }
}

// effective reads the saved layer from the settings file and the environment layer from ZARQ_
// variables.
TEST(ZarqConfig, SavedValuesComeFromTheSettingsFileAndTheEnvironmentOverridesThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zarq.reg"));
    {
        zarq::RegistryStore store(path);
        ASSERT_TRUE(store.OpenKey(QLatin1String(ZarqConfig::kSettingsKey), true));
        // The saved value is a URL and is normalised, so apiHost becomes "api.example.net".
        store.WriteString(QStringLiteral("ApiHost"), QStringLiteral("http://api.example.net/"));
        store.WriteString(QStringLiteral("EchoHost"), QStringLiteral("ip.example.net"));
        // Site is stored as an integer rather than text, so it cannot be used: site stays at kSite
        // and exactly one problem names Site.
        store.WriteInteger(QStringLiteral("Site"), 1);
    }
    // The variables are set only around the call to effective and removed right after it, so they
    // do not leak into other tests. ZARQ_ZONE feeds parentZone.
    qputenv("ZARQ_ECHO_HOST", "127.0.0.1:1234");
    qputenv("ZARQ_ZONE", "example.org");
    QStringList problems;
    const ZarqConfig config = ZarqConfig::effective(path, &problems);
    qunsetenv("ZARQ_ECHO_HOST");
    qunsetenv("ZARQ_ZONE");
    EXPECT_EQ(config.apiHost, QByteArray("api.example.net"));
    EXPECT_EQ(config.sources[ZarqConfig::ApiHost], Source::Saved);
    EXPECT_EQ(config.echoHost, QByteArray("127.0.0.1:1234"));
    EXPECT_EQ(config.sources[ZarqConfig::EchoHost], Source::Environment);
    EXPECT_EQ(config.parentZone, QStringLiteral("example.org"));
    EXPECT_EQ(config.site, QByteArray(ZarqConfig::kSite));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().contains(QStringLiteral("Site")))
        << problems.first().toStdString();
}
