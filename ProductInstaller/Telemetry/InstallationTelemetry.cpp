/*
 * Translates installation and application events into entries for the install report, the
 * analytics events, Google Analytics and the system log. Both observe() overloads visit the event
 * with a Handlers object, which has a call operator for each event type and reaches the channels
 * through its reference to the telemetry object. The handlers keep no state between events; dates,
 * states and counts go straight into the install report through its setters. The order in which
 * events arrive therefore decides what the report holds in the end.
 */
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"

#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/Platform/SystemVersion.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Telemetry/PISensorEvents.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "Support/Log.h"

#include <chrono>
#include <cstdio>

namespace E = InstallationEvents;
namespace A = ApplicationEvents;

namespace {

// The install report's state codes.
constexpr unsigned long downloadStarted = 1017;
constexpr unsigned long downloadFailed = 1014;
constexpr unsigned long downloadDone = 1000;
constexpr unsigned long installPending = 2005;
constexpr unsigned long installFailed = 2003;
constexpr unsigned long installDone = 2000;
// The analytics events' codes of a failed unpacking or copy, and of a launch given up.
constexpr long stageFailureCode = 2003;
constexpr long launchGivenUpCode = 2508;

PIStatposter::Date now()
{
    return std::chrono::system_clock::now();
}

// A duration as the reports write it: "%.2f".
std::string secondsText(double seconds)
{
    // 3.14159 becomes "3.14". snprintf stays within the buffer, and its decimal separator follows
    // the C locale in force.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

// How each failure is reported: the text its events and log line carry, the analytics event
// (a failed unpacking, copy or launch), the Google Analytics category and the state it
// leaves in the report; whether the user is told (the error dialog follows, and the log
// keeps its cause), and the log line when it differs from the text.
enum class Sensor { None, Unarchive, Copy, Launch };
enum class State { Download, Install, Open };
struct FailureReport {
    const char* text;
    Sensor sensor;
    const char* category;
    State state;
    bool told;
    const char* logLine = nullptr;
};

// The switch has no default, so a compiler can warn when a new failure lacks an entry; the return
// after it serves values outside the enumeration.
FailureReport reportOf(InstallationFailure failure)
{
    using F = InstallationFailure;
    switch (failure) {
    case F::NoAddress:
        return {"安装失败：压缩包下载地址为空", Sensor::None, "Download_Fail", State::Download, true};
    case F::DownloadFailed:
        return {"安装失败：压缩包下载失败", Sensor::None, "Download_Fail", State::Download, true};
    case F::UnpackFolderMissing:
        return {"安装失败：解压目录不存在", Sensor::Unarchive, "Install_Fail", State::Install, true};
    case F::UnsupportedKind:
        return {"安装失败：不支持的程序压缩包格式", Sensor::Unarchive, "Install_Fail", State::Install, true};
    // Both failures share text, category and state, so the event's detail and cause are what can
    // tell them apart.
    case F::UnpackFailed:
    case F::AssessmentRefused:
        // The log line of the first version, whatever the kind of package.
        return {"安装失败：程序包解压失败",   Sensor::Unarchive, "Install_Fail", State::Install, true,
                "安装失败：DMG程序包解压失败"};
    case F::NoApplication:
        return {"安装失败：解压程序包不存在", Sensor::Unarchive, "Install_Fail", State::Install, true};
    // Carries the same text as NoApplication, but counts as a failed copy instead of a failed
    // unpacking.
    case F::ApplicationMissing:
        return {"安装失败：解压程序包不存在", Sensor::Copy, "Install_Fail", State::Install, true};
    case F::NoInstallFolder:
        return {"安装失败：找不到应用程序目录", Sensor::Copy, "Install_Fail", State::Install, true};
    // Not marked as told, so the StageFailed handler logs no cause for it; the CopyError handler
    // logs a description of its own.
    case F::CopyFailed:
        return {"安装失败：拷贝应用程序包失败", Sensor::Copy, "Install_Fail", State::Install, false};
    // Its text reaches the analytics event alone: the Google Analytics hit for the Open state
    // carries no action, and nothing is logged because it is not marked as told.
    case F::LaunchFailed:
        return {"应用程序启动失败", Sensor::Launch, "Launch_Fail", State::Open, false};
    }
    return {"", Sensor::None, "", State::Install, false};
}

// The returned text becomes the action of the "Cache_Fail" hit; the empty text at the end serves
// values outside the enumeration.
const char* cacheFailureText(E::CacheFailure failure)
{
    switch (failure) {
    case E::CacheFailure::NoProductIdentifier:
        return "缓存失败：无法获取产品BundleID";
    case E::CacheFailure::NoSupportFolder:
        return "缓存失败：无法获取应用支持目录";
    case E::CacheFailure::FolderNotMade:
        return "缓存失败：创建缓存目录失败";
    case E::CacheFailure::PackageNotMoved:
        return "缓存失败：移动压缩包到缓存目录失败";
    }
    return "";
}

} // namespace

// Made anew for each event by observe(). As a nested type it may use the private members of the
// class. An event type with no matching call operator here makes std::visit fail to compile, so a
// new event cannot be forgotten.
struct InstallationTelemetry::Handlers {
    InstallationTelemetry& t;

