/*
 * Checks the step that sends the installation report when the installer ends, and the separate
 * side request, against the services simulator. commitStatpost takes one of two paths: it hands
 * the report to the upload tool in the bundle and returns at once, or, when that tool is absent or
 * cannot be started, posts in process and waits for the end. The tests tell the paths apart by the
 * closetype and waeend fields, which are filled in on the in-process path. Because of this
 * difference, tests of the tool path poll for a result, while tests of the other path read the
 * simulator directly.
 */
#include "ProductInstaller/Telemetry/PITelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "tests/Telemetry/TelemetryTestSupport.h"
#include "tests/TestSupport/LogCapture.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"
#include "tests/Unarchiving/ArchiveFixtures.h"
#include "tests/Workflow/WorkflowTestSupport.h"
#include "tests/demo/SimulatorFixture.h"

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Kept without braces here; the request queries are expected to carry it inside percent-encoded
// braces, %7B and %7D.
const std::string clientIdentifier = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const std::string reportPath = "/rest/v2/downloader/track";

// The exit step against the services simulator, with the upload tool in the bundle or not.
class ReportCommit : public SimulatorTest {
protected:
    // The zone is fixed at UTC+8 so that the time checks below do not depend on the machine's own
    // zone; it shifts report times by 28800 seconds.
    void SetUp() override
    {
        environment.set("TZ", "<+08>-8");
        SimulatorTest::SetUp();
    }

    // The service keys point the bundle at the simulator. A test that makes several bundles has to
    // give each its own name, since they share one folder.
    Bundle installer(bool withUploadTool, const std::string& name = "Installer.app")
    {
        PlistDictionary info = simulatorServiceKeys(*simulator);
        info["PID"] = "1001";
        return makeProbeBundle(folder / name, info, withUploadTool);
    }

    // The reports that arrived, once `count` have.
    std::vector<ReportDocument> arrivedReports(size_t count)
    {
        // A timeout is recorded as a failure but does not stop the test, and the list is read
        // afresh afterwards. It can therefore hold fewer or more reports than asked for, which is
        // why callers assert the size before they index it.
        EXPECT_TRUE(waitUntil([&] { return storedReports(*simulator).size() >= count; }));
        std::vector<ReportDocument> reports;
        for (const auto& body : storedReports(*simulator)) {
            reports.push_back(readReport(body));
        }
        return reports;
    }

    ScopedEnvironment environment;
};

// With no download, the state fields keep their start values 1017 and 2005 and the durations read
// 0.00. Only the launch and close dates are set, so waestart is not 0 while downstart still is.
TEST_F(ReportCommit, ARunEndingBeforeAnyDownloadSendsEveryFieldWithItsStartValues)
{
    const Bundle bundle = installer(true);
    PIStatposter report(bundle, clientIdentifier);
    report.setLaunchDate(std::chrono::system_clock::now());
    report.setCloseDate(std::chrono::system_clock::now());
    commitStatpost(report, bundle, clientIdentifier);

    auto reports = arrivedReports(1);
    ASSERT_EQ(reports.size(), 1u);
    const ReportDocument& sent = reports[0];
    ASSERT_TRUE(sent.valid);
    EXPECT_EQ(sent.fields.size(), 76u);
    EXPECT_EQ(sent["downstate"], "1017");
    EXPECT_EQ(sent["installstate"], "2005");
    EXPECT_EQ(sent["downtime"], "0.00");
    EXPECT_EQ(sent["installtime"], "0.00");
    EXPECT_EQ(sent["downstart"], "0");
    EXPECT_EQ(sent["product_id"], "1001");
    EXPECT_NE(sent["waestart"], "0");
    // The report object is read again after the commit: handing it to the tool must leave its
    // fields as they were sent.
    EXPECT_EQ(readReport(report.xmlData()).fields, sent.fields) << "the report as it stood";
    auto requests = logged(reportPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["query"], "client_sign=%7B" + clientIdentifier + "%7D");
}

// The counterpart of the in-process case below, where the same two fields are filled in. The
// report object's own closetype is checked too, so a change made after the hand-over would also
// show.
TEST_F(ReportCommit, WithTheUploadToolTheCloseTypeStaysEmptyAndTheTerminateTimeZero)
{
    const Bundle bundle = installer(true);
    PIStatposter report(bundle, clientIdentifier);
    commitStatpost(report, bundle, clientIdentifier);
    auto reports = arrivedReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["closetype"], "");
    EXPECT_EQ(reports[0]["waeend"], "0");
    EXPECT_EQ(report.value("closetype"), "");
}

