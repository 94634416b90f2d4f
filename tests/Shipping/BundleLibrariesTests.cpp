// The libraries of the installer bundles: the installer starts on a minimal system (Debian's
// minbase), whatever it needs beyond that travels in Contents/Frameworks, its window takes the
// desktop's GTK 4 and WebKitGTK, and no part of the installer is in the process twice.

#include "ProductInstaller/Platform/ChildProcess.h"
#include "tests/TestSupport/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::vector<fs::path> bundles = {PI_BUILD_DIR "/ProductInstaller.app", PI_DEMO_DIR "/ProductInstaller.app"};
const fs::path installerBundle = bundles.front();

std::vector<std::string> outputLines(const fs::path& tool, const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.captureStandardOutput = true;
    auto result = runProcess(tool, arguments, options);
    if (!result || !result->succeeded()) {
        ADD_FAILURE() << tool << " failed on " << arguments.back();
        return {};
    }
    std::vector<std::string> lines;
    std::istringstream stream(result->standardOutput);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The dynamic section's entries of that kind ("NEEDED", "RPATH", "RUNPATH") of an ELF file.
std::vector<std::string> dynamicEntries(const fs::path& file, const std::string& kind)
{
    const std::regex entry(".*\\(" + kind + "\\).*\\[(.*)\\]");
    std::vector<std::string> values;
    for (const auto& line : outputLines("/usr/bin/readelf", {"--dynamic", "--wide", file.string()})) {
        std::smatch match;
        if (std::regex_match(line, match, entry)) {
            values.push_back(match[1]);
        }
    }
    return values;
}

bool isElf(const fs::path& file)
{
    char magic[4] = {};
    std::ifstream(file, std::ios::binary).read(magic, 4);
    return fs::is_regular_file(fs::symlink_status(file)) && std::string(magic, 4) == "\x7f"
                                                                                     "ELF";
}

std::set<std::string> baseline()
{
    std::set<std::string> names;
    std::ifstream list(PI_SOURCE_DIR "/Shipping/minbase-libraries.txt");
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') {
            names.insert(line);
        }
    }
    return names;
}

// Every library the files need, and what those need in turn, that the bundle holds (in its
// Frameworks or PlugIns folder); the names it does not hold go to `elsewhere`.
std::set<std::string> walkNeeded(const fs::path& bundle, std::vector<fs::path> files, std::set<std::string>& elsewhere)
{
    std::set<std::string> inBundle;
    while (!files.empty()) {
        const fs::path file = files.back();
        files.pop_back();
        for (const auto& name : dynamicEntries(file, "NEEDED")) {
            std::optional<fs::path> copy;
            for (const char* folder : {"Frameworks", "PlugIns"}) {
                if (fs::exists(bundle / "Contents" / folder / name)) {
                    copy = bundle / "Contents" / folder / name;
                }
            }
            if (!copy) {
                elsewhere.insert(name);
            } else if (inBundle.insert(name).second) {
                files.push_back(*copy);
            }
        }
    }
    return inBundle;
}

// The bundle's ELF files that run without the window: all but its modules (PlugIns) and the
// carried copies (what Frameworks holds besides the installer's program and download library).
std::vector<fs::path> programsOf(const fs::path& bundle)
{
    std::vector<fs::path> programs;
    for (const auto& entry : fs::recursive_directory_iterator(bundle / "Contents")) {
        const std::string folder = entry.path().parent_path().filename().string();
        const std::string name = entry.path().filename().string();
        const bool carriedCopy =
            folder == "Frameworks" && !name.starts_with("libProductInstaller") && !name.starts_with("libFardel");
        if (folder != "PlugIns" && !carriedCopy && isElf(entry.path())) {
            programs.push_back(entry.path());
        }
    }
    return programs;
}

// The libraries a Debian desktop brings with its GTK 4 and WebKitGTK 6.0 packages.
std::set<std::string> desktopLibraries()
{
    std::set<std::string> names = {"libgtk-4.so.1", "libwebkitgtk-6.0.so.4"};
    const std::regex entry("\\s*(\\S+) => .*");
    for (const char* library : {"libgtk-4.so.1", "libwebkitgtk-6.0.so.4"}) {
        for (const auto& line : outputLines("/usr/bin/ldd", {"/usr/lib/x86_64-linux-gnu/" + std::string(library)})) {
            std::smatch match;
            if (std::regex_match(line, match, entry)) {
                names.insert(match[1]);
            }
        }
    }
    return names;
}

TEST(BundleLibraries, TheInstallerStartsWithoutGtkWebKitOrGtkmm)
{
    const std::regex window("lib(gtk|gdk|webkit|javascriptcore|glibmm|giomm|gtkmm|pangomm|cairomm|sigc|pango|cairo|"
                            "harfbuzz|graphene|gstreamer|X11|wayland).*");
    for (const char* part :
         {"MacOS/ProductInstaller", "Frameworks/libProductInstaller.so", "Frameworks/libFardel.so.1"}) {
        SCOPED_TRACE(part);
        const fs::path file = installerBundle / "Contents" / part;
        const auto needed = dynamicEntries(file, "NEEDED");
        EXPECT_FALSE(needed.empty());
        for (const auto& name : needed) {
            EXPECT_FALSE(std::regex_match(name, window)) << name;
        }
        // No run path: the system's copy of a library comes before the bundle's.
        EXPECT_TRUE(dynamicEntries(file, "RPATH").empty());
        EXPECT_TRUE(dynamicEntries(file, "RUNPATH").empty());
    }
    // The process entry needs the C and C++ runtimes alone.
    for (const auto& name : dynamicEntries(installerBundle / "Contents/MacOS/ProductInstaller", "NEEDED")) {
        EXPECT_TRUE(std::regex_match(name, std::regex("lib(c|m|stdc\\+\\+|gcc_s|asan|ubsan)\\.so\\..*"))) << name;
    }
}