    PIStatposter& report() { return t.channels_.report; }
    // Asks the channel on each call; nothing is cached here.
    int hardwareType() { return t.channels_.hardware().type; }

    // --- The installation ---

    void operator()(const E::InstalledCopyFound&)
    {
        // Nothing is reported unless the user installs over it.
        report().setEnabled(false);
    }

    void operator()(const E::ApplicationsFolderNotMade& event) { SystemLog::write(event.reason); }

    // Download, Unpack and Place report their beginning. The remaining stages are listed without a
    // default, so that a compiler can point out a stage added later.
    void operator()(const E::StageBegan& event)
    {
        switch (event.stage) {
        case InstallationStage::Download:
            t.track("downloader_pop", {{"pop_name", "downloading"}});
            t.gaEvent("Download_Number");
            report().setStartDownloadDate(now());
            // Without an address the start date is still set, but the report's two states and its
            // download address stay as they were.
            if (event.url) {
                report().setDownloadState(downloadStarted);
                report().setInstallState(installPending);
                report().setDownloadURL(*event.url);
            }
            break;
        case InstallationStage::Unpack:
            t.track("downloader_pop", {{"pop_name", "installing"}});
            // "begin" and "unzip" are sent together, as unpacking is the first step of installing
            // that is tracked; "copy" follows from the Place stage.
            t.track("downloader_install", {{"state", "begin"}});
            t.track("downloader_install", {{"state", "unzip"}});
            break;
        case InstallationStage::Place:
            t.track("downloader_install", {{"state", "copy"}});
            // The report's install start is set at this stage and not at Unpack, so it does not
            // mark when unpacking began.
            report().setStartInstallDate(now());
            break;
        case InstallationStage::Address:
        case InstallationStage::Cache:
        case InstallationStage::Launch:
        case InstallationStage::PostInstallPage:
            break;
        }
    }

    void operator()(const E::DownloadModeKnown& event)
    {
        // The action names the mode: "分片下载" is a download in slices, "全量下载" a download of the
        // whole package at once.
        t.gaEvent("Download_Mode", event.sliced ? "分片下载" : "全量下载");
    }

    void operator()(const E::DownloadSized& event)
    {
        // The begin event is sent from here rather than from StageBegan because it carries the
        // package size.
        t.channels_.analytics(sensorTrackForBeginDownload(event.url, event.packageSize, hardwareType()));
    }

    // Rescales the value and cuts off the fraction: 90 becomes 100, and 60 becomes 66 (from
    // 66.67).
    void operator()(const E::Progress& event) { report().setDownloadProgress(static_cast<long>(event.value / 0.9)); }

    void operator()(const E::DownloadEnded& event)
    {
        // The size is recorded before the outcome is checked, so a failed download has it in the
        // report too.
        report().setPackagesize(std::to_string(event.packageSize));
        // An undelivered download sends its end event and stops here. The failed state is set by
        // the StageFailed handler, and the report gets no end date or duration.
        if (!event.delivered) {
            std::optional<PIEventError> error;
            if (event.error) {
                error = PIEventError{event.error->code, event.error->description()};
            }
            t.channels_.analytics(
                sensorTrackForEndDownload(event.url, event.packageSize, event.seconds, error, hardwareType()));
            return;
        }
        t.channels_.analytics(
            sensorTrackForEndDownload(event.url, event.packageSize, event.seconds, std::nullopt, hardwareType()));
        t.gaEvent("Download_Success");
        t.gaEvent("Download_TimeInterval", secondsText(event.seconds));
        report().setDownloadState(downloadDone);
        report().setEndDownloadDate(now());
        // The duration comes from the event; it is not worked out from the start and end dates in
        // the report.
        report().setDownloadTimeInterval(event.seconds);
    }

