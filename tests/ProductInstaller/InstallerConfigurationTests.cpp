/*
 * Checks how the installer's settings are read from the Info.plist of a bundle. Each test writes a
 * bundle with just the keys it needs into a temporary folder and passes it to the reader
 * functions, which take the bundle as an argument. The largest part is the choice between the main
 * and the spare package address, run as a table of named cases that also fixes the log line. The
 * others cover plain texts, switches, addresses built from several keys, and the rule that a
 * service without a configured address has none.
 */
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Configuration/StringExtensions.h"

#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

namespace {

// The values that hardwareTypeFromUnameOutput gives for the two processor types, named so that the
// table below can be read.
constexpr int Arm = 1;
constexpr int Intel = 0;

// Both addresses have to stand above withSpare, which copies them: objects at namespace scope are
// initialised in the order in which they are defined. They are only compared as text, and no test
// here downloads from them.
const std::string primary = "http://127.0.0.1:9/Demo.zip";
const std::string spare = "http://127.0.0.1:9/spare/Demo-old.zip";

struct PackageCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    PlistDictionary info;
    int hardwareType;
    std::string systemVersion; // dotted
    // Nothing here means that no address may come out at all.
    std::optional<std::string> expected;
    // The only line that may be logged. The comparison is exact, so a second line would fail the
    // case too.
    std::string logLine;
};

// GoogleTest makes a new fixture for each case, so each one writes its bundle into a folder of its
// own.
class PackageAddress : public ::testing::TestWithParam<PackageCase> {
protected:
    TemporaryDirectory folder;
};

TEST_P(PackageAddress, FollowsTheSpareAndSystemVersionRules)
{
    const auto& c = GetParam();
    auto bundle = makeTestBundle(folder / "Installer.app", c.info);
    LogCapture log;
    auto url = installPackageURL(bundle, c.hardwareType, c.systemVersion);
    // The address is turned into text first, so that a failure prints something readable and a
    // missing address can be compared in the same way.
    EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.expected);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.logLine});
}

// Has all three keys that the choice depends on. Cases that need one of them to be absent write
// their own dictionary.
const PlistDictionary withSpare{{"DownloadApplicationPackageURL", primary},
                                {"SpareDownloadPackageURL", spare},
                                {"MinimumSupportSystemVersion", "10.14"}};

