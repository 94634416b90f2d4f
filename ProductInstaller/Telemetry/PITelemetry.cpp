/*
 * Starts the installer's reporting and winds it down again: it connects the analytics tracker,
 * posts the install report and the side report, and logs the markers of earlier crashes. Events
 * tracked before the tracker is set up wait in PIAnalytics and flow on once a sink is set here.
 * The tracker and both reports depend on what reportingChannels allows. The exit hand-over also
 * waits for requests begun through TelemetryRequests, so it belongs after the last of them.
 */
#include "ProductInstaller/Telemetry/PITelemetry.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/ChildProcess.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Telemetry/AnalyticsCommonProperties.h"
#include "ProductInstaller/Telemetry/AnalyticsTracker/PIAnalyticsTracker.h"
#include "ProductInstaller/Telemetry/CrashReporter/PICrashReporter.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/NetTool.h"
#include "ProductInstaller/Telemetry/PIAnalytics.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "ProductInstaller/Telemetry/TelemetryRequests.h"
#include "ProductInstaller/Telemetry/TrackingConsent.h"
#include "Support/AtomicFile.h"
#include "Support/Log.h"
#include "Support/PercentEncoding.h"
#include "Support/StandardFolders.h"

#include <future>
#include <mutex>
#include <sstream>

namespace {

// How long the exit hand-over waits at most for the analytics events and the requests still
// on their way; an endpoint that does not answer must not keep the installer from quitting.
constexpr auto exitWait = std::chrono::seconds(15);

// Guards the pointer below, not the tracker's own work; callers copy the pointer and release the
// lock before using it for long.
std::mutex trackerMutex;
PIAnalyticsTracker* sharedTracker = nullptr; // never destroyed once started

std::string withTrailingSlash(std::string text)
{
    if (!text.ends_with('/')) {
        text += '/';
    }
    return text;
}

// An unreadable marker still gets its heading line, with no lines after it. The marker is removed
// once logged, and the error_code form keeps a failed removal from throwing.
void reportMarker(PICrashReporterDelegate& delegate, const std::filesystem::path& marker)
{
    const std::string log = delegate.applicationLog();
    SystemLog::writef("Crash of an earlier run (%s); application log: %s", marker.filename().c_str(), log.c_str());
    std::istringstream lines(readWholeFile(marker).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        SystemLog::write(line);
    }
    std::error_code error;
    std::filesystem::remove(marker, error);
}

} // namespace

std::filesystem::path telemetryFolder(const Bundle& bundle)
{
    return StandardFolders::applicationSupport() / bundleID(bundle).value_or("ProductInstaller");
}

std::string analyticsServerURL(const Bundle& bundle)
{
    std::string host = analyticsServerHost(bundle);
    if (host.empty()) {
        return {};
    }
    // Only digits after the colon count as a port: "host:443" is kept as it is, while "host"
    // becomes "host:8106".
    const auto colon = host.find(':');
    const bool hasPort = colon != std::string::npos && colon + 1 < host.size() &&
                         host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
    return "https://" + host + (hasPort ? "" : ":8106") + "/sa?project=UA_Vaz_Web";
}

void initAnalyticsTracker(const Bundle& bundle, const std::string& clientIdentifier)
{
    // Held to the end, so that two callers cannot both find no tracker and create one each.
    std::lock_guard lock(trackerMutex);
    if (sharedTracker) {
        return;
    }
    if (!reportingChannels(bundle).analytics) {
        // No tracker, no store, no thread: the events tracked so far and later are dropped.
        if (userOptedOutOfTracking()) {
            SystemLog::write("DO_NOT_TRACK is set: no analytics events and no Google Analytics hits are sent");
        }
        // A sink that discards is needed here: with none set, PIAnalytics would go on collecting
        // events in memory. Setting it also empties what has been waiting.
        PIAnalytics::setSink([](const std::string&, const PIAnalytics::Properties&) {});
        return;
    }
    PIAnalyticsTracker::Options options;
    options.serverURL = analyticsServerURL(bundle);
    options.extraCAFile = trustedCAFile(bundle);
    options.storeFile = telemetryFolder(bundle) / "AnalyticsEvents.sqlite";
    options.distinctID = clientIdentifier;
    sharedTracker = new PIAnalyticsTracker(options);
    // The machine type and address are read once, at this point; a later change of network does
    // not alter the registered values.
    for (const auto& [key, value] :
         analyticsCommonProperties(bundle, machineHardwareType(), NetTool::hostAddress(NetTool::getIPAddresses()))) {
        sharedTracker->registerSuperProperty(key, value);
    }
    // Comes last because setSink passes the waiting events on before it returns, and they should
    // find the common properties registered. The plain pointer can be captured since the tracker
    // is never destroyed.
    PIAnalytics::setSink(
        [tracker = sharedTracker](const std::string& event, const PIAnalytics::Properties& properties) {
            tracker->track(event, properties);
        });
}