TEST_F(ReportCommit, WithoutTheUploadToolTheInstallerPostsItselfAndWaits)
{
    const Bundle bundle = installer(false);
    PIStatposter report(bundle, clientIdentifier);
    // Both bounds use the report's own clock and are cut to whole seconds like the field, so a
    // commit within a single second still passes. At UTC+8 a Unix time of 1700000000 stands as
    // 1699971200.
    const auto before = static_cast<long>(PIStatposter::timeInterval(std::chrono::system_clock::now()));
    commitStatpost(report, bundle, clientIdentifier);
    const auto after = static_cast<long>(PIStatposter::timeInterval(std::chrono::system_clock::now()));

    // Waited for: the report is there as soon as the step returns.
    auto reports = storedReports(*simulator);
    ASSERT_EQ(reports.size(), 1u);
    const ReportDocument sent = readReport(reports[0]);
    EXPECT_EQ(sent["closetype"], "0");
    const long terminated = std::stol(sent["waeend"]);
    EXPECT_GE(terminated, before);
    EXPECT_LE(terminated, after);
    // GMT+8: the report time is 8 hours behind the Unix time.
    EXPECT_NEAR(static_cast<double>(terminated), static_cast<double>(std::time(nullptr) - 28800), 5.0);
}

TEST_F(ReportCommit, TheUploadToolGetsTheReportAndTheClientAndIsNotWaitedFor)
{
    const Bundle bundle = installer(false);
    // A stand-in tool that writes down its arguments, waits (up to 30 s) for the test to let
    // it go, and leaves a file when it ends.
    const std::string arguments = (folder / "arguments").string();
    const std::string release = (folder / "release").string();
    const std::string ended = (folder / "ended").string();
    // The order of the writes matters: the report goes to its own file first, and the argument
    // count and client are then moved into place in one step. Once the arguments file exists, both
    // are complete. The loop makes 600 rounds of 0.05 s, which gives the 30 s limit.
    writeFile(bundle.resourcesPath() / "Statpost",
              "#!/bin/sh\n"
              "printf '%s' \"$1\" > '" +
                  arguments +
                  ".report'\n"
                  "printf '%s\\n' \"$#\" \"$2\" > '" +
                  arguments + ".part' && mv '" + arguments + ".part' '" + arguments +
                  "'\n"
                  "i=0; while [ ! -e '" +
                  release +
                  "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "touch '" +
                  ended + "'\n",
              0755);
    PIStatposter report(bundle, clientIdentifier);
    commitStatpost(report, bundle, clientIdentifier);
    // The release file does not exist yet, so the tool cannot have ended unless the step waited
    // out the whole loop.
    EXPECT_FALSE(std::filesystem::exists(ended)) << "the step came back while the tool still ran";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(arguments); }));
    // The leading 2 is the argument count: the report first, then the client without braces.
    EXPECT_EQ(readFile(arguments), "2\n" + clientIdentifier + "\n");
    EXPECT_EQ(readFile(arguments + ".report"), report.xmlData());
    writeFile(release, "");
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(ended); }));
    EXPECT_TRUE(storedReports(*simulator).empty()) << "the installer posts nothing itself";
}

// The tool's file is there but has lost its execute bits, so starting it fails. The fallback posts
// in process and waits, hence the direct read without polling and the closetype of "0".
TEST_F(ReportCommit, AnUploadToolThatCannotBeStartedLeavesThePostToTheInstaller)
{
    const Bundle bundle = installer(true);
    ::chmod((bundle.resourcesPath() / "Statpost").c_str(), 0644);
    PIStatposter report(bundle, clientIdentifier);
    commitStatpost(report, bundle, clientIdentifier);
    auto reports = storedReports(*simulator);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(readReport(reports[0])["closetype"], "0");
}

TEST_F(ReportCommit, ATurnedOffReportIsNeverSent)
{
    // An installed copy was found and the user did not install again.
    for (bool withUploadTool : {true, false}) {
        // Both paths are tried, because a disabled report must neither start the tool nor post in
        // process.
        const Bundle bundle = installer(withUploadTool, withUploadTool ? "WithTool.app" : "WithoutTool.app");
        PIStatposter report(bundle, clientIdentifier);
        report.setEnabled(false);
        commitStatpost(report, bundle, clientIdentifier);
        std::promise<void> handled;
        // Asking the disabled report directly must still call the handler, or a caller waiting for
        // it would hang. The zero wait shows that it ran before report returned.
        report.report([&] { handled.set_value(); });
        EXPECT_EQ(handled.get_future().wait_for(0s), std::future_status::ready) << "the handler runs at once";
    }
    // What a started tool would have sent has had time to arrive: the simulator answers a
    // report in milliseconds.
    const Bundle bundle = installer(true);
    // The marker has a client of its own and is committed last, so a stray report from the loop
    // would show up as a second entry or as the wrong client.
    PIStatposter marker(bundle, "FFFFFFFF-0000-4000-8000-000000000000");
    commitStatpost(marker, bundle, "FFFFFFFF-0000-4000-8000-000000000000");
    auto reports = arrivedReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["client_sign"], "FFFFFFFF-0000-4000-8000-000000000000");
}