INSTANTIATE_TEST_SUITE_P(
    Rules, PackageAddress,
    ::testing::Values(
        PackageCase{"ArmPrefersTheSpare", withSpare, Arm, "12.0.0", spare, "启动备用下载地址: " + spare},
        PackageCase{"ArmWithSpareWithoutPath",
                    {{"DownloadApplicationPackageURL", primary}, {"SpareDownloadPackageURL", "http://127.0.0.1:9"}},
                    Arm,
                    "12.0.0",
                    primary,
                    "启动默认下载地址：" + primary},
        PackageCase{"ArmWithoutSpare",
                    {{"DownloadApplicationPackageURL", primary}},
                    Arm,
                    "12.0.0",
                    primary,
                    "启动默认下载地址：" + primary},
        PackageCase{"IntelBelowTheMinimum", withSpare, Intel, "10.13.6", spare, "启动备用下载地址：" + spare},
        PackageCase{"IntelAtTheMinimum", withSpare, Intel, "10.14.0", primary, "启动默认下载地址：" + primary},
        PackageCase{"IntelAboveTheMinimum", withSpare, Intel, "12.0.0", primary, "启动默认下载地址：" + primary},
        PackageCase{"IntelWithoutMinimum",
                    {{"DownloadApplicationPackageURL", primary}, {"SpareDownloadPackageURL", spare}},
                    Intel,
                    "10.9.0",
                    primary,
                    "启动默认下载地址：" + primary},
        PackageCase{"IntelBelowTheMinimumWithoutSpare",
                    {{"DownloadApplicationPackageURL", primary}, {"MinimumSupportSystemVersion", "10.14"}},
                    Intel,
                    "10.13.6",
                    primary,
                    "启动默认下载地址：" + primary},
        PackageCase{"Base64Addresses",
                    {{"DownloadApplicationPackageURL", toBase64String(primary)},
                     {"SpareDownloadPackageURL", toBase64String(spare)}},
                    Arm,
                    "12.0.0",
                    spare,
                    "启动备用下载地址: " + spare},
        PackageCase{"Base64Primary",
                    {{"DownloadApplicationPackageURL", toBase64String(primary)}},
                    Intel,
                    "12.0.0",
                    primary,
                    "启动默认下载地址：" + primary},
        PackageCase{"Base64OfNonUtf8ReadsAsNone",
                    {{"DownloadApplicationPackageURL", "/w=="}},
                    Intel,
                    "12.0.0",
                    std::nullopt,
                    "启动默认下载地址：(null)"},
        PackageCase{"NoAddressAtAll", {}, Intel, "12.0.0", std::nullopt, "启动默认下载地址：(null)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Shared by the tests below for its temporary folder, which is new for each test. Several bundles
// in one test get different names or are written again at the same path.
class Configuration : public ::testing::Test {
protected:
    TemporaryDirectory folder;
};

TEST_F(Configuration, ReadersGiveStoredTextsAndNoneForMissingKeys)
{
    auto bundle = makeTestBundle(folder / "Installer.app", {{"CFBundleName", "Rexa Installer"},
                                                            {"PID", "5"},
                                                            {"InstallApplicationID", "com.example.rexa"},
                                                            {"LaunchSceneCode", "home"},
                                                            {"VazVersion", "2.1"}});
    EXPECT_EQ(bundleName(bundle), "Rexa Installer");
    EXPECT_EQ(productID(bundle), "5");
    EXPECT_EQ(installApplicationID(bundle), "com.example.rexa");
    EXPECT_EQ(launchSceneCode(bundle), "home");
    EXPECT_EQ(vazVersion(bundle), "2.1");
    // A key that is not in the bundle gives nothing and not an empty text, so callers have to
    // expect both.
    EXPECT_EQ(trackID(bundle), std::nullopt);
    EXPECT_EQ(installApplicationName(bundle), std::nullopt);
    EXPECT_EQ(installApplicationVersion(bundle), "0.0.0") << "the one key with a default";
    EXPECT_EQ(customerServiceURL(bundle), std::nullopt);
    // A missing switch reads as off, so nothing is downloaded or opened unless the bundle asks for
    // it.
    EXPECT_FALSE(allowedDownloadImmediately(bundle));
    EXPECT_FALSE(allowedInstallJump(bundle));
}

TEST_F(Configuration, SwitchesUseTheBooleanReading)
{
    // Held as a PlistValue because the type is what varies: the same switch may be stored as a
    // boolean, a text or a number.
    struct Case {
        PlistValue stored;
        bool expected;
    };
    for (const Case& c : {Case{true, true}, Case{"YES", true}, Case{1, true}, Case{"1", true}, Case{false, false},
                          Case{"NO", false}, Case{0, false}, Case{"", false}}) {
        // Both switches get the same stored value, so one table shows that they are read by the
        // same rule. The text "NO" must give false although it is not empty.
        auto bundle =
            makeTestBundle(folder / "Installer.app", {{"AllowedDownloadImmediatelyWhenApplicationLaunch", c.stored},
                                                      {"InstallJumpCode", c.stored}});
        EXPECT_EQ(allowedDownloadImmediately(bundle), c.expected) << describePropertyList(c.stored);
        EXPECT_EQ(allowedInstallJump(bundle), c.expected) << describePropertyList(c.stored);
    }
}

TEST_F(Configuration, BannerJumpFallsBackToTheProductPage)
{
    // An empty banner address counts as not set, so the product page is used here. In the second
    // bundle the banner's own address wins, and with neither key there is no address.
    auto bundle =
        makeTestBundle(folder / "A.app", {{"ProductPageURL", "https://example.com/p"}, {"BannerJumpURL", ""}});
    EXPECT_EQ(bannerJumpURL(bundle)->absoluteString(), "https://example.com/p");
    bundle = makeTestBundle(folder / "B.app",
                            {{"ProductPageURL", "https://example.com/p"}, {"BannerJumpURL", "https://example.com/b"}});
    EXPECT_EQ(bannerJumpURL(bundle)->absoluteString(), "https://example.com/b");
    bundle = makeTestBundle(folder / "C.app", {});
    EXPECT_EQ(bannerJumpURL(bundle), std::nullopt);
}

TEST_F(Configuration, InstallJumpAddressCarriesProductVersionAndClientIdentifier)
{
    auto bundle = makeTestBundle(folder / "Installer.app", {{"PID", "5"},
                                                            {"InstallApplicationVersion", "3.2.1"},
                                                            {"RedirectBaseURL", "http://127.0.0.1:9/r"}});
    auto url = installJumpURL(bundle, "0A1B2C3D-0000-4000-8000-00000000000F");
    ASSERT_TRUE(url);
    // The base has no slash at its end and one is put in before go.php. The identifier is wrapped
    // in braces, which are escaped as %7B and %7D. The product number comes from PID and the
    // version from InstallApplicationVersion.
    EXPECT_EQ(url->absoluteString(), "http://127.0.0.1:9/r/go.php?pid=5&m=ic&product_version=3.2.1"
                                     "&is_silent_install=0&client_sign=%7B0A1B2C3D-0000-4000-8000-00000000000F%7D");
    // Without a redirect setting there is no fallback page: no host is built in.
    bundle = makeTestBundle(folder / "Default.app", {{"PID", "5"}});
    EXPECT_EQ(installJumpURL(bundle, "ID"), std::nullopt);
}

TEST_F(Configuration, ReportToolIsStatpostInTheResourceFolder)
{
    auto bundle = makeTestBundle(folder / "Installer.app", {});
    // The tool is looked for at the time of the call: the same bundle gives nothing before the
    // file is written and its path afterwards.
    EXPECT_EQ(reportToolPath(bundle), std::nullopt);
    writeFile(bundle.resourcesPath() / "Statpost", "#!/bin/sh\n", 0755);
    EXPECT_EQ(reportToolPath(bundle), bundle.resourcesPath() / "Statpost");
    // A default-made Bundle, with no folder behind it, gives no path.
    EXPECT_EQ(reportToolPath(Bundle()), std::nullopt);
}

TEST_F(Configuration, ServiceAddressesAreTheirKeysAndNoHostIsBuiltIn)
{
    // A key that is missing or empty names no service: nothing falls back to a host that
    // nobody configured.
    for (const char* value : {"missing", ""}) {
        SCOPED_TRACE(value);
        PlistDictionary info;
        // In the "missing" round the dictionary stays empty, so none of the keys exists. In the
        // other round all seven are present with an empty text. Both have to give the same
        // results.
        if (std::string(value).empty()) {
            for (const char* key : {"ServiceBaseURL", "ReportBaseURL", "SideReportBaseURL", "RedirectBaseURL",
                                    "GoogleAnalyticsBaseURL", "AnalyticsServerHost", "TrustedCAFile"}) {
                info[key] = "";
            }
        }
        auto plain = makeTestBundle(folder / "Plain.app", info);
        EXPECT_EQ(serviceBaseURL(plain), std::nullopt);
        EXPECT_EQ(reportBaseURL(plain), std::nullopt);
        EXPECT_EQ(sideReportBaseURL(plain), std::nullopt);
        EXPECT_EQ(redirectBaseURL(plain), std::nullopt);
        EXPECT_EQ(googleAnalyticsBaseURL(plain), std::nullopt);
        // The host is a plain string and not an optional, so the empty text is its way of saying
        // that there is none.
        EXPECT_EQ(analyticsServerHost(plain), "");
        EXPECT_EQ(trustedCAFile(plain), std::nullopt);
    }

    auto demo = makeTestBundle(folder / "Demo.app", {{"ServiceBaseURL", "http://127.0.0.1:8080/"},
                                                     {"SideReportBaseURL", "http://127.0.0.1:8080/side/"},
                                                     {"RedirectBaseURL", "http://127.0.0.1:8080/go/"},
                                                     {"GoogleAnalyticsBaseURL", "http://127.0.0.1:8080/ga/"},
                                                     {"AnalyticsServerHost", "127.0.0.1"},
                                                     {"TrustedCAFile", "ca.pem"}});
    // The addresses come back exactly as they were stored, with the slash at the end.
    EXPECT_EQ(serviceBaseURL(demo)->absoluteString(), "http://127.0.0.1:8080/");
    EXPECT_EQ(sideReportBaseURL(demo)->absoluteString(), "http://127.0.0.1:8080/side/");
    EXPECT_EQ(redirectBaseURL(demo)->absoluteString(), "http://127.0.0.1:8080/go/");
    EXPECT_EQ(googleAnalyticsBaseURL(demo)->absoluteString(), "http://127.0.0.1:8080/ga/");
    EXPECT_EQ(analyticsServerHost(demo), "127.0.0.1");
    // The setting is a file name, which is resolved against the bundle's resource folder and not
    // against the working folder.
    EXPECT_EQ(trustedCAFile(demo), demo.resourcesPath() / "ca.pem");
}

// The install report goes where the runtime service is unless the report has a base of its
// own; an empty one switches the report off without switching off the runtime service.
TEST_F(Configuration, TheReportsBaseIsTheRuntimeServicesUnlessItHasOneOfItsOwn)
{
    const std::string service = "https://services.example.com/";
    struct Case {
        const char* name;
        std::optional<std::string> reportBase; // none: no ReportBaseURL key
        std::optional<std::string> expected;
    };
    // A missing key and an empty one differ here. Without the key the service's address is taken
    // over, with an address of its own that one is used, and with "" there is no report address,
    // although ServiceBaseURL is set in all three rounds.
    for (const Case& c : {Case{"no key", std::nullopt, service},
                          Case{"own base", "https://reports.example.com/", "https://reports.example.com/"},
                          Case{"off", "", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        PlistDictionary info = {{"ServiceBaseURL", service}};
        // The key is written only when the case has a value, since storing an empty text would
        // turn "no key" into "off".
        if (c.reportBase) {
            info["ReportBaseURL"] = *c.reportBase;
        }
        auto bundle = makeTestBundle(folder / "Installer.app", info);
        auto base = reportBaseURL(bundle);
        EXPECT_EQ(base ? std::optional<std::string>(base->absoluteString()) : std::nullopt, c.expected);
        // Whatever the report's key says, the runtime service keeps its own address.
        EXPECT_EQ(serviceBaseURL(bundle)->absoluteString(), service);
    }
}

} // namespace
