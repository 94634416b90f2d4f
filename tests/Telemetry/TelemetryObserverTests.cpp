// The telemetry's table: each event of the installation (and of the application around it)
// and what it makes on each channel: the install report's fields, the analytics events, the
// Google Analytics events and the log lines. Every failure of a stage has its row.

#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "ProductInstaller/Telemetry/Statposter/XML.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace E = InstallationEvents;
namespace A = ApplicationEvents;

namespace {

const std::string packageAddress = "http://127.0.0.1:9/packages/Demo.zip";
// Built from packageAddress, which has to stay above it: globals of one source file are
// initialized in the order they are written.
const URL package = *URL::fromString(packageAddress);
// What a report time or the install report's progress is written as here: any value that
// is not its start value.
const std::string changed = "{CHANGED}";

// Filled by position, so a new field in the middle shifts the values of every row below. An empty
// list is an expectation too: it says that the channel must stay silent, as all of them do for
// TheAddressStageReportsNothing.
struct Row {
    // Also becomes the last part of the test's name, so it must be unique among the rows and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Observed in order by one telemetry object, so a later event can build on an earlier one:
    // ReinstallTurnsTheReportOnAgain first has an installed copy found and then answers with
    // Reinstall.
    std::vector<InstallationEvent> events;
    // Observed after all the installation events, whatever the row is about. A row cannot mix the
    // two kinds in another order.
    std::vector<ApplicationEvent> applicationEvents;
    // What it makes: "name {json}", "category / action / label" (with "{key=value}" for a
    // parameter), log lines, and the report's fields that change ({CHANGED}: any new value).
    std::vector<std::string> analytics;
    // Written by hitText, where "-" stands for a parameter that is absent and nothing at all for
    // one that is empty. The crash row therefore ends in "PICrashReporter / " with a trailing
    // space, while "Install_Success / - / -" has neither action nor label.
    std::vector<std::string> hits;
    std::vector<std::string> log;
    // Holds only fields whose value differs from the one before the events. A field set to the
    // value it already had must not be listed, or the row fails.
    std::map<std::string, std::string> report;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace.
// Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const Row& row, std::ostream* stream)
{
    *stream << row.name;
}

// Wires a real report, a real Google reporter and the telemetry together, and replaces the ends
// that would leave the process with the two lists below. GoogleTest makes a new fixture for each
// test, so the lists start empty and a report turned off in one row does not affect the next. The
// TEST_F tests at the end use the fixture too, but have no row and must not call GetParam().
class TelemetryObserver : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        // Set before UserDefaults is built, so that settings kept under the XDG configuration
        // folder go to the temporary folder and not to the one of the user running the tests.
        environment.set("XDG_CONFIG_HOME", (folder / "config").string());
        // Some rows expect values that no event of theirs carries, and these come from here: the
        // label 1001 in ThePostInstallPage is the PID, and the address logged in
        // WhatTheUnarchiverNoted is DownloadApplicationPackageURL. Changing an entry means
        // changing those rows as well.
        bundle = makeTestBundle(folder / "Installer.app", {{"PID", "1001"},
                                                           {"GATrackerID", "UA-1-1"},
                                                           {"InstallApplicationName", "Demo"},
                                                           {"DownloadApplicationPackageURL", packageAddress}});
        report = std::make_unique<PIStatposter>(bundle, "CLIENT");
        defaults = std::make_unique<UserDefaults>("com.example.observer");
        // The objects are built in the order they need each other: the identifier takes the
        // defaults, the reporter takes the identifier, and the telemetry takes the reporter and
        // the report.
        identifier = std::make_unique<ClientIdentifier>(*defaults);
        reporter = std::make_unique<PIGoogleReporter>(*identifier, bundle);
        // Records each hit as text in place of sending it. It is set before the telemetry exists,
        // so no observed event can produce a hit that goes elsewhere.
        reporter->setHitSender([this](const PIGoogleHit& hit) { hits.push_back(hitText(hit.parameters)); });
        // The channels are given by position: the report, the reporter, the receiver of analytics
        // events, the bundle, the machine's hardware and a version text. The last two are
        // functions with fixed answers, which keeps the expected rows independent of the machine
        // the tests run on.
        telemetry = std::make_unique<InstallationTelemetry>(
            InstallationTelemetry::Channels{*report, *reporter,
                                            [this](const PIAnalyticsEvent& event) {
                                                // The dump writes keys in sorted order and without
                                                // spaces, so the expected text must list them
                                                // alphabetically. It also shows the types: a size
                                                // given as text appears as "4096" in quotes, a
                                                // number as 4000 and a duration as 2.0. An event
                                                // without properties ends in null, as in
                                                // "downloader_crash null".
                                                analytics.push_back(event.name + " " + event.properties.dump());
                                            },
                                            bundle,
                                            [] {
                                                // Type 0 makes the rows expect intel_pkg_url. The
                                                // text comes back in TheStart as the label of
                                                // Run_Uname, including its line break, so it is
                                                // passed on untrimmed.
                                                return MachineHardware{0, "Linux host 6.1.0 x86_64\n"};
                                            },
                                            [] { return std::string("12.0.0"); }});
    }

