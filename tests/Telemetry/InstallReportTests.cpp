/*
 * Checks the installation report, a fixed set of 76 named text fields that a PIStatposter holds
 * and writes as XML or JSON. The fixture makes a report from a bundle with known versions and a
 * fixed client identifier. Setters turn dates, numbers and flags into the text of a field, and the
 * tests read that text back through value() and through the parsed document, so that storage and
 * output are checked together. The names and their order come from the table in XML, which has its
 * own test. The last test stands apart and covers the choice of a free temporary folder name.
 */
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "ProductInstaller/Telemetry/Statposter/XML.h"
#include "Support/StandardFolders.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/TestSupport/TestBundle.h"
#include "tests/Unarchiving/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>

namespace {

using namespace std::chrono_literals;

const std::string clientIdentifier = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// A report of an installer bundle with the keys the report reads, at a known zone and language.
class InstallReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With a zone offset of zero a report time equals the Unix time, so at(100) is expected as
        // plain "100" in the tests that leave the zone alone.
        environment.set("TZ", "UTC0");
        environment.set("LANG", "zh_CN.UTF-8");
        environment.unset("LC_ALL");
        environment.unset("LC_MESSAGES");
        bundle = makeTestBundle(folder / "Installer.app",
                                {{"PID", "1001"}, {"CFBundleVersion", "7"}, {"CFBundleShortVersionString", "2.3.4"}});
        // Made last, because a new report already holds values taken from the bundle and the
        // environment, such as the versions and the language.
        report = std::make_unique<PIStatposter>(bundle, clientIdentifier);
    }

    static PIStatposter::Date at(std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); }

    ScopedEnvironment environment;
    TemporaryDirectory folder;
    Bundle bundle;
    std::unique_ptr<PIStatposter> report;
};

TEST(ReportFieldNames, AreTheSeventySixNamesInDocumentOrderMisspellingsKept)
{
    XML xml;
    const auto& keys = xml.allKeys();
    // Asserted, not just expected: the indexes used below go up to 74 and would run past the end
    // of a shorter list.
    ASSERT_EQ(keys.size(), 76u);
    EXPECT_EQ(keys.front(), "client_sign");
    EXPECT_EQ(keys.back(), "cdnurllist");
    // Each reader yields its own name, and stands where the table puts it.
    const std::pair<const std::string&, size_t> placed[] = {
        {xml.prodcutver(), 4},    {xml.waestart(), 11},      {xml.downstate(), 20},  {xml.crash(), 31},
        {xml.browserdown(), 47},  {xml.closetype(), 49},     {xml.retrytips(), 50},  {xml.vaz_tracker(), 61},
        {xml.downgrogress(), 62}, {xml.xmlprodcutver(), 65}, {xml.srceensize(), 72}, {xml.syslang(), 74},
    };
    for (const auto& [name, index] : placed) {
        EXPECT_EQ(keys[index], name);
    }
    // The loop above only proves that readers and table agree. These literals fix the spelling
    // itself, which would otherwise pass if both were changed together; the names are part of the
    // document that is written.
    EXPECT_EQ(xml.prodcutver(), "prodcutver");
    EXPECT_EQ(xml.downgrogress(), "downgrogress");
    EXPECT_EQ(xml.srceensize(), "srceensize");
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 76u) << "no name twice";
}

