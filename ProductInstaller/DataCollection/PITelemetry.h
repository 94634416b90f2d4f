#pragma once

#include <functional>
#include <string>

// The reporting steps of the application's start and exit, each one call for the
// application delegate.

// Starts the analytics event tracker and registers the common properties.
void initAnalyticsTracker();
// Sends every stored analytics event and waits (bounded) until the tracker is done.
void commitAnalyticsEvents();
// Hands the install report to the upload tool (or posts it in process when the tool is
// missing, and waits); nothing when the report is turned off.
void commitStatpost();
// The start-up side request; nobody waits for it.
void postYapiRequest();

// The crash reporter: a crash of this process leaves a marker in the support folder; the
// next start finds it and asks its delegate for the application log, which reports the
// crash (see the delegate of the application).
class PICrashReporterDelegate {
public:
    virtual ~PICrashReporterDelegate() = default;
    // Called once for each crash of an earlier run; returns the application log text.
    virtual std::string applicationLog() = 0;
};

// Installs the fatal-signal handler and, when an earlier run crashed, calls the delegate.
void registerCrashReporter(PICrashReporterDelegate& delegate);