    // Turns a hit's parameters into one comparable line. For ec=Unzip, ea=X, el=Y and
    // Result=Failed it gives "Unzip / X / Y {Result=Failed}".
    static std::string hitText(const std::map<std::string, std::string>& parameters)
    {
        auto part = [&](const char* key) {
            // Looks the key up with find because the map is const and a missing key has to show as
            // "-", which keeps it apart from a key with an empty value.
            auto found = parameters.find(key);
            return found == parameters.end() ? std::string("-") : found->second;
        };
        std::string text = part("ec") + " / " + part("ea") + " / " + part("el");
        for (const auto& [key, value] : parameters) {
            // Whatever is not one of the three named parts is appended in the map's key order. A
            // parameter that a row does not expect thus makes it fail instead of going unnoticed.
            if (key != "ec" && key != "ea" && key != "el") {
                text += " {" + key + "=" + value + "}";
            }
        }
        return text;
    }

    // Takes a snapshot of the whole report as text. The test takes one before and one after the
    // events and compares them, so it needs no list of its own of the fields an event may touch.
    std::map<std::string, std::string> fields() const
    {
        std::map<std::string, std::string> values;
        // A default-built XML serves only as the source of the field names. A field that allKeys()
        // returns is checked in every row without any change here.
        const XML names;
        for (const auto& key : names.allKeys()) {
            values[key] = report->value(key);
        }
        return values;
    }

    ScopedEnvironment environment;
    TemporaryDirectory folder;
    Bundle bundle;
    // Members are destroyed in reverse order, so the telemetry goes before the reporter and the
    // report it was given, and the identifier before the defaults it was built on. Keep this order
    // when adding a member that others depend on.
    std::unique_ptr<PIStatposter> report;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ClientIdentifier> identifier;
    std::unique_ptr<PIGoogleReporter> reporter;
    std::unique_ptr<InstallationTelemetry> telemetry;
    std::vector<std::string> analytics;
    std::vector<std::string> hits;
};