TEST_F(InstallReport, ANewReportHoldsEveryFieldWithItsStartValue)
{
    const ReportDocument document = readReport(report->xmlData());
    ASSERT_TRUE(document.valid) << report->xmlData();
    EXPECT_EQ(document.version, "1.0");
    EXPECT_EQ(document.encoding, "UTF-8");
    // The client identifier and the product number appear twice in the document, as attributes of
    // the root element and as fields.
    EXPECT_EQ(document.attributes,
              (std::map<std::string, std::string>{{"client_sign", clientIdentifier}, {"product_id", "1001"}}));
    // Lists only the fields that don't start empty; the loop below expects "" for a name not found
    // here. The two durations start as "0.00", in the format their setters write, while dates and
    // counters start as "0".
    const std::map<std::string, std::string> startValues = {
        {"client_sign", clientIdentifier},
        {"product_id", "1001"},
        {"waever", "7"},
        {"waeversion", "2.3.4"},
        {"winver", operatingSystemVersionString()},
        {"winbits", "64"},
        {"waestart", "0"},
        {"waeend", "0"},
        {"resumedown", "0"},
        {"downstart", "0"},
        {"downend", "0"},
        {"installstart", "0"},
        {"installend", "0"},
        {"downstate", "1017"},
        {"installstate", "2005"},
        {"prodstarttime", "0"},
        {"downtime", "0.00"},
        {"installtime", "0.00"},
        {"crash", "0"},
        {"timezone", "0"},
        {"preinstalled", "0"},
        {"selectlang", "zh"},
        {"browserdown", "0"},
        {"downpackagebits", "64"},
        {"retrytips", "0"},
        {"waeclose", "0"},
        {"platform", "mac"},
        {"syslang", "zh"},
    };
    const XML xml;
    // The size has to be right before the loop, which uses the same index for the document's
    // fields and the name table.
    ASSERT_EQ(document.fields.size(), 76u);
    for (size_t i = 0; i < document.fields.size(); ++i) {
        const auto& [name, value] = document.fields[i];
        EXPECT_EQ(name, xml.allKeys()[i]);
        auto start = startValues.find(name);
        EXPECT_EQ(value, start == startValues.end() ? "" : start->second) << name;
        EXPECT_EQ(report->value(name), value) << name;
    }
    // An unknown name gives the same answer as an empty field, so value() can't be used to find
    // out whether a field exists.
    EXPECT_EQ(report->value("no such field"), "");
}

TEST_F(InstallReport, ReportTimesAreTheUnixTimeLessTheLocalZoneOffset)
{
    // The offset is counted in seconds east of Greenwich and subtracted: GMT+8 gives 1700000000 -
    // 28800 = 1699971200, and GMT-3:30 gives 1700000000 + 12600 = 1700012600. The signs in the
    // zone strings are reversed, as POSIX defines them.
    const std::time_t unixTime = 1700000000;
    const struct {
        const char* zone;
        long offset;
    } zones[] = {
        {"UTC0", 0},
        {"<+08>-8", 8 * 3600},             // GMT+8
        {"<-0330>3:30", -3 * 3600 - 1800}, // GMT-3:30
        {"<+0545>-5:45", 5 * 3600 + 2700}, // GMT+5:45
    };
    for (const auto& zone : zones) {
        // The report was made under UTC0, yet the times must follow the zone in force now. An
        // offset remembered from construction would fail from the second row on.
        environment.set("TZ", zone.zone);
        report->setLaunchDate(at(unixTime));
        EXPECT_EQ(report->value("waestart"), std::to_string(unixTime - zone.offset)) << zone.zone;
        // The interval keeps its fraction of a second, while the report field holds whole seconds
        // only.
        EXPECT_DOUBLE_EQ(PIStatposter::timeInterval(at(unixTime) + 500ms), unixTime - zone.offset + 0.5) << zone.zone;
    }
    // Truncated, not rounded.
    environment.set("TZ", "UTC0");
    // With rounding, 999 ms would carry the value to 1700000001.
    report->setCloseDate(at(unixTime) + 999ms);
    EXPECT_EQ(report->value("waeclose"), std::to_string(unixTime));
}

