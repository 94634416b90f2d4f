// The installer's process entry. The installer itself is a library in its bundle
// (Contents/Frameworks/libProductInstaller.so); this program needs nothing but the C and C++
// runtimes, so that it starts on any system, loads that library with the system's copies of the
// libraries it needs and the bundle's copies of the ones the system lacks (Support/ModuleLoading.h),
// and hands it the command line.

#include "ProductInstaller/App/ExitStatus.h"
#include "ProductInstaller/App/PIModules.h"
#include "Support/ModuleLoading.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    // Contents/MacOS/ProductInstaller: the bundle's Frameworks folder lies beside MacOS.
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const fs::path frameworks = executable.parent_path().parent_path() / "Frameworks";
    const fs::path program = frameworks / PIModules::programFile;
    if (error || !fs::is_regular_file(program, error)) {
        std::fprintf(stderr, "%s\n", notInABundleMessage);
        return notInABundleStatus;
    }
    const LoadedModule loaded = loadModule(program, frameworks);
    auto entry = reinterpret_cast<PIModules::ProgramEntry>(moduleEntry(loaded, PIModules::programEntry));
    if (entry == nullptr) {
        std::fprintf(stderr, "ProductInstaller: cannot start: %s\n",
                     loaded ? "the program has no entry" : loaded.problem.c_str());
        return 1;
    }
    return entry(argc, argv);
}
