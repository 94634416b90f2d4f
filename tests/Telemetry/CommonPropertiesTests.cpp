/*
 * Checks the properties that accompany analytics events and the address events go to, both worked
 * out from an installer bundle. The fixture pins the zone and language variables, writes a bundle
 * from a small dictionary and compares the list of names and JSON values that comes back. A test
 * varies one input, a bundle key or an environment variable, and then builds the properties anew,
 * because the environment is read during that call and not beforehand.
 */
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/AnalyticsCommonProperties.h"
#include "ProductInstaller/Telemetry/PITelemetry.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace {

class CommonProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment.set("TZ", "UTC0");
        environment.set("LANG", "zh_CN.UTF-8");
        // LANGUAGE and LANG name different languages on purpose: plang must come out as "fr" and
        // oslang as "zh", so a mix-up of the two sources shows.
        environment.set("LANGUAGE", "fr_CA:en");
        // LC_ALL and LC_MESSAGES rank above LANG in the POSIX locale lookup; a value inherited
        // from the calling shell would hide the one set above.
        environment.unset("LC_ALL");
        environment.unset("LC_MESSAGES");
    }

    // The bundle path is the same on each call, so the loops below rely on the new dictionary
    // taking the place of the former one.
    AnalyticsProperties propertiesOf(const PlistDictionary& info, int hardwareType = 0)
    {
        return analyticsCommonProperties(makeTestBundle(folder / "Installer.app", info), hardwareType, "10.0.0.2");
    }

    static std::vector<std::string> keys(const AnalyticsProperties& properties)
    {
        std::vector<std::string> names;
        for (const auto& [key, value] : properties) {
            names.push_back(key);
        }
        return names;
    }

    // A missing name gives JSON null, which equals neither a number nor a string, so an expected 0
    // or "" can't be met by an absent property.
    static nlohmann::json valueOf(const AnalyticsProperties& properties, const std::string& key)
    {
        for (const auto& [name, value] : properties) {
            if (name == key) {
                return value;
            }
        }
        return nullptr;
    }

    ScopedEnvironment environment;
    TemporaryDirectory folder;
};

TEST_F(CommonProperties, AreRegisteredInTheirOrderWithTheirTypes)
{
    const auto properties = propertiesOf({{"PID", "1001"},
                                          {"InstallApplicationVersion", "1.0.0"},
                                          {"CFBundleShortVersionString", "2.3.4"},
                                          {"LaunchSceneCode", "home"},
                                          {"InstallApplicationName", "Demo"},
                                          {"CFBundleDisplayName", "Demo Installer"}});
    // The list is compared in sequence and by JSON type: two swapped entries fail, and so would
    // the text "1001" in place of the number 1001.
    const AnalyticsProperties expected = {
        {"tid", "UA_Vaz_Web"},
        {"uid", ""},
        {"pid", 1001},
        {"pver", "1.0.0"},
        {"downloader_ver", "2.3.4"},
        {"oszone", 0},
        {"pbrand", "Vantorel"},
        {"psource", "seo"},
        {"plang", "fr"},
        {"ip", "10.0.0.2"},
        {"osbit", 64},
        {"os_version", operatingSystemVersion().dottedText()},
        {"ostype", "mac"},
        {"oslang", "zh"},
        {"auto_install", "1"},
        {"scene_code", "home"},
        {"ab", ""},
        {"pkg_type", "intel"},
        {"pname", "Demo"},
        {"exe_name", "Demo Installer"},
    };
    EXPECT_EQ(properties, expected);
}

TEST_F(CommonProperties, OptionalOnesAreAbsentWhenNotConfigured)
{
    // With only PID configured, scene_code, pname and exe_name disappear, while pver stays with a
    // fallback value.
    const auto properties = propertiesOf({{"PID", "1001"}}, 1);
    const std::vector<std::string> expected = {"tid",    "uid",        "pid",     "pver",   "downloader_ver",
                                               "oszone", "pbrand",     "psource", "plang",  "ip",
                                               "osbit",  "os_version", "ostype",  "oslang", "auto_install",
                                               "ab",     "pkg_type"};
    EXPECT_EQ(keys(properties), expected);
    EXPECT_EQ(valueOf(properties, "pver"), "0.0.0");
    EXPECT_EQ(valueOf(properties, "pkg_type"), "arm");
}

TEST_F(CommonProperties, TheProductIdentifierIsReadAsADecimalNumber)
{
    // Leading white space and a sign are accepted and reading stops at the first character that is
    // no digit, so "12abc" gives 12. Text without leading digits gives 0, like a missing key.
    const std::pair<const char*, long long> cases[] = {
        {"1001", 1001}, {"abc", 0}, {"", 0}, {"12abc", 12}, {" 42", 42}, {"-7", -7},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(valueOf(propertiesOf({{"PID", text}}), "pid"), number) << text;
    }
    EXPECT_EQ(valueOf(propertiesOf({}), "pid"), 0) << "missing";
}

TEST_F(CommonProperties, TheZoneIsInWholeHoursTruncatedTowardZero)
{
    // POSIX zone strings count hours west of Greenwich as positive: "<-0330>3:30" is -3.5 hours,
    // which truncates to -3 where rounding down would give -4.
    const std::pair<const char*, int> zones[] = {
        {"<-0330>3:30", -3}, {"<+0545>-5:45", 5}, {"<+08>-8", 8}, {"<-10>10", -10}, {"<-0030>0:30", 0},
    };
    for (const auto& [zone, hours] : zones) {
        environment.set("TZ", zone);
        EXPECT_EQ(valueOf(propertiesOf({}), "oszone"), hours) << zone;
    }
}

TEST_F(CommonProperties, LanguagesFollowTheEnvironment)
{
    const struct {
        const char* language;
        const char* lang;
        const char* plang;
        const char* oslang;
    } cases[] = {
        {"fr_CA:en", "zh_CN.UTF-8", "fr", "zh"},
        {nullptr, "de_AT.UTF-8", "de", "de"},
        {nullptr, "C.UTF-8", "en", "en"},
        {"ja", "C", "en", "en"}, // LANGUAGE counts only with a locale
    };
    for (const auto& language : cases) {
        // A null entry has to remove the variable, otherwise the value of SetUp or of the row
        // before would still decide plang.
        if (language.language) {
            environment.set("LANGUAGE", language.language);
        } else {
            environment.unset("LANGUAGE");
        }
        environment.set("LANG", language.lang);
        const auto properties = propertiesOf({});
        EXPECT_EQ(valueOf(properties, "plang"), language.plang) << language.lang;
        EXPECT_EQ(valueOf(properties, "oslang"), language.oslang) << language.lang;
    }
}

TEST(AnalyticsEndpoint, IsPort8106OfTheConfiguredHostUnlessItNamesItsOwn)
{
    TemporaryDirectory folder;
    const std::pair<const char*, const char*> cases[] = {
        {"sa.example.com", "https://sa.example.com:8106/sa?project=UA_Vaz_Web"},
        {"127.0.0.1:18106", "https://127.0.0.1:18106/sa?project=UA_Vaz_Web"},
        {"", ""}, // no host is built in
    };
    for (const auto& [host, url] : cases) {
        EXPECT_EQ(analyticsServerURL(makeTestBundle(folder / "Installer.app", {{"AnalyticsServerHost", host}})), url)
            << host;
    }
}

} // namespace