TEST(BundleLibraries, WhatRunsWithoutTheWindowNeedsNothingBeyondAMinimalSystemThatTheBundleDoesNotCarry)
{
    const auto minimal = baseline();
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.string());
        const auto programs = programsOf(bundle);
        // The entry, the program, the download library, Statpost and the stand-in tools.
        EXPECT_GE(programs.size(), 9u);
        std::set<std::string> elsewhere;
        const auto carried = walkNeeded(bundle, programs, elsewhere);
        for (const auto& name : elsewhere) {
            EXPECT_TRUE(minimal.contains(name)) << name << " is neither carried nor part of a minimal system";
        }
        for (const char* name : {"libcurl.so.4", "libglib-2.0.so.0", "libxml2.so.2", "libsqlite3.so.0",
                                 "libarchive.so.13", "libplist-2.0.so.3", "libsodium.so.23", "libminizip.so.1"}) {
            EXPECT_TRUE(carried.contains(name)) << name;
        }
        for (const auto& name : carried) {
            EXPECT_FALSE(minimal.contains(name)) << name << " is carried although every system has it";
        }
    }
}

TEST(BundleLibraries, TheWindowTakesTheDesktopsGtkAndWebKitAndCarriesWhatTheyDoNotBring)
{
    const auto minimal = baseline();
    const auto desktop = desktopLibraries();
    std::set<std::string> elsewhere;
    const auto carried = walkNeeded(installerBundle,
                                    {installerBundle / "Contents/PlugIns/libProductInstallerWindow.so",
                                     installerBundle / "Contents/PlugIns/libProductInstallerWebContent.so"},
                                    elsewhere);
    for (const auto& name : elsewhere) {
        EXPECT_TRUE(minimal.contains(name) || desktop.contains(name)) << name;
    }
    EXPECT_TRUE(carried.contains("libgtkmm-4.0.so.0"));
    EXPECT_TRUE(elsewhere.contains("libgtk-4.so.1"));
    EXPECT_TRUE(elsewhere.contains("libwebkitgtk-6.0.so.4"));
    // What the desktop's GTK and WebKitGTK bring is carried only where the installer needs it
    // without the window too (GLib, say, whose system copy comes first): a carried copy of
    // anything else would be the one GTK then uses, or a second one.
    std::set<std::string> ignored;
    const auto programsNeed = walkNeeded(installerBundle, programsOf(installerBundle), ignored);
    for (const auto& entry : fs::directory_iterator(installerBundle / "Contents/Frameworks")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(!desktop.contains(name) || programsNeed.contains(name)) << name;
    }
}

// The maker's kit is copied to a maker's machine like the installer to a user's: its programs
// take from the template bundle beside them what a minimal system lacks.
TEST(BundleLibraries, TheMakersKitNeedsNothingBeyondAMinimalSystemThatItsTemplateDoesNotCarry)
{
    const auto minimal = baseline();
    const fs::path kit = PI_MAKER_DIR;
    const fs::path templateBundle = kit / "ProductInstaller.app";
    std::set<std::string> elsewhere;
    walkNeeded(templateBundle, {kit / "make-installer", kit / "demo-packager"}, elsewhere);
    for (const auto& name : elsewhere) {
        EXPECT_TRUE(minimal.contains(name)) << name << " is neither in the template nor part of a minimal system";
    }
    for (const char* program : {"make-installer", "demo-packager"}) {
        EXPECT_EQ(dynamicEntries(kit / program, "RPATH"),
                  std::vector<std::string>{"$ORIGIN/ProductInstaller.app/Contents/Frameworks"})
            << program;
    }
    // xzdec travels into every made installer: the C library is all it needs.
    for (const auto& name : dynamicEntries(kit / "xzdec", "NEEDED")) {
        EXPECT_TRUE(std::regex_match(name, std::regex("libc\\.so\\..*"))) << name;
    }
}

TEST(BundleLibraries, NoFunctionOrDataOfTheInstallerIsInTwoOfItsSharedObjects)
{
    // Two copies of the core would be two of every shared service (the install report, the
    // main queue, the log), one used by the window and one by the workflow.
    std::map<std::string, fs::path> definedIn;
    std::vector<std::string> twice;
    for (const char* part : {"Frameworks/libProductInstaller.so", "PlugIns/libProductInstallerWindow.so",
                             "PlugIns/libProductInstallerWebContent.so"}) {
        const fs::path file = installerBundle / "Contents" / part;
        const auto lines = outputLines("/usr/bin/nm", {"--dynamic", "--defined-only", file.string()});
        EXPECT_GT(lines.size(), 10u) << part;
        for (const auto& line : lines) {
            std::istringstream fields(line);
            std::string address, kind, symbol;
            fields >> address >> kind >> symbol;
            // Strong definitions of code and data; the linker's own markers are in every object.
            if (kind.size() != 1 || std::string("TDBR").find(kind[0]) == std::string::npos || symbol == "_edata" ||
                symbol == "_end" || symbol == "__bss_start" || symbol == "_init" || symbol == "_fini") {
                continue;
            }
            if (auto [where, inserted] = definedIn.emplace(symbol, part); !inserted) {
                twice.push_back(symbol + " in " + where->second.string() + " and " + part);
            }
        }
    }
    EXPECT_TRUE(twice.empty()) << twice.size() << " twice, the first: " << twice.front();
}

} // namespace
