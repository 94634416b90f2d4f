#pragma once

#include "ProductInstaller/App/ApplicationEvents.h"
#include "ProductInstaller/Installation/InstallationEvents.h"
#include "ProductInstaller/Platform/HardwareType.h"
#include "ProductInstaller/Telemetry/PIAnalytics.h"
#include "Support/Bundle.h"

#include <functional>
#include <string>

class PIGoogleReporter;
class PIStatposter;

// What the installer reports of what its installation and its application tell: the one
// place where their events become the install report's fields and state codes, the analytics
// events, the Google Analytics events and the log lines, with every text of theirs. The
// stages, the unarchivers, the runtime service client and the configuration readers report
// nothing themselves.
//
// Observe events from any thread; each is reported at once, in the order told.
class InstallationTelemetry {
public:
    // Where the reports go, and the facts of the machine they carry.
    struct Channels {
        PIStatposter& report;
        PIGoogleReporter& googleAnalytics;
        std::function<void(const PIAnalyticsEvent&)> analytics;
        Bundle configuration;                       // the installer's
        std::function<MachineHardware()> hardware;  // the machine's type (the package address's key)
        std::function<std::string()> systemVersion; // dotted (which package address is configured)
    };

    explicit InstallationTelemetry(Channels channels);

    // The process's own channels: the shared install report and Google Analytics reporter, the
    // analytics event tracker, this machine's type and system.
    static Channels sharedChannels(const Bundle& configuration);

    void observe(const InstallationEvent& event);
    void observe(const ApplicationEvent& event);

    // The two as observers (this object must outlive them).
    InstallationObserver installationObserver();
    ApplicationObserver applicationObserver();

private:
    // One handler for each kind of event (InstallationTelemetry.cpp).
    struct Handlers;

    void track(const std::string& event, const PIAnalytics::Properties& properties = nullptr);
    void gaEvent(const std::optional<std::string>& category, const std::optional<std::string>& action = std::nullopt,
                 const std::optional<std::string>& label = std::nullopt);

    Channels channels_;
};
