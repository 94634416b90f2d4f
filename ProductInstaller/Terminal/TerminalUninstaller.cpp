/*
 * Uninstalls the product in one pass without a main loop, prints the report and maps the outcome
 * to an exit status.
 */
#include "ProductInstaller/Terminal/TerminalUninstaller.h"

#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/Installation/Uninstallation.h"
#include "ProductInstaller/Platform/UserDefaults.h"
#include "Support/Bundle.h"
#include "Support/Log.h"

#include <cstdio>

int runTerminalUninstaller()
{
    const Bundle& bundle = Bundle::main();
    if (bundle.isEmpty()) {
        std::fprintf(stderr, "%s\n", notInABundleMessage);
        return notInABundleStatus;
    }
    const PIUninstallation uninstallation = uninstallInstalledProduct(bundle, UserDefaults::standard());
    const PIUninstallReport report = uninstallReport(uninstallation);
    const bool refused = uninstallation.result.outcome == PIUninstallOutcome::Refused;
    // A refusal goes to standard error as a whole, headline and lines, so standard output carries
    // only reports of a completed run. The system log gets the same text in either case.
    std::FILE* out = refused ? stderr : stdout;
    std::fprintf(out, "%s\n", report.headline.c_str());
    SystemLog::write(report.headline);
    for (const auto& line : report.lines) {
        std::fprintf(out, "%s\n", line.c_str());
        SystemLog::write(line);
    }
    switch (uninstallation.result.outcome) {
    case PIUninstallOutcome::NothingInstalled:
        return nothingInstalledStatus;
    case PIUninstallOutcome::Removed:
        return uninstalledStatus;
    // Leaves the switch for the return below, which gives the refused status to any outcome not
    // handled above.
    case PIUninstallOutcome::Refused:
        break;
    }
    return uninstallRefusedStatus;
}
