// A stand-in for the installer's start and exit, for the tests of the crash reporter and the
// event store: run from inside a test bundle (as Contents/MacOS/<executable>), it starts the
// reporting channels as the application delegate does, then ends the way the test asks.
//
//   telemetry-probe track-and-kill N   tracks N events "probe_event" {"n": i}, then SIGKILLs itself
//   telemetry-probe crash              registers the crash reporter, then raises SIGSEGV
//   telemetry-probe abort              registers the crash reporter, then aborts
//   telemetry-probe start              the start sequence (crash reporter, tracker), then the
//                                      exit hand-over; prints "crash reports: N"

#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/PIAnalytics.h"
#include "ProductInstaller/Telemetry/PITelemetry.h"

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class ProbeDelegate : public PICrashReporterDelegate {
public:
    std::string applicationLog() override
    {
        ++reports;
        PIAnalytics::track("downloader_crash");
        return "probe";
    }
    int reports = 0;
};

// The main queue's work that is due now, as the event loop would run it.
void runMainQueue()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const Bundle& bundle = Bundle::main();
    const std::string clientIdentifier = ClientIdentifier::shared().value();
    ProbeDelegate delegate;
    if (mode == "track-and-kill" && argc > 2) {
        initAnalyticsTracker(bundle, clientIdentifier);
        const int count = std::atoi(argv[2]);
        for (int n = 0; n < count; ++n) {
            PIAnalytics::track("probe_event", {{"n", n}});
        }
        std::raise(SIGKILL);
    } else if (mode == "crash" || mode == "abort") {
        registerCrashReporter(delegate, telemetryFolder(bundle));
        if (mode == "abort") {
            std::abort();
        }
        std::raise(SIGSEGV);
    } else if (mode == "start") {
        registerCrashReporter(delegate, telemetryFolder(bundle));
        initAnalyticsTracker(bundle, clientIdentifier);
        PIAnalytics::track("downloader_startup");
        runMainQueue();
        commitAnalyticsEvents();
        std::printf("crash reports: %d\n", delegate.reports);
        return 0;
    }
    std::fprintf(stderr, "telemetry-probe: unknown mode\n");
    return 2;
}