TEST_F(InstallReport, EverySetterWritesItsFieldInItsFormat)
{
    // The ampersand in the address must be escaped in the XML, yet both value() and the parsed
    // document have to return it as it was given.
    const URL package = *URL::fromString("http://127.0.0.1/packages/Demo.zip?x=1&y=2");
    // The rows run in turn on one report, so a later row overwrites an earlier one for the same
    // field. Durations get two decimals (3.14159 becomes "3.14") and flags become "1" or "0".
    // Since at() is static, the lambdas can call it without a capture.
    const struct {
        std::function<void(PIStatposter&)> set;
        const char* field;
        const char* text;
    } cases[] = {
        {[](PIStatposter& r) { r.setLaunchDate(at(100)); }, "waestart", "100"},
        {[](PIStatposter& r) { r.setTerminateDate(at(101)); }, "waeend", "101"},
        {[](PIStatposter& r) { r.setCloseDate(at(102)); }, "waeclose", "102"},
        {[](PIStatposter& r) { r.setStartDownloadDate(at(103)); }, "downstart", "103"},
        {[](PIStatposter& r) { r.setEndDownloadDate(at(104)); }, "downend", "104"},
        {[](PIStatposter& r) { r.setStartInstallDate(at(105)); }, "installstart", "105"},
        {[](PIStatposter& r) { r.setEndInstallDate(at(106)); }, "installend", "106"},
        {[](PIStatposter& r) { r.setOpenDate(at(107)); }, "prodstarttime", "107"},
        {[](PIStatposter& r) { r.setOpenState(100); }, "prodstartcode", "100"},
        {[](PIStatposter& r) { r.setOpenState(0); }, "prodstartcode", "0"},
        {[](PIStatposter& r) { r.setDownloadTimeInterval(12.5); }, "downtime", "12.50"},
        {[](PIStatposter& r) { r.setInstallTimeInterval(3.14159); }, "installtime", "3.14"},
        {[](PIStatposter& r) { r.setDownloadState(1014); }, "downstate", "1014"},
        {[](PIStatposter& r) { r.setInstallState(2003); }, "installstate", "2003"},
        {[](PIStatposter& r) { r.setProductVersion("1.2.0"); }, "prodcutver", "1.2.0"},
        {[](PIStatposter& r) { r.setProductID("1001"); }, "startupproduct", "1001"},
        {[](PIStatposter& r) { r.setCloseType(0); }, "closetype", "0"},
        {[](PIStatposter& r) { r.setDownloadProgress(111); }, "downprogress", "111"},
        {[](PIStatposter& r) { r.setTryCount(2); }, "retrytips", "2"},
        {[](PIStatposter& r) { r.setPackagesize("5242880"); }, "packagesize", "5242880"},
        {[](PIStatposter& r) { r.setDirectDownload(true); }, "browserdown", "1"},
        {[](PIStatposter& r) { r.setCrash(true); }, "crash", "1"},
        {[](PIStatposter& r) { r.setCrash(false); }, "crash", "0"},
        {[package](PIStatposter& r) { r.setDownloadURL(package); }, "cdnurllist",
         "http://127.0.0.1/packages/Demo.zip?x=1&y=2"},
    };
    for (const auto& setter : cases) {
        setter.set(*report);
        EXPECT_EQ(report->value(setter.field), setter.text) << setter.field;
        EXPECT_EQ(readReport(report->xmlData())[setter.field], setter.text) << setter.field;
    }
    // values() returns what the setters were given in its own type, not the text of the fields.
    // The crash flag is false because setCrash(false) is the later of its two rows.
    const auto values = report->values();
    EXPECT_EQ(values.downloadURL, package);
    EXPECT_EQ(values.tryCount, 2);
    EXPECT_EQ(values.launchDate, at(100));
    EXPECT_FALSE(values.crash);
    EXPECT_EQ(readReport(report->xmlData()).fields.size(), 76u) << "setters add no element";
}

TEST_F(InstallReport, ASecondDownloadAfterAnErrorOverwritesTheFirstOnesFields)
{
    const URL first = *URL::fromString("http://127.0.0.1/packages/Demo.zip");
    const URL second = *URL::fromString("http://127.0.0.1/packages/Spare.zip");
    // The first download starts and fails; the error dialog is shown; Try Again.
    report->setStartDownloadDate(at(1000));
    report->setDownloadState(1017);
    report->setDownloadURL(first);
    report->setDownloadState(1014);
    report->setTryCount(1);
    report->setStartDownloadDate(at(2000));
    // The second attempt puts the state back to 1017, which is also the start value, until its own
    // failure sets 1014 again.
    report->setDownloadState(1017);
    report->setDownloadURL(second);
    // It fails too; the dialog is shown a second time.
    report->setDownloadState(1014);
    // The caller passes the total number of times the dialog was shown; the report stores that
    // number and doesn't count by itself.
    report->setTryCount(2);

    const ReportDocument document = readReport(report->xmlData());
    // A field holds one value, so the report describes the latest attempt and keeps neither the
    // start time nor the address of the first.
    EXPECT_EQ(document["downstart"], "2000");
    EXPECT_EQ(document["cdnurllist"], second.absoluteString());
    EXPECT_EQ(document["downstate"], "1014");
    EXPECT_EQ(document["retrytips"], "2");
    EXPECT_EQ(document.fields.size(), 76u);
}

