// The installer as a test build that crashes at a chosen step: when PI_TEST_CRASH_AT names a
// Google Analytics category, the process raises SIGSEGV right after the step has sent its
// hit of that category (the step has then also tracked its events). Otherwise it is the
// installer with the terminal front end.

#include "ProductInstaller/App/CommandLine.h"
#include "ProductInstaller/Telemetry/GoogleReporter/PIGoogleReporter.h"
#include "ProductInstaller/Terminal/TerminalInstaller.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv)
{
    if (const char* step = std::getenv("PI_TEST_CRASH_AT")) {
        PIGoogleReporter& reporter = PIGoogleReporter::shared();
        auto send = reporter.setHitSender(nullptr);
        reporter.setHitSender([send, category = std::string(step)](const PIGoogleHit& hit) {
            send(hit);
            auto found = hit.parameters.find("ec");
            if (found != hit.parameters.end() && found->second == category) {
                std::raise(SIGSEGV);
            }
        });
    }
    auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!std::holds_alternative<CommandLineOptions>(parsed)) {
        std::fprintf(stderr, "crashing-installer: %s\n", std::get<std::string>(parsed).c_str());
        return 2;
    }
    return runTerminalInstaller(std::get<CommandLineOptions>(parsed));
}
