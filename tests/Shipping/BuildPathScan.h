#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Looks through every file and link of a folder (a bundle, or what a shipped file unpacks to)
// for texts that must not be shipped, such as the build tree's and the source tree's paths.
// Executables and libraries are looked at without their debug information: a copy made with
// `objcopy --strip-debug` is searched instead of the file itself.

struct BuildPathFinding {
    std::filesystem::path file; // the file or link, relative to the folder scanned
    std::string text;           // the forbidden text found
    std::string context;        // the bytes around it, printable ones only
};

struct BuildPathScan {
    std::vector<BuildPathFinding> findings;
    int filesScanned = 0;
    int binariesScanned = 0; // ELF files, searched without their debug information
    std::string failure;     // what kept the scan from looking at everything; empty when nothing did
};

// `work` is a folder for the stripped copies.
BuildPathScan scanForTexts(const std::filesystem::path& folder, const std::vector<std::string>& texts,
                           const std::filesystem::path& work);

// The texts a shipped file must not hold: the build tree's and the source tree's paths, each
// as configured and as the file system resolves it.
std::vector<std::string> buildAndSourcePaths();