    void operator()(const E::UnarchiverNoted& event)
    {
        switch (event.note) {
        case UnarchiveEvent::AssessmentToolMissing:
            // The action says that the named tool's file does not exist; the ditto case below does
            // the same.
            t.gaEvent("Unzip", "/usr/sbin/spctl文件不存在");
            break;
        case UnarchiveEvent::DittoMissing:
            t.gaEvent("Unzip", "/usr/bin/ditto文件不存在");
            break;
        case UnarchiveEvent::DittoFallbackSucceeded:
        case UnarchiveEvent::DittoFallbackFailed: {
            // Labelled with the configured package address (which the configuration logs).
            const auto package =
                installPackageURL(t.channels_.configuration, hardwareType(), t.channels_.systemVersion());
            const bool succeeded = event.note == UnarchiveEvent::DittoFallbackSucceeded;
            // The action says that unpacking was switched to the ditto command. The reporter is
            // called directly because gaEvent() takes no extra parameters, and "Result" has to
            // carry the outcome. Without a package address the hit goes out with no label.
            t.channels_.googleAnalytics.event("Unzip", "切换ditto命令解压",
                                              package ? std::optional<std::string>(package->path()) : std::nullopt,
                                              PIGoogleReporter::Parameters{
                                                  {"Result", succeeded ? "Succeed" : "Failed"}});
            break;
        }
        }
    }

    void operator()(const E::Unpacked& event) { t.gaEvent("Unarchive_TimeInterval", secondsText(event.seconds)); }

    void operator()(const E::CacheFailed& event)
    {
        // A failed caching is sent to Google Analytics and nowhere else: the install state stays
        // untouched.
        t.gaEvent("Cache_Fail", cacheFailureText(event.failure), event.detail);
    }

    void operator()(const E::CopyError& event)
    {
        SystemLog::write(event.description);
        // Shares its category with the StageFailed handler, so "Install_Fail" can hold both this
        // description and the fixed text from reportOf() for one failed copy.
        t.gaEvent("Install_Fail", event.description);
    }

    void operator()(const E::Installed& event)
    {
        t.channels_.analytics(sensorTrackForEndInstall(event.seconds, std::nullopt));
        t.gaEvent("Install_Success");
        t.gaEvent("Install_TimeInterval", secondsText(event.seconds));
        report().setEndInstallDate(now());
        report().setInstallState(installDone);
        report().setInstallTimeInterval(event.seconds);
        // A missing product identifier or version leaves the report's value as it was instead of
        // clearing it.
        if (event.productID) {
            report().setProductID(*event.productID);
        }
        if (event.version) {
            report().setProductVersion(*event.version);
        }
    }

    void operator()(const E::LaunchAttempted& event) { SystemLog::writef("启动传参：%s", event.parameter.c_str()); }

    // Reports a single failed attempt with its own code and description. Giving up on the launch
    // is a separate matter, reported by the StageFailed handler with launchGivenUpCode.
    void operator()(const E::LaunchAttemptFailed& event)
    {
        t.channels_.analytics(sensorTrackForLaunch(PIEventError{event.code, event.description}));
    }

    void operator()(const E::Launched& event)
    {
        t.channels_.analytics(sensorTrackForLaunch(std::nullopt));
        t.gaEvent("Launch_Success", event.application.string());
        // The counterpart is the 0 that the StageFailed handler sets when the launch is given up.
        report().setOpenState(100);
        report().setOpenDate(now());
    }

    void operator()(const E::PostInstallPage& event)
    {
        // There are three outcomes: no address is logged as a failed jump to the page, an opened
        // page is logged with its full address, and a page that did not open becomes a Google
        // Analytics hit with the address's path and the product identifier.
        if (!event.address) {
            SystemLog::write("跳转安装成功页失败");
        } else if (event.opened) {
            SystemLog::writef("跳转到安装成功页: %s", event.address->absoluteString().c_str());
        } else {
            t.gaEvent("Install_Jump_Fail", event.address->path(), productID(t.channels_.configuration));
        }
    }

