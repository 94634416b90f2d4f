// make-installer: a maker's own installer, from the maker's kit.
//
//   make-installer --generate-key SECRETFILE PUBLICFILE
//   make-installer --sign SECRETFILE APP
//   make-installer --output FILE.run [--config FILE] [--trust PUBLICFILE]... [--set KEY=VALUE]...
//                  [--picture NAME=FILE]...
//
// Exit status 0 when done; 1 when something failed on the way (a file could not be read or
// written); 2 when the command line, the configuration file or a setting was refused, with one
// line for each problem (nothing is written then).

#include "Maker/InstallerAssembly.h"
#include "Maker/MadeInstaller.h"
#include "Maker/MakerCommandLine.h"
#include "Maker/MakerConfigFile.h"
#include "Maker/MakerKit.h"
#include "Maker/ProductBundle.h"
#include "tools/Common/BundleSigning.h"
#include "tools/Common/ToolProcess.h"

#include <cstdio>

namespace {

// Put before the messages of this program, whichever command fails.
constexpr const char* tool = "make-installer";
constexpr int failedStatus = 1;
constexpr int refusedStatus = 2;

// The settings are listed from InstallerKeys::describe, one line for each entry, so that part of
// the help follows the key table and has no second list to keep in step.
int help()
{
    std::puts("usage:\n"
              "  make-installer --generate-key SECRETFILE PUBLICFILE   a signing key pair (never overwritten)\n"
              "  make-installer --sign SECRETFILE APP                   seals the product bundle APP\n"
              "  make-installer --output FILE.run [--config FILE] [--trust PUBLICFILE]...\n"
              "                 [--set KEY=VALUE]... [--picture NAME=FILE]...\n"
              "                                                         the product's one-file installer\n"
              "pictures: AppIcon, Background, Loading (PNG), Carousel (once per picture; Carousel= for none)\n"
              "settings (KEY, by its Info.plist name; true or false for a switch):");
    for (const auto& line : InstallerKeys::describe()) {
        std::printf("  %s\n", line.c_str());
    }
    return 0;
}

// Prints each problem on its own and returns 2 whatever ToolProcess::fail answers. A caller with a
// single problem wraps it in a one-element list.
int refuse(const std::vector<std::string>& problems)
{
    for (const auto& problem : problems) {
        ToolProcess::fail(tool, problem);
    }
    return refusedStatus;
}

// Works in the order settings, check, kit, assembly. A refusal therefore comes before the kit is
// looked for or the output path is used, and each step may rely on the one before it.
int make(const MakerCommand& command)
{
    MakerSettings settings;
    if (command.config) {
        auto config = readMakerConfigFile(*command.config);
        if (!config.problems.empty()) {
            return refuse(config.problems);
        }
        settings = config.settings;
    }
    // Must follow the reading of the file: the assignment above replaces the whole settings
    // object, so anything laid over earlier would be lost.
    settings.layOver(command.settings);
    // The check sees the merged settings, so a value missing from the file may still come from the
    // command line.
    const MadeInstaller made = checkMadeInstaller(settings);
    if (!made.problems.empty()) {
        return refuse(made.problems);
    }
    std::string problem;
    auto kit = MakerKit::find(problem);
    // A missing kit is no fault of the command line, hence status 1 and not 2.
    if (!kit) {
        return ToolProcess::fail(tool, problem, failedStatus);
    }
    if (auto failure = assembleInstaller(made, *kit, command.output); !failure.empty()) {
        return ToolProcess::fail(tool, failure, failedStatus);
    }
    // The name is read without a test: at() throws when the key is absent, so this relies on a
    // check that ended without problems. One key prints "1 signing key", none or two print "0
    // signing keys" and "2 signing keys".
    std::printf("%s: the installer of %s, trusting %zu signing key%s\n", command.output.c_str(),
                made.keys.info.at("InstallApplicationName").string()->c_str(), made.trustedKeys.size(),
                made.trustedKeys.size() == 1 ? "" : "s");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ToolProcess::begin();
    const MakerCommand command = parseMakerCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.problem.empty()) {
        return refuse({command.problem});
    }
    switch (command.kind) {
    case MakerCommand::Kind::Help:
        return help();
    case MakerCommand::Kind::GenerateKey:
        // The operands are indexed without a count here, so the parser must have reported a
        // missing one as a problem. For this command they are the secret file, then the public
        // file.
        if (auto failure = BundleSigning::generateKeyFiles(command.operands[0], command.operands[1]);
            !failure.empty()) {
            return ToolProcess::fail(tool, failure, failedStatus);
        }
        return 0;
    case MakerCommand::Kind::Sign:
        // Tested before signing, so an unfit folder is refused with status 2 and signBundle never
        // gets it.
        if (auto problem = productBundleProblem(command.operands[1]); !problem.empty()) {
            return refuse({problem});
        }
        if (auto failure = BundleSigning::signBundle(command.operands[0], command.operands[1]); !failure.empty()) {
            return ToolProcess::fail(tool, failure, failedStatus);
        }
        return 0;
    case MakerCommand::Kind::Make:
        return make(command);
    }
    // Reached only if kind holds none of the listed values.
    return failedStatus;
}