// Feeds one row's events to the telemetry and compares all four channels. The checks are EXPECTs,
// so one run shows every channel that differs and not just the first.
TEST_P(TelemetryObserver, ReportsEachEventOnEveryChannel)
{
    const Row& row = GetParam();
    // Must be taken before the first event, since the report's start values are what the changes
    // are measured against.
    const auto before = fields();
    // Created after SetUp has run, so that lines logged while the fixture was being built do not
    // count as the row's.
    LogCapture log;
    for (const auto& event : row.events) {
        telemetry->observe(event);
    }
    for (const auto& event : row.applicationEvents) {
        telemetry->observe(event);
    }
    // Whole lists are compared, so a missing, additional or reordered entry fails the row. The
    // order between channels is not checked: a hit may come before or after the analytics event of
    // the same step.
    EXPECT_EQ(analytics, row.analytics);
    EXPECT_EQ(hits, row.hits);
    EXPECT_EQ(log.lines(), row.log);
    std::map<std::string, std::string> changes;
    for (const auto& [field, value] : fields()) {
        // Both snapshots use the same key list, so at() finds every field. Fields that kept their
        // value are left out, and a row that names such a field fails below because it is absent
        // from changes.
        if (before.at(field) != value) {
            const auto expected = row.report.find(field);
            // Only where the row says {CHANGED} is the real value swapped for that marker, which
            // lets times match that differ on every run. For ADownloadBegins, downstart becomes
            // {CHANGED} while cdnurllist keeps its real address and must match exactly. A changed
            // field that the row does not list also keeps its real value and so fails the
            // comparison.
            changes[field] = expected != row.report.end() && expected->second == changed ? changed : value;
        }
    }
    EXPECT_EQ(changes, row.report);
}

// Used by UnpackFailed and TheFailureQuestion. In a failed stage the cause shapes the first log
// line, here "There is not enough space in /tmp.", while the kind of failure decides the code and
// the text on the other channels. UnpackFailed and AssessmentRefused show this: both give 2003 and
// the same error_msg, but different first lines. CopyFailed and LaunchFailed are given an empty
// cause, and their rows expect no log line.
const PIFailureCause noSpace{PIFailureCause::Kind::NoSpace, "/tmp"};

