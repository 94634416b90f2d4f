// Loading a bundle's modules with the system's libraries first and the carried copies only for
// what the system lacks: a probe program loads a module whose libraries lie in a "system" folder
// (found through LD_LIBRARY_PATH, as the loader finds the system's) and in a carried folder.

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/TestSupport/ScopedEnvironment.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = PI_MODULE_FIXTURES_DIR;
const std::string leaf = "libPIProbeLeaf.so.1";
const std::string middle = "libPIProbeMiddle.so.1";

struct Probe {
    std::string answer;  // "middle:<origin> leaf:<origin>" when the module loaded
    std::string missing; // else the library reported missing
    std::string problem;
    std::vector<fs::path> loaded; // the probe libraries in the process, by path
};

// Runs the probe with the libraries placed as given (each of them system's or carried copy).
Probe probe(const fs::path& folder, const std::vector<std::string>& inSystem, const std::vector<std::string>& carried,
            const fs::path& module = fixtures / "probe-module.so")
{
    for (const auto& [place, libraries] : {std::pair{"system", inSystem}, std::pair{"carried", carried}}) {
        fs::create_directories(folder / place);
        for (const auto& library : libraries) {
            fs::copy_file(fixtures / place / library, folder / place / library);
        }
    }
    ScopedEnvironment environment("LD_LIBRARY_PATH", (folder / "system").string());
    ProcessOptions options;
    options.captureStandardOutput = true;
    auto result =
        runProcess(fixtures / "module-loading-probe", {module.string(), (folder / "carried").string()}, options);
    Probe seen;
    if (!result || result->exitStatus != 0) {
        ADD_FAILURE() << "the probe did not run";
        return seen;
    }
    std::istringstream lines(result->standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "answer") {
            seen.answer = rest;
        } else if (word == "missing") {
            seen.missing = rest;
        } else if (word == "problem") {
            seen.problem = rest;
        } else if (word == "loaded") {
            seen.loaded.push_back(fs::canonical(rest));
        }
    }
    return seen;
}

struct PlacementCase {
    const char* name;
    std::vector<std::string> inSystem;
    std::vector<std::string> carried;
    std::string middleFrom; // "system" or "carried"
    std::string leafFrom;
};

TEST(ModuleLoading, TakesEachLibraryFromTheSystemWhenItHasOneAndTheCarriedCopyOnlyWhenItHasNone)
{
    const std::vector<PlacementCase> cases = {
        {"the system has everything", {leaf, middle}, {leaf, middle}, "system", "system"},
        {"the system lacks the module's library", {leaf}, {leaf, middle}, "carried", "system"},
        {"the system lacks what a library needs", {middle}, {leaf, middle}, "system", "carried"},
        {"the system has none of them", {}, {leaf, middle}, "carried", "carried"},
    };
    for (const auto& placement : cases) {
        SCOPED_TRACE(placement.name);
        TemporaryDirectory folder;
        const Probe seen = probe(folder.path(), placement.inSystem, placement.carried);
        EXPECT_EQ(seen.answer, "middle:" + placement.middleFrom + " leaf:" + placement.leafFrom) << seen.problem;
        EXPECT_EQ(seen.missing, "");
        // One copy of each, from there.
        ASSERT_EQ(seen.loaded.size(), 2u);
        for (const auto& path : seen.loaded) {
            const std::string& from = path.filename() == leaf ? placement.leafFrom : placement.middleFrom;
            EXPECT_EQ(path.parent_path(), fs::canonical(folder / from)) << path;
        }
    }
}

TEST(ModuleLoading, NamesTheLibraryThatNeitherTheSystemNorTheBundleHas)
{
    TemporaryDirectory folder;
    const Probe seen = probe(folder.path(), {}, {middle});
    EXPECT_EQ(seen.answer, "");
    EXPECT_EQ(seen.missing, leaf);
    EXPECT_NE(seen.problem.find(leaf), std::string::npos) << seen.problem;

    TemporaryDirectory other;
    const Probe window = probe(other.path(), {}, {}, fixtures / "window-needing-absent.so");
    EXPECT_EQ(window.missing, "libPIProbeAbsent.so.1");
}

TEST(ModuleLoading, SaysSoWhenTheModuleItselfIsMissing)
{
    TemporaryDirectory folder;
    const Probe seen = probe(folder.path(), {leaf, middle}, {}, folder / "no-such-module.so");
    EXPECT_EQ(seen.answer, "");
    EXPECT_EQ(seen.missing, "") << "a missing module is no missing library";
    EXPECT_EQ(seen.problem, (folder / "no-such-module.so").string() + ": no such module");
    EXPECT_TRUE(seen.loaded.empty());
}

} // namespace