TEST_F(InstallReport, TextsAreEscapedAsXmlRequiresAndNothingElse)
{
    // Combines markup characters, both kinds of quotes, non-ASCII text, something that looks
    // percent-encoded, and "]]>", which XML doesn't allow literally in text. Parsing the document
    // must give back exactly this string.
    const std::string awkward = "a<b & \"c\" > 'd' 演示 %41 ]]>";
    report->setProductVersion(awkward);
    // The identifier also goes into an attribute of the root, where an unescaped double quote
    // would end the value early.
    PIStatposter quoted(bundle, "id\"<&>");
    const ReportDocument document = readReport(report->xmlData());
    ASSERT_TRUE(document.valid);
    EXPECT_EQ(document["prodcutver"], awkward);
    // Searches the raw bytes, because the parsed value would look the same if these characters had
    // been written as numeric references.
    EXPECT_NE(report->xmlData().find("演示 %41"), std::string::npos) << "no other encoding";
    const ReportDocument quotedDocument = readReport(quoted.xmlData());
    ASSERT_TRUE(quotedDocument.valid);
    EXPECT_EQ(quotedDocument.attributes.at("client_sign"), "id\"<&>");
}

TEST_F(InstallReport, WritingAFieldItDoesNotHoldAddsItAtTheEnd)
{
    // The value comes first and the field name second. Writing the same new name again replaces
    // its text, so the report grows by one element, from 76 to 77, and not by two.
    report->setXMLELement("extra value", "custom_field");
    report->setXMLELement("second", "custom_field");
    const ReportDocument document = readReport(report->xmlData());
    ASSERT_EQ(document.fields.size(), 77u);
    EXPECT_EQ(document.fields.back(), (std::pair<std::string, std::string>{"custom_field", "second"}));
    EXPECT_EQ(report->value("custom_field"), "second");
    // "vaz_tracker" is both the root and an empty field.
    EXPECT_EQ(document["vaz_tracker"], "");
}

TEST_F(InstallReport, TheJsonFormHoldsEveryFieldAsText)
{
    report->setTryCount(3);
    const auto json = nlohmann::json::parse(report->jsonData());
    ASSERT_TRUE(json.is_object());
    // Fields of the same name would collapse into one member of a JSON object, so this count also
    // relies on the names being distinct.
    EXPECT_EQ(json.size(), 76u);
    EXPECT_EQ(json["retrytips"], "3");
    EXPECT_EQ(json["downtime"], "0.00");
    EXPECT_NE(report->jsonData().find('\n'), std::string::npos) << "pretty-printed";
}

TEST_F(InstallReport, AJsonFormThatCannotBeWrittenFallsBackToTheXmlAndIsReported)
{
    // The recorder and the log capture are set up before the failing call, so that both can
    // observe it.
    HitRecorder hits("Resporter");
    LogCapture log;
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this value can't be written as a
    // JSON string.
    report->setProductVersion("\xff\xfe not UTF-8");
    const std::string data = report->jsonData();
    // The failure doesn't reach the caller as an exception; the returned text is then XML, so a
    // caller can't assume that it parses as JSON.
    EXPECT_EQ(data, report->xmlData());
    expectFailureReported(log, "Got an error: ", hits.hits(), "Resporter", "Json_Data");
}

TEST_F(InstallReport, TheSendingFlagStartsSetAndFollowsItsSetter)
{
    EXPECT_TRUE(report->isEnabled());
    report->setEnabled(false);
    EXPECT_FALSE(report->isEnabled());
    report->setEnabled(true);
    EXPECT_TRUE(report->isEnabled());
}

TEST(UniqueTempDirectory, TakesTheFirstNameNotInUse)
{
    const auto temporary = StandardFolders::temporary();
    std::filesystem::remove_all(temporary / "Temp");
    auto first = PIStatposter::createUniqueTempDirectory();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, temporary / "Temp");
    // A plain file takes the name as much as a folder does, so the next call has to skip "Temp(1)"
    // and go on to "Temp(2)".
    writeFile(temporary / "Temp(1)", "a file, not a folder");
    auto second = PIStatposter::createUniqueTempDirectory();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, temporary / "Temp(2)");
    EXPECT_TRUE(std::filesystem::is_directory(*second));
    // These names lie in the shared temporary folder and not in a TemporaryDirectory, so the test
    // removes them itself; remove_all handles the file and the folders alike.
    for (const char* name : {"Temp", "Temp(1)", "Temp(2)"}) {
        std::filesystem::remove_all(temporary / name);
    }
}

} // namespace
