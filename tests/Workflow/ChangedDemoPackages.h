#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// The demo product packed after a change, for the tests of what the installer accepts.

// A zip package of the demo product whose executable is no program the system can run,
// signed as the demo product is: it passes every check, installs, and never starts.
void packDemoThatCannotStart(const std::filesystem::path& package, const std::filesystem::path& workFolder);

// What was done to the signed demo product before it was packed: nothing; its program
// replaced after signing, or its seal removed (a tamperer's work); or, signed again after the
// change, its program removed, named by nothing, or a link out of the bundle, or its
// Info.plist damaged (a maker's mistake: a signed product that cannot start); or its program
// made a file the system cannot run (it passes every check and never starts).
enum class DemoChange {
    None,
    ProgramReplaced,
    SealRemoved,
    ProgramRemoved,
    ProgramNamedNothing,
    ProgramIsALink,
    InfoPlistDamaged,
    ProgramNotRunnable,
};

// One row of the table of packed demo products: whether the installer installs and starts
// it, and else the cause line its failure shows.
struct PackedDemoCase {
    const char* name;
    DemoChange change;
    bool installs;
    const char* cause;
};
const std::vector<PackedDemoCase>& packedDemoCases();
inline void PrintTo(const PackedDemoCase& c, std::ostream* stream)
{
    *stream << c.name;
}
// Seals and signs the bundle again with the demo's key, as its maker would after a change.
void signAsTheDemo(const std::filesystem::path& application);

// The package kinds, as package name extensions.
const std::vector<std::string>& packageKinds();

// Packs the demo product, changed as asked, as a package of the kind ("zip", "dmg", "pkg"),
// working in workFolder (removed afterwards). A replaced program writes "replaced" into the
// demo product's argument file (DEMO_ARGV_FILE) when it is started.
void packChangedDemo(const std::string& kind, DemoChange change, const std::filesystem::path& package,
                     const std::filesystem::path& workFolder);