void commitAnalyticsEvents()
{
    // One deadline covers both waits: if the flush takes 10 of the 15 seconds, the requests get
    // the remaining 5.
    const auto deadline = std::chrono::steady_clock::now() + exitWait;
    PIAnalyticsTracker* tracker = nullptr;
    {
        std::lock_guard lock(trackerMutex);
        tracker = sharedTracker;
    }
    if (tracker) {
        // Shared with the callback, which may still run after the wait has given up and this
        // function has moved on.
        auto flushed = std::make_shared<std::promise<void>>();
        tracker->flush([flushed] { flushed->set_value(); });
        if (flushed->get_future().wait_until(deadline) != std::future_status::ready) {
            SystemLog::write("Analytics events not all sent before exit; the rest go with a later run");
        }
        // No request of the tracker may still run once the process ends and its TLS and HTTP
        // libraries are cleaned up: the request in flight is cancelled (its batch stays stored)
        // and the sending thread joined. A later event starts the thread again.
        tracker->stop();
    }
    TelemetryRequests::waitForAll(deadline);
}

// Prefers the configured tool, a detached process that need not finish before the installer quits.
// Without a tool, or when it cannot be started, the installer posts the report itself and blocks
// until that is done.
void commitStatpost(PIStatposter& report, const Bundle& bundle, const std::string& clientIdentifier)
{
    if (!report.isEnabled() || !reportingChannels(bundle).installReport) {
        return;
    }
    // Taken before the close type and end date are set below, so those values reach only the
    // report the installer posts itself.
    const std::string text = report.xmlData();
    if (auto tool = reportToolPath(bundle)) {
        if (launchDetached(*tool, {text, clientIdentifier})) {
            return;
        }
        SystemLog::writef("%s could not be started; the report is posted by the installer", tool->c_str());
    }
    report.setCloseType(0);
    report.setTerminateDate(std::chrono::system_clock::now());
    auto posted = std::make_shared<std::promise<void>>();
    report.report([posted] { posted->set_value(); });
    // This wait has no deadline, so report must call its completion on failure too, and not by way
    // of the thread blocked here.
    posted->get_future().wait();
}

void postYapiRequest(const Bundle& bundle, const std::string& clientIdentifier, std::function<void()> completion)
{
    // With the channel closed the completion still runs, at once and on the calling thread, so a
    // caller waiting for it goes on.
    if (!reportingChannels(bundle).sideReport) {
        if (completion) {
            completion();
        }
        return;
    }
    const auto base = sideReportBaseURL(bundle);
    HttpRequest request;
    request.method = "POST";
    // Encoded after joining, because the braces around the client identifier are not legal in a
    // URL. A missing product ID travels as the text "(null)".
    request.url =
        percentEncode(withTrailingSlash(base->absoluteString()) + "project/314/interface/api/50381?product_id=" +
                          productID(bundle).value_or("(null)") + "&client_sign={" + clientIdentifier + "}",
                      AllowedCharacters::URLLegal);
    request.extraCAFile = trustedCAFile(bundle);
    // The completion runs after a failure as well, once it has been logged and reported; it tells
    // that the request is over, not that it succeeded.
    TelemetryRequests::start(std::move(request), [completion = std::move(completion)](HttpResult result) {
        if (result.failure) {
            SystemLog::writef("发送Yapi串联接口请求失败! %s", result.failure->message.c_str());
            PIGoogleReporter::shared().event("Report_Fail", "发送Yapi串联接口请求失败", result.failure->message);
        }
        if (completion) {
            completion();
        }
    });
}

// The queued block keeps its own copy of the marker paths but only a reference to the delegate,
// which must therefore live until the main queue has run it.
void registerCrashReporter(PICrashReporterDelegate& delegate, const std::filesystem::path& folder)
{
    const auto earlier = PICrashReporter::install(folder);
    if (earlier.empty()) {
        return;
    }
    // After the start sequence, so that the analytics event tracker runs by then.
    MainQueue::async([&delegate, earlier] {
        for (const auto& marker : earlier) {
            reportMarker(delegate, marker);
        }
    });
}
