/*
 * Runs one installation on a GLib main loop of its own and turns the way it ended into an exit
 * status. The console, front end, telemetry, controller and delegate are built in that order, as
 * the later ones are handed the earlier ones. Signals and the end of the workflow both lead to the
 * delegate, and the front end's stop quits the loop. Only then are the status and summary worked
 * out, while the controller still exists to be asked.
 */
#include "ProductInstaller/Terminal/TerminalInstaller.h"

#include "ProductInstaller/App/AppDelegate.h"
#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Configuration/InstallerConfiguration.h"
#include "ProductInstaller/FrontEnd/PIWindowController.h"
#include "ProductInstaller/Platform/MainQueue.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "ProductInstaller/Telemetry/ClientIdentifier.h"
#include "ProductInstaller/Telemetry/InstallationTelemetry.h"
#include "ProductInstaller/Telemetry/Statposter/PIStatposter.h"
#include "ProductInstaller/Terminal/TerminalFrontEnd.h"
#include "Support/Bundle.h"

#include <glib-unix.h>
#include <glib.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// The status of the run: the workflow's end, else how the application ended.
int statusOf(const PIWindowController& controller, const AppDelegate& delegate)
{
    // This end outranks whatever the controller recorded, so it is checked first.
    if (delegate.end() == PIInstallerEnd::AnotherInstallerRunning) {
        return exitStatusFor(PIInstallerEnd::AnotherInstallerRunning);
    }
    if (controller.lastEnd() != PIInstallerEnd::None) {
        return exitStatusFor(controller.lastEnd());
    }
    // If neither side recorded an end, the run counts as quit by the user.
    return exitStatusFor(delegate.end() == PIInstallerEnd::None ? PIInstallerEnd::Quit : delegate.end());
}

} // namespace

int runTerminalInstaller(const CommandLineOptions& options)
{
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "%s\n", notInABundleMessage);
        return notInABundleStatus;
    }

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    TerminalConsole console;
    TerminalFrontEnd frontEnd({options.installedCopyAnswer, options.errorAnswer, options.installFolder}, console,
                              [loop] { g_main_loop_quit(loop); });
    InstallationTelemetry telemetry(InstallationTelemetry::sharedChannels(bundle));
    const std::string clientIdentifier = ClientIdentifier::shared().value();
    // Held by pointer so that it can be destroyed explicitly, ahead of the front end and telemetry
    // it works with.
    auto controller = std::make_unique<PIWindowController>(
        frontEnd.frontEnd(), bundle, UserDefaults::standard(), [] { return ClientIdentifier::shared().value(); },
        std::vector<InstallationObserver>{telemetry.installationObserver()});
    AppDelegate delegate(*controller, frontEnd.frontEnd(), bundle, clientIdentifier, PIStatposter::shared(),
                         telemetry.applicationObserver());
    // Nobody clicks the try button here: every end of the workflow ends the installer, with
    // the exit hand-over (a terminate request the workflow makes itself comes first).
    controller->setEndHandler([&delegate](PIInstallerEnd) { MainQueue::async([&delegate] { delegate.terminate(); }); });

    std::vector<guint> signalSources;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        signalSources.push_back(g_unix_signal_add(
            signal,
            [](gpointer data) -> gboolean {
                // GLib calls this from the main loop and not in signal context, so ordinary code
                // may run here. Continuing keeps the source, and a second Ctrl-C is handled like
                // the first.
                static_cast<AppDelegate*>(data)->clickQuitMenuItem();
                return G_SOURCE_CONTINUE;
            },
            &delegate));
    }

    frontEnd.say(bundleName(bundle).value_or("ProductInstaller") + ": installing " +
                 installApplicationName(bundle).value_or("the product"));
    // The end handler and signal sources are in place before the workflow starts, so an end that
    // comes early still terminates the application.
    controller->awakeFromNib(PIWindowController::Start::Immediately);
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    g_main_loop_run(loop);

    const int status = statusOf(*controller, delegate);
    std::string summary = exitMeaning(status);
    if (status == 0) {
        if (auto application = controller->foundApplication()) {
            summary += " (" + application->string() + ")";
        }
    }
    // The summary becomes a sentence: "done" would be written as "Done." The check for an empty
    // one is needed because substr(1) throws on an empty string.
    frontEnd.say(
        summary.empty() ? "" : std::string(1, static_cast<char>(std::toupper(summary[0]))) + summary.substr(1) + ".");

    // These sources point to the delegate on this stack frame and have to go before it does.
    for (guint source : signalSources) {
        g_source_remove(source);
    }
    // The installation ends before what it uses goes (its stage at work finishes first).
    controller.reset();
    g_main_loop_unref(loop);
    return status;
}
