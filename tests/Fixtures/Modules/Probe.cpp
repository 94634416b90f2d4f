// module-loading-probe MODULE CARRIED_FOLDER
//
// Loads the module with loadModule and prints what came of it: "answer <PIProbeAnswer()>", or
// "missing <library>" and "problem <text>"; then one line "loaded <path>" for every object of
// the process whose name starts with libPIProbe, so that the tests see where each came from
// and that none came twice.

#include "Support/ModuleLoading.h"
#include "tests/TestSupport/LoadedObjects.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: module-loading-probe MODULE CARRIED_FOLDER\n");
        return 2;
    }
    const LoadedModule module = loadModule(argv[1], argv[2]);
    if (module) {
        auto answer = reinterpret_cast<const char* (*)()>(moduleEntry(module, "PIProbeAnswer"));
        std::printf("answer %s\n", answer != nullptr ? answer() : "(no entry)");
    } else {
        std::printf("missing %s\nproblem %s\n", module.missingLibrary.c_str(), module.problem.c_str());
    }
    for (const auto& path : loadedObjectPaths()) {
        if (path.find("/libPIProbe") != std::string::npos) {
            std::printf("loaded %s\n", path.c_str());
        }
    }
    return 0;
}