// A failed download is split over two events: DownloadEnded makes the analytics event with the
// error, and StageFailed makes the hit, the log lines and downstate 1014, so the StageFailed rows
// for downloads expect no analytics. Unpacking, copying and launching get their analytics event
// from StageFailed itself. In TheInstalledCopyQuestion the Reinstall answer whose last value is
// true makes a click but no hit, hence four clicks and three hits. A raw string whose text
// contains a parenthesis followed by a quote needs a delimiter, as R"x( has.
INSTANTIATE_TEST_SUITE_P(
    Events, TelemetryObserver,
    ::testing::Values(
        // --- The stages on their way ---
        Row{"AnInstalledCopyTurnsTheReportOff", {E::InstalledCopyFound{"/opt/Demo.app"}}, {}, {}, {}, {}, {}},
        Row{"TheApplicationsFolderNotMadeIsLogged",
            {E::ApplicationsFolderNotMade{"Permission denied"}},
            {},
            {},
            {},
            {"Permission denied"},
            {}},
        Row{"TheAddressStageReportsNothing",
            {E::StageBegan{InstallationStage::Address, std::nullopt, false}},
            {},
            {},
            {},
            {},
            {}},
        Row{"ADownloadBegins",
            {E::StageBegan{InstallationStage::Download, package, false}},
            {},
            {R"(downloader_pop {"pop_name":"downloading"})"},
            {"Download_Number / - / -"},
            {},
            {{"downstart", changed}, {"cdnurllist", packageAddress}}},
        Row{"TheDownloadModeIsTold",
            {E::DownloadModeKnown{true}, E::DownloadModeKnown{false}},
            {},
            {},
            {"Download_Mode / 分片下载 / -", "Download_Mode / 全量下载 / -"},
            {},
            {}},
        Row{"TheFirstProgressFixesTheSize",
            {E::DownloadSized{package, 4096}},
            {},
            {R"(downloader_download {"intel_pkg_url":"http://127.0.0.1:9/packages/Demo.zip","pkg_size":"4096","state":"begin"})"},
            {},
            {},
            {}},
        Row{"AShownProgressIsTheReportsProgress", {E::Progress{45.0, 1, 2}}, {}, {}, {}, {}, {{"downprogress", "50"}}},
        Row{"ADeliveredDownload",
            {E::DownloadEnded{package, 4000, 2.0, true, std::nullopt}},
            {},
            {R"(downloader_download {"duration":2.0,"intel_pkg_url":"http://127.0.0.1:9/packages/Demo.zip","pkg_size":4000,"speed":2000,"state":"finish"})"},
            {"Download_Success / - / -", "Download_TimeInterval / 2.00 / -"},
            {},
            {{"packagesize", "4000"}, {"downstate", "1000"}, {"downend", changed}, {"downtime", "2.00"}}},
        Row{"AnUndeliveredDownload",
            {E::DownloadEnded{package, 0, 1.0, false, fardel::NEError{fardel::NEHTTPStatusErrorDomain, 404}}},
            {},
            {R"x(downloader_download {"duration":1.0,"error_code":404,"error_msg":"The operation couldn’t be completed. (NEHTTPStatusErrorDomain error 404.)","intel_pkg_url":"http://127.0.0.1:9/packages/Demo.zip","pkg_size":0,"speed":0,"state":"finish"})x"},
            {},
            {},
            {{"packagesize", "0"}}},
        Row{"UnpackingBegins",
            {E::StageBegan{InstallationStage::Unpack, std::nullopt, false}},
            {},
            {R"(downloader_pop {"pop_name":"installing"})", R"(downloader_install {"state":"begin"})",
             R"(downloader_install {"state":"unzip"})"},
            {},
            {},
            {}},
        Row{"WhatTheUnarchiverNoted",
            {E::UnarchiverNoted{UnarchiveEvent::AssessmentToolMissing},
             E::UnarchiverNoted{UnarchiveEvent::DittoMissing}, E::UnarchiverNoted{UnarchiveEvent::DittoFallbackFailed},
             E::UnarchiverNoted{UnarchiveEvent::DittoFallbackSucceeded}},
            {},
            {},
            {"Unzip / /usr/sbin/spctl文件不存在 / -", "Unzip / /usr/bin/ditto文件不存在 / -",
             "Unzip / 切换ditto命令解压 / /packages/Demo.zip {Result=Failed}",
             "Unzip / 切换ditto命令解压 / /packages/Demo.zip {Result=Succeed}"},
            {"启动默认下载地址：" + packageAddress, "启动默认下载地址：" + packageAddress},
            {}},
        Row{"Unpacked",
            {E::Unpacked{"/tmp/Demo/Demo.app", 0.5}},
            {},
            {},
            {"Unarchive_TimeInterval / 0.50 / -"},
            {},
            {}},
        Row{"TheCacheFailures",
            {E::CacheFailed{E::CacheFailure::NoProductIdentifier, "/tmp/Demo/Demo.app"},
             E::CacheFailed{E::CacheFailure::NoSupportFolder, "/tmp/Demo/Demo.app"},
             E::CacheFailed{E::CacheFailure::FolderNotMade, "E1"},
             E::CacheFailed{E::CacheFailure::PackageNotMoved, "E2"}},
            {},
            {},
            {"Cache_Fail / 缓存失败：无法获取产品BundleID / /tmp/Demo/Demo.app",
             "Cache_Fail / 缓存失败：无法获取应用支持目录 / /tmp/Demo/Demo.app",
             "Cache_Fail / 缓存失败：创建缓存目录失败 / E1", "Cache_Fail / 缓存失败：移动压缩包到缓存目录失败 / E2"},
            {},
            {}},
        Row{"ThePlaceStageBegins",
            {E::StageBegan{InstallationStage::Place, std::nullopt, false}},
            {},
            {R"(downloader_install {"state":"copy"})"},
            {},
            {},
            {{"installstart", changed}}},
        Row{"ACopyError",
            {E::CopyError{"Error Domain=NSPOSIXErrorDomain Code=28 \"No space left on device\""}},
            {},
            {},
            {"Install_Fail / Error Domain=NSPOSIXErrorDomain Code=28 \"No space left on device\" / -"},
            {"Error Domain=NSPOSIXErrorDomain Code=28 \"No space left on device\""},
            {}},
        Row{"Installed",
            {E::Installed{"/opt/Demo.app", "1001", "1.2.0", 3.25}},
            {},
            {R"(downloader_install {"duration":3.25,"error_code":0,"error_msg":"","state":"finish"})"},
            {"Install_Success / - / -", "Install_TimeInterval / 3.25 / -"},
            {},
            {{"installend", changed},
             {"installstate", "2000"},
             {"installtime", "3.25"},
             {"startupproduct", "1001"},
             {"prodcutver", "1.2.0"}}},
        Row{"InstalledFromABundleThatCannotBeRead",
            {E::Installed{"/opt/Demo.app", std::nullopt, std::nullopt, 1.0}},
            {},
            {R"(downloader_install {"duration":1.0,"error_code":0,"error_msg":"","state":"finish"})"},
            {"Install_Success / - / -", "Install_TimeInterval / 1.00 / -"},
            {},
            {{"installend", changed}, {"installstate", "2000"}, {"installtime", "1.00"}}},
        Row{"LaunchAttempts",
            {E::LaunchAttempted{"rxapplaunch://e30="}, E::LaunchAttemptFailed{8, "Exec format error"}},
            {},
            {R"(start_product {"error_code":8,"error_msg":"Exec format error","state":"finish"})"},
            {},
            {"启动传参：rxapplaunch://e30="},
            {}},
        Row{"Launched",
            {E::Launched{"/opt/Demo.app"}},
            {},
            {R"(start_product {"state":"finish"})"},
            {"Launch_Success / /opt/Demo.app / -"},
            {},
            {{"prodstartcode", "100"}, {"prodstarttime", changed}}},
        Row{"ThePostInstallPage",
            {E::PostInstallPage{*URL::fromString("http://127.0.0.1:9/pages/installed?a=1"), true},
             E::PostInstallPage{*URL::fromString("http://127.0.0.1:9/pages/installed?a=1"), false},
             E::PostInstallPage{std::nullopt, false}},
            {},
            {},
            {"Install_Jump_Fail / /pages/installed / 1001"},
            {"跳转到安装成功页: http://127.0.0.1:9/pages/installed?a=1", "跳转安装成功页失败"},
            {}},
        Row{"TheCloseButton",
            {E::CloseButtonClicked{true}, E::CloseButtonClicked{false}},
            {},
            {R"(downloader_pop {"button":" tray_exit","pop_name":"downloading"})",
             R"(downloader_pop {"button":" tray_exit","pop_name":"installing"})"},
            {},
            {},
            {}},
        Row{"AnEndReportsNothing", {E::Ended{PIInstallerEnd::ProductLaunched, true, true, true}}, {}, {}, {}, {}, {}},
        // --- Every failure ---
        Row{"NoAddress",
            {E::StageFailed{InstallationFailure::NoAddress, std::nullopt, {PIFailureCause::Kind::NoPackageAddress}}},
            {},
            {},
            {"Download_Fail / 安装失败：压缩包下载地址为空 / -"},
            {"Installation failed: No address is configured for the package.", "安装失败：压缩包下载地址为空"},
            {{"downstate", "1014"}}},
        Row{"DownloadFailedWithAnError",
            {E::StageFailed{InstallationFailure::DownloadFailed, "Not Found", PIFailureCause::serverStatus(404)}},
            {},
            {},
            {"Download_Fail / 安装失败：压缩包下载失败 / Not Found"},
            {"Installation failed: The server answered 404.", "安装失败：压缩包下载失败"},
            {{"downstate", "1014"}}},
        Row{"DownloadFailedWithoutAnError",
            {E::StageFailed{InstallationFailure::DownloadFailed, std::nullopt, {PIFailureCause::Kind::DownloadFailed}}},
            {},
            {},
            {"Download_Fail / 安装失败：压缩包下载失败 / 找不到下载文件"},
            {"Installation failed: The package could not be downloaded.", "安装失败：压缩包下载失败"},
            {{"downstate", "1014"}}},
        Row{"UnpackFolderMissing",
            {E::StageFailed{InstallationFailure::UnpackFolderMissing,
                            "/tmp/Demo",
                            {PIFailureCause::Kind::NoUnpackFolder, "/tmp"}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：解压目录不存在","state":"unzip"})"},
            {"Install_Fail / 安装失败：解压目录不存在 / /tmp/Demo"},
            {"Installation failed: No folder to unpack the package into could be made in /tmp.",
             "安装失败：解压目录不存在"},
            {{"installstate", "2003"}}},
        Row{"UnsupportedKind",
            {E::StageFailed{InstallationFailure::UnsupportedKind, "RAR", {PIFailureCause::Kind::UnsupportedFormat}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：不支持的程序压缩包格式","state":"unzip"})"},
            {"Install_Fail / 安装失败：不支持的程序压缩包格式 / RAR"},
            {"Installation failed: The package is neither a zip archive, a disk image nor a flat package.",
             "安装失败：不支持的程序压缩包格式"},
            {{"installstate", "2003"}}},
        Row{"UnpackFailed",
            {E::StageFailed{InstallationFailure::UnpackFailed, "dmg", noSpace}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：程序包解压失败","state":"unzip"})"},
            {"Install_Fail / 安装失败：程序包解压失败 / dmg"},
            {"Installation failed: There is not enough space in /tmp.", "安装失败：DMG程序包解压失败"},
            {{"installstate", "2003"}}},
        Row{"AssessmentRefused",
            {E::StageFailed{InstallationFailure::AssessmentRefused, "pkg", {PIFailureCause::Kind::SignatureRejected}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：程序包解压失败","state":"unzip"})"},
            {"Install_Fail / 安装失败：程序包解压失败 / pkg"},
            {"Installation failed: The package's signature was not accepted.", "安装失败：DMG程序包解压失败"},
            {{"installstate", "2003"}}},
        Row{"NoApplication",
            {E::StageFailed{InstallationFailure::NoApplication,
                            "(\n    ReadMe.txt\n)",
                            {PIFailureCause::Kind::NoApplication}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：解压程序包不存在","state":"unzip"})"},
            {"Install_Fail / 安装失败：解压程序包不存在 / (\n    ReadMe.txt\n)"},
            {"Installation failed: The package holds no application.", "安装失败：解压程序包不存在"},
            {{"installstate", "2003"}}},
        Row{"ApplicationMissing",
            {E::StageFailed{InstallationFailure::ApplicationMissing,
                            "/tmp/Demo/Demo.app",
                            {PIFailureCause::Kind::ApplicationMissing}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：解压程序包不存在","state":"copy"})"},
            {"Install_Fail / 安装失败：解压程序包不存在 / /tmp/Demo/Demo.app"},
            {"Installation failed: The unpacked application is gone.", "安装失败：解压程序包不存在"},
            {{"installstate", "2003"}}},
        Row{"NoInstallFolder",
            {E::StageFailed{InstallationFailure::NoInstallFolder,
                            std::nullopt,
                            {PIFailureCause::Kind::NoInstallFolder}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：找不到应用程序目录","state":"copy"})"},
            {"Install_Fail / 安装失败：找不到应用程序目录 / -"},
            {"Installation failed: There is no applications folder to install into.", "安装失败：找不到应用程序目录"},
            {{"installstate", "2003"}}},
        Row{"CopyFailedAndNoOtherFolderChosen",
            {E::FolderChosen{std::nullopt}, E::StageFailed{InstallationFailure::CopyFailed, "/opt/Demo.app", {}}},
            {},
            {R"(downloader_install {"error_code":2003,"error_msg":"安装失败：拷贝应用程序包失败","state":"copy"})"},
            {"Select_Install_Directory / - / -", "Install_Fail / 安装失败：拷贝应用程序包失败 / /opt/Demo.app"},
            {},
            {{"installstate", "2003"}}},
        Row{"LaunchFailed",
            {E::StageFailed{InstallationFailure::LaunchFailed, "{attributes}", {}}},
            {},
            {R"(start_product {"error_code":2508,"error_msg":"应用程序启动失败","state":"finish"})"},
            {"Launch_Fail / - / {attributes}"},
            {},
            {{"prodstartcode", "0"}}},
        // --- The questions and their answers ---
        Row{"AnotherFolderChosen",
            {E::FolderChosen{"/home/u/Apps"}},
            {},
            {},
            {"Select_Install_Directory / /home/u/Apps / -"},
            {},
            {}},
        Row{"TheInstalledCopyQuestion",
            {E::InstalledCopyAsked{{"Demo", true}, "1.2.0"},
             E::InstalledCopyAnswered{InstalledCopyAnswer::Reinstall, "1.2.0", true},
             E::InstalledCopyAnswered{InstalledCopyAnswer::Reinstall, "1.2.0", false},
             E::InstalledCopyAnswered{InstalledCopyAnswer::Launch, "1.2.0", false},
             E::InstalledCopyStarted{std::nullopt}, E::InstalledCopyStarted{"it would not start"},
             E::InstalledCopyAnswered{InstalledCopyAnswer::Close, "", false}},
            {},
            {R"(downloader_pop {"pop_name":"downloader_cover"})",
             R"(downloader_click {"button":"downloader_cover_yes","cover_version":"1.2.0","pop_name":"downloader_cover"})",
             R"(downloader_click {"button":"downloader_cover_yes","cover_version":"1.2.0","pop_name":"downloader_cover"})",
             R"(downloader_click {"button":"downloader_cover_yes","cover_version":"1.2.0","pop_name":"downloader_cover"})",
             R"(downloader_click {"button":"downloader_cover_no","cover_version":"","pop_name":"downloader_cover"})"},
            {"Relaunch / Relaunch_Windows / Relaunch_Windows_ReInstall",
             "Relaunch / Relaunch_Windows / Relaunch_Windows_Launch",
             "Relaunch / Relaunch_Windows / Relaunch_Windows_Close"},
            {"(null)", "it would not start"},
            {}},
        Row{"ReinstallTurnsTheReportOnAgain",
            {E::InstalledCopyFound{"/opt/Demo.app"},
             E::InstalledCopyAnswered{InstalledCopyAnswer::Reinstall, "", false}},
            {},
            {R"(downloader_click {"button":"downloader_cover_yes","cover_version":"","pop_name":"downloader_cover"})"},
            {"Relaunch / Relaunch_Windows / Relaunch_Windows_ReInstall"},
            {},
            {}},
        Row{"TheFailureQuestion",
            {E::InstallationFailedAsked{{noSpace}, 2}, E::InstallationFailedAnswered{FailureAnswer::TryAgain},
             E::InstallationFailedAnswered{FailureAnswer::DirectDownload},
             E::DirectDownloadNotOpened{package, "no browser"}, E::InstallationFailedAnswered{FailureAnswer::Close}},
            {},
            {R"(downloader_pop {"pop_name":"error_installation"})",
             R"(downloader_click {"button":"re-download","pop_name":"error_installation"})",
             R"(downloader_click {"button":"download_installation_package","pop_name":"error_installation"})",
             R"(downloader_click {"button":"close_error_tips","pop_name":"error_installation"})"},
            {"Error / Error_TryAgain / -", "Error / Error_DirectDownload / -", "Error / Error_Quit / -"},
            {packageAddress + ": no browser"},
            {{"retrytips", "2"}, {"browserdown", "1"}}},
        // --- The application ---
        Row{"TheStart",
            {},
            {A::WillFinishLaunching{}, A::DidFinishLaunching{}},
            {"downloader_startup null"},
            {"Installer_Number / - / -", "Task / Run_Uname / Linux host 6.1.0 x86_64\n"},
            {},
            {{"waestart", changed}}},
        Row{"TheQuitPrompt",
            {},
            {A::QuitAsked{}, A::QuitAnswered{QuitAnswer::Continue}, A::QuitAnswered{QuitAnswer::Quit}},
            {R"(downloader_pop {"pop_name":"stop_downloading"})",
             R"(downloader_click {"button":"Continue","pop_name":"stop_downloading_no"})",
             R"(downloader_click {"button":" stop_downloading_yes","pop_name":"stop_downloading"})"},
            {"Quit / Quit_Continue / -", "Quit / Quit_Quit / -"},
            {},
            {}},
        Row{"TheMenuAndTheOtherInstaller",
            {},
            {A::MenuCommandChosen{A::MenuCommand::PrivacyPolicy}, A::MenuCommandChosen{A::MenuCommand::DirectDownload},
             A::RunningInstallerAcknowledged{}},
            {R"(downloader_pop {"pop_name":"privacy_policy"})",
             R"(downloader_click {"button":"OK","cover_version":"","pop_name":"downloading"})"},
            {"Direct Download_Menu / - / -"},
            {},
            {}},
        Row{"ACrashAndTheEnd",
            {},
            {A::CrashOfEarlierRun{}, A::WillTerminate{}},
            {"downloader_crash null"},
            {"Crash / PICrashReporter / "},
            {},
            {{"crash", "1"}, {"waeclose", changed}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Covers what the table cannot: isEnabled() is not one of the report's fields, so the rows with
// InstalledCopyFound would look the same whether or not the report was turned off.
TEST_F(TelemetryObserver, TheReportIsOffFromAnInstalledCopyUntilReinstall)
{
    telemetry->observe(InstallationEvent{E::InstalledCopyFound{"/opt/Demo.app"}});
    EXPECT_FALSE(report->isEnabled());
    // Asked between the other two steps to show that it is the Reinstall answer, and not just any
    // answer, that turns the report on again.
    telemetry->observe(InstallationEvent{E::InstalledCopyAnswered{InstalledCopyAnswer::Close, "", false}});
    EXPECT_FALSE(report->isEnabled()) << "Close keeps it off";
    // The last value is true here, the case for which the table expects no Relaunch hit. The
    // report has to come back on all the same.
    telemetry->observe(InstallationEvent{E::InstalledCopyAnswered{InstalledCopyAnswer::Reinstall, "", true}});
    EXPECT_TRUE(report->isEnabled()) << "Reinstall turns it on, even while the copy still runs";
}

// The fixture's machine is of type 0, so the other key needs a telemetry of its own. Without this
// test only the intel_pkg_url side of the choice would be checked through the telemetry.
TEST_F(TelemetryObserver, AnArmMachineSendsThePackageAddressUnderItsKey)
{
    // Shares the fixture's report, reporter and analytics list, and differs from the fixture's
    // telemetry only in its hardware. The fixture's own object observes nothing in this test, so
    // the list holds only what this one makes.
    InstallationTelemetry arm(InstallationTelemetry::Channels{*report, *reporter,
                                                              [this](const PIAnalyticsEvent& event) {
                                                                  analytics.push_back(event.name + " " +
                                                                                      event.properties.dump());
                                                              },
                                                              bundle,
                                                              [] {
                                                                  return MachineHardware{1, "aarch64"};
                                                              },
                                                              [] { return std::string("12.0.0"); }});
    arm.observe(InstallationEvent{E::DownloadSized{package, 1}});
    // An ASSERT, because reading analytics[0] from an empty list in the next check would be
    // undefined behaviour.
    ASSERT_EQ(analytics.size(), 1u);
    // Searches for the key with its quotes, the colon and the opening quote of the value. This
    // matches the dump's spaceless form and also shows that the address is sent as text.
    EXPECT_NE(analytics[0].find(R"("arm_pkg_url":")"), std::string::npos) << analytics[0];
}

} // namespace