    // The entry from reportOf() steers each step. For NoInstallFolder, the copy event goes out
    // with code 2003, Google Analytics gets "Install_Fail" with the text as action, the install
    // state becomes 2003, and the cause and the text are logged.
    void operator()(const E::StageFailed& event)
    {
        const FailureReport failure = reportOf(event.failure);
        switch (failure.sensor) {
        case Sensor::None:
            break;
        case Sensor::Unarchive:
            t.channels_.analytics(sensorTrackForUnarchive(stageFailureCode, failure.text));
            break;
        case Sensor::Copy:
            t.channels_.analytics(sensorTrackForCopy(stageFailureCode, failure.text));
            break;
        // Uses a code of its own, unlike the unpacking and copy failures, which share
        // stageFailureCode.
        case Sensor::Launch:
            t.channels_.analytics(sensorTrackForLaunch(launchGivenUpCode, failure.text));
            break;
        }
        std::optional<std::string> label = event.detail;
        // A failed download without a detail is labelled "download file not found"; other failures
        // without one go out with no label.
        if (event.failure == InstallationFailure::DownloadFailed && !label) {
            label = "找不到下载文件";
        }
        // A failed launch changes the open state and leaves the install state alone, so an
        // installation reported as done stays done.
        if (failure.state == State::Open) {
            t.gaEvent(failure.category, std::nullopt, label);
            report().setOpenState(0);
        } else {
            t.gaEvent(failure.category, failure.text, label);
            if (failure.state == State::Download) {
                report().setDownloadState(downloadFailed);
            } else {
                report().setInstallState(installFailed);
            }
        }
        // Failures the user is not told about are not logged here. The cause is written first,
        // then the fixed text, or the separate log line where reportOf() gives one.
        if (failure.told) {
            SystemLog::write("Installation failed: " + event.cause.logLine());
            SystemLog::write(failure.logLine ? failure.logLine : failure.text);
        }
    }

    void operator()(const E::InstalledCopyAsked&) { t.track("downloader_pop", {{"pop_name", "downloader_cover"}}); }

    void operator()(const E::InstalledCopyAnswered& event)
    {
        const bool closes = event.answer == InstalledCopyAnswer::Close;
        // Launch counts as a yes, like Reinstall.
        t.track("downloader_click", {{"button", closes ? "downloader_cover_no" : "downloader_cover_yes"},
                                     {"pop_name", "downloader_cover"},
                                     {"cover_version", event.installedVersion}});
        switch (event.answer) {
        case InstalledCopyAnswer::Reinstall:
            // Switches the report back on after InstalledCopyFound switched it off; the other two
            // answers leave it as it is.
            report().setEnabled(true);
            // When the found copy is still running, this hit is left out, though the report has
            // been enabled and the click tracked.
            if (!event.stillRunning) {
                t.gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_ReInstall");
            }
            break;
        case InstalledCopyAnswer::Launch:
            t.gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_Launch");
            break;
        case InstalledCopyAnswer::Close:
            t.gaEvent("Relaunch", "Relaunch_Windows", "Relaunch_Windows_Close");
            break;
        }
    }

    void operator()(const E::InstalledCopyStarted& event)
    {
        // A start without a failure is logged as "(null)". The text goes in through "%s", so a
        // percent sign in it is not read as a format.
        SystemLog::writef("%s", event.failure ? event.failure->c_str() : "(null)");
    }

    void operator()(const E::InstallationFailedAsked& event)
    {
        // The event's count replaces the stored one; nothing is added up here.
        report().setTryCount(event.count);
        t.track("downloader_pop", {{"pop_name", "error_installation"}});
    }

    void operator()(const E::InstallationFailedAnswered& event)
    {
        // Each answer is sent both as a tracked click and as an "Error" hit. Choosing the direct
        // download also marks the report, which the other two answers do not touch.
        switch (event.answer) {
        case FailureAnswer::TryAgain:
            t.track("downloader_click", {{"button", "re-download"}, {"pop_name", "error_installation"}});
            t.gaEvent("Error", "Error_TryAgain");
            break;
        case FailureAnswer::DirectDownload:
            t.track("downloader_click",
                    {{"button", "download_installation_package"}, {"pop_name", "error_installation"}});
            report().setDirectDownload(true);
            t.gaEvent("Error", "Error_DirectDownload");
            break;
        case FailureAnswer::Close:
            t.track("downloader_click", {{"button", "close_error_tips"}, {"pop_name", "error_installation"}});
            t.gaEvent("Error", "Error_Quit");
            break;
        }
    }

    void operator()(const E::DirectDownloadNotOpened& event)
    {
        SystemLog::writef("%s: %s", event.address.absoluteString().c_str(), event.failure.c_str());
    }

    void operator()(const E::FolderChosen& event)
    {
        // If no folder was chosen, the hit still goes out, but without an action.
        t.gaEvent("Select_Install_Directory",
                  event.folder ? std::optional<std::string>(event.folder->string()) : std::nullopt);
    }

    void operator()(const E::CloseButtonClicked& event)
    {
        t.track("downloader_pop",
                {{"button", " tray_exit"}, {"pop_name", event.whileDownloading ? "downloading" : "installing"}});
    }

    // Nothing to report, but the operator has to exist because std::visit needs one for each event
    // type.
    void operator()(const E::Ended&) {}

    // --- The application ---

