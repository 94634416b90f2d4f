#pragma once

#include "Support/Bundle.h"

#include <filesystem>
#include <functional>
#include <string>

class PIStatposter;

// The reporting channels' start and hand-over, each one call for the application delegate,
// for the installer's bundle and client identifier.

// Starts the analytics event tracker and registers the common properties. Events tracked
// before it are kept and handed to it; events of earlier runs still in its store are sent too.
// With the channel off (no host, or the user opted out) no tracker starts and every event of
// the run is dropped; earlier runs' stored events wait for a run that sends.
void initAnalyticsTracker(const Bundle& bundle, const std::string& clientIdentifier);
// Sends every stored analytics event and waits (bounded) until the tracker is done, and for
// the other reporting requests still on their way (Google Analytics hits, the report posted
// in process).
void commitAnalyticsEvents();
// Hands the install report to the upload tool (or posts it in process when the tool is
// missing or cannot be started, and waits); nothing when the report is turned off or has no
// address.
void commitStatpost(PIStatposter& report, const Bundle& bundle, const std::string& clientIdentifier);
// The start-up side request; nobody waits for it (the completion, when given, runs once it
// has ended, or at once when the side report has no address and nothing is sent).
void postYapiRequest(const Bundle& bundle, const std::string& clientIdentifier,
                     std::function<void()> completion = nullptr);

// The analytics endpoint: "https://<AnalyticsServerHost>:8106/sa?project=UA_Vaz_Web"; a host
// given with a port of its own ("127.0.0.1:18106") keeps it. Empty without a host.
std::string analyticsServerURL(const Bundle& bundle);

// The folder of the installer's own files: the user's application-support folder and the
// bundle identifier. The analytics events and the crash markers live in it.
std::filesystem::path telemetryFolder(const Bundle& bundle);

// The crash reporter: a crash of this process leaves a marker in the support folder; the
// next start finds it and asks its delegate for the application log, which reports the
// crash (see the delegate of the application).
class PICrashReporterDelegate {
public:
    virtual ~PICrashReporterDelegate() = default;
    // Called once for each crash of an earlier run; returns the application log text.
    virtual std::string applicationLog() = 0;
};

// Installs the fatal-signal handler and, when an earlier run crashed, calls the delegate
// for each crash from the main queue (after the start sequence that registered it), logs the
// crash with the answer and removes its marker. The markers live in the folder (the
// installer's telemetryFolder). The delegate must outlive that.
void registerCrashReporter(PICrashReporterDelegate& delegate, const std::filesystem::path& folder);