TEST_F(ReportCommit, AReportWithoutAnAddressStartsNothingAndSendsNothing)
{
    // A stand-in upload tool that leaves a file named for its report's client when started.
    const auto standInTool = [&](const Bundle& bundle) {
        // The tool receives the client as its second argument, so the name of the file left behind
        // tells which report started it.
        writeFile(bundle.resourcesPath() / "Statpost",
                  "#!/bin/sh\ntouch '" + folder.path().string() + "'/started-\"$2\"\n", 0755);
    };
    // The second base is a bare host name without a scheme. The base is also part of the bundle
    // names, which keeps the two rounds apart in the shared folder.
    for (const char* base : {"", "reports.example.com"}) {
        SCOPED_TRACE(base);
        PlistDictionary info = simulatorServiceKeys(*simulator);
        info["ReportBaseURL"] = base;
        info["SideReportBaseURL"] = base;
        const Bundle withoutTool = makeProbeBundle(folder / (base + std::string("WithoutTool.app")), info, false);
        PIStatposter report(withoutTool, clientIdentifier);
        commitStatpost(report, withoutTool, clientIdentifier); // would post in process and wait

        bool completed = false;
        // A plain flag is enough, as the handler has to run before the call returns; the flag is
        // read on the next line without waiting.
        postYapiRequest(withoutTool, clientIdentifier, [&] { completed = true; });
        EXPECT_TRUE(completed) << "completed at once, without a request on its way";

        const Bundle withTool = makeProbeBundle(folder / (base + std::string("WithTool.app")), info, false);
        standInTool(withTool);
        PIStatposter handedOver(withTool, clientIdentifier);
        // Nothing can be checked here yet, since the step does not wait for a tool it starts. The
        // check for a started file comes after the marker's tool has run.
        commitStatpost(handedOver, withTool, clientIdentifier);
    }
    // A tool started for a report that has an address has had time to start by the time this
    // one's file is there; the tools of the reports without one left none.
    const Bundle on = installer(false, "On.app");
    standInTool(on);
    PIStatposter marker(on, "FFFFFFFF-0000-4000-8000-000000000000");
    commitStatpost(marker, on, "FFFFFFFF-0000-4000-8000-000000000000");
    ASSERT_TRUE(
        waitUntil([&] { return std::filesystem::exists(folder / "started-FFFFFFFF-0000-4000-8000-000000000000"); }));
    EXPECT_FALSE(std::filesystem::exists(folder / ("started-" + clientIdentifier)));
    EXPECT_TRUE(storedReports(*simulator).empty());
    EXPECT_TRUE(logged("/project/314/interface/api/50381").empty());
}

TEST_F(ReportCommit, TheSideRequestCarriesTheProductAndTheClientInBraces)
{
    // The side request does not involve the upload tool. Its data travels in the query, product
    // first and then client, and the POST body is empty.
    const Bundle bundle = installer(false);
    std::promise<void> done;
    postYapiRequest(bundle, clientIdentifier, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    auto requests = logged("/project/314/interface/api/50381");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["query"], "product_id=1001&client_sign=%7B" + clientIdentifier + "%7D");
    EXPECT_EQ(requests[0]["body_size"], 0);
}

TEST_F(ReportCommit, AFailedPostIsLoggedAndReportedAndStillEnds)
{
    // Each row names the address key to make unreachable, the call to send, and the log line and
    // action expected from the failure. Both calls return after the attempt has ended, so the
    // results can be checked straight away.
    const struct {
        const char* key;
        std::function<void(const Bundle&)> send;
        const char* line;
        const char* action;
    } requests[] = {
        {"ServiceBaseURL",
         [](const Bundle& bundle) {
             PIStatposter report(bundle, clientIdentifier);
             commitStatpost(report, bundle, clientIdentifier); // waits for the in-process post
         },
         "ZIV数据收集文件上传失败! ", "ZIV数据收集文件上传失败"},
        {"SideReportBaseURL",
         [](const Bundle& bundle) {
             std::promise<void> done;
             postYapiRequest(bundle, clientIdentifier, [&] { done.set_value(); });
             ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
         },
         "发送Yapi串联接口请求失败! ", "发送Yapi串联接口请求失败"},
    };
    for (const auto& request : requests) {
        const Bundle bundle =
            makeProbeBundle(folder / (std::string(request.key) + ".app"), {{request.key, unreachableBaseURL()}}, false);
        // The recorder and the log capture are made before the send and anew in each round, so a
        // failure is not counted for the other request.
        HitRecorder hits("Report_Fail");
        LogCapture log;
        request.send(bundle);
        expectFailureReported(log, request.line, hits.hits(), "Report_Fail", request.action);
    }
}

} // namespace