    void operator()(const A::WillFinishLaunching&)
    {
        const Bundle& configuration = t.channels_.configuration;
        // Has to precede the first hit: the reporter refuses hits while its tracker identifier is
        // empty. The custom dimensions are set before "Installer_Number" as well, so that this hit
        // carries them.
        t.channels_.googleAnalytics.configure(trackID(configuration).value_or(""));
        std::vector<std::string> dimensions;
        // A missing value is skipped and leaves no gap: with both set, the product identifier is
        // "cd1" and the application name "cd2"; with the name alone, the name is "cd1".
        if (auto product = productID(configuration)) {
            dimensions.push_back(*product);
        }
        if (auto name = installApplicationName(configuration)) {
            dimensions.push_back(*name);
        }
        t.channels_.googleAnalytics.setCustomDimensionArguments(std::move(dimensions));
        t.gaEvent("Installer_Number");
    }

    void operator()(const A::DidFinishLaunching&)
    {
        // The machine's type was first asked for as the analytics tracker started.
        t.gaEvent("Task", "Run_Uname", t.channels_.hardware().unameOutput);
        t.track("downloader_startup");
        report().setLaunchDate(now());
    }

    void operator()(const A::QuitAsked&) { t.track("downloader_pop", {{"pop_name", "stop_downloading"}}); }

    void operator()(const A::QuitAnswered& event)
    {
        // Any answer other than Continue is reported as quitting.
        if (event.answer == QuitAnswer::Continue) {
            t.track("downloader_click", {{"button", "Continue"}, {"pop_name", "stop_downloading_no"}});
            t.gaEvent("Quit", "Quit_Continue");
        } else {
            t.track("downloader_click", {{"button", " stop_downloading_yes"}, {"pop_name", "stop_downloading"}});
            t.gaEvent("Quit", "Quit_Quit");
        }
    }

    void operator()(const A::RunningInstallerAcknowledged&)
    {
        t.track("downloader_click", {{"button", "OK"}, {"pop_name", "downloading"}, {"cover_version", ""}});
    }

    void operator()(const A::MenuCommandChosen& event)
    {
        switch (event.command) {
        case A::MenuCommand::PrivacyPolicy:
            t.track("downloader_pop", {{"pop_name", "privacy_policy"}});
            break;
        case A::MenuCommand::DirectDownload:
            t.gaEvent("Direct Download_Menu");
            break;
        }
    }

    void operator()(const A::CrashOfEarlierRun&)
    {
        t.track("downloader_crash");
        t.gaEvent("Crash", "PICrashReporter", "");
        // The crash happened in an earlier run, but the mark goes into the report of the run that
        // found it.
        report().setCrash(true);
    }

    void operator()(const A::WillTerminate&) { report().setCloseDate(now()); }
};

InstallationTelemetry::InstallationTelemetry(Channels channels) : channels_(std::move(channels))
{
}

InstallationTelemetry::Channels InstallationTelemetry::sharedChannels(const Bundle& configuration)
{
    // The hardware and the system version are passed as functions, so they are looked up when a
    // handler asks for them and not while the channels are put together.
    return Channels{PIStatposter::shared(),
                    PIGoogleReporter::shared(),
                    [](const PIAnalyticsEvent& event) { PIAnalytics::track(event.name, event.properties); },
                    configuration,
                    [] { return machineHardware(); },
                    [] { return operatingSystemVersion().dottedText(); }};
}

// The handler runs on the caller's thread and has finished when this returns; no event is queued
// here.
void InstallationTelemetry::observe(const InstallationEvent& event)
{
    std::visit(Handlers{*this}, event);
}

void InstallationTelemetry::observe(const ApplicationEvent& event)
{
    std::visit(Handlers{*this}, event);
}

// The returned function holds a plain pointer to this object, which must therefore outlive it and
// stay at the same address.
InstallationObserver InstallationTelemetry::installationObserver()
{
    return [this](const InstallationEvent& event) { observe(event); };
}

ApplicationObserver InstallationTelemetry::applicationObserver()
{
    // Captures the object in the same way, so the same lifetime rule holds for this observer.
    return [this](const ApplicationEvent& event) { observe(event); };
}

void InstallationTelemetry::track(const std::string& event, const PIAnalytics::Properties& properties)
{
    channels_.analytics(PIAnalyticsEvent{event, properties});
}

// A missing action or label is left out of the hit by the reporter, while an empty text is kept:
// the "Crash" hit carries an empty "el".
void InstallationTelemetry::gaEvent(const std::optional<std::string>& category,
                                    const std::optional<std::string>& action, const std::optional<std::string>& label)
{
    channels_.googleAnalytics.event(category, action, label);
}
