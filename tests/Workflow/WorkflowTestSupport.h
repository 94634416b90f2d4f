#pragma once

#include "Support/PropertyList.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Helpers of the workflow's tests.

class ScopedEnvironment;
class ServicesSimulator;

// A fresh root for one installer run under `folder`, set in the environment: home with its
// XDG folders (home, home/.config, home/.local/share, home/.local/state) and its applications
// folder (home/Applications), the system-wide applications folder (opt) and data folder
// (usr/local/share), the temporary and runtime folders (tmp, run), no display, no privileged
// launcher setting, and the demo product's argument file (argv.json).
void isolateInstallerRoot(const std::filesystem::path& folder, ScopedEnvironment& environment);

// The applications folder that an installer started by this test process installs into in
// that root: root's is the system-wide one (opt), anyone else's the per-user one.
std::filesystem::path defaultApplicationsFolder(const std::filesystem::path& folder);

// For an installer started from a bundle: the stand-in tools and the trust list it uses are
// the ones the bundle carries, not the build's that the test process uses.
void useTheBundlesOwnTools(ScopedEnvironment& environment);

// A services simulator (not started yet) keeping its files in folder/services and serving
// copies of the demo packages from folder/packages, where tests may add more.
std::unique_ptr<ServicesSimulator> makeSimulatorWithDemoPackages(const std::filesystem::path& folder);

// Polls until the condition holds or the time is up; returns whether it holds. For what
// detached children do, which nobody can wait for directly.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the default GLib main context until the condition holds or the time is up; returns
// whether it holds. The calling thread is the main thread meanwhile.
bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// A program started for a test and ended (SIGKILL, then waited for) when the test is done.
// Its standard input is empty; its standard output (and error) go to the file when one is
// given, else nowhere.
class RunningProcess {
public:
    RunningProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const std::filesystem::path& output = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Ends it now and waits for it.
    void stop();
    void signal(int number);
    // Its exit status once it has ended on its own (-1 for a signal), or none when it is still
    // running at the limit (it is then ended).
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

private:
    pid_t pid_ = -1;
};

// A folder that this user cannot write into, although it belongs to the user: without the
// write bits, or, for root (whom modes do not stop), with the immutable attribute. The
// folder is made writable again at the end of the scope.
class UnwritableFolder {
public:
    explicit UnwritableFolder(std::filesystem::path folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    // Whether the folder could be made unwritable here (root needs a file system with the
    // immutable attribute and the right to set it).
    bool holds() const;
    const std::filesystem::path& path() const { return folder_; }

    // A shell command that lifts the protection of the folder, and one that puts it back
    // (for a test launcher that plays the administrator).
    std::string liftCommand() const;
    std::string restoreCommand() const;

private:
    std::filesystem::path folder_;
    bool immutable_ = false;
};

// Copies a bundle (or any tree, links kept as links) to a path that does not exist yet,
// making its parent folders; fails the test when it cannot.
void copyTree(const std::filesystem::path& source, const std::filesystem::path& target);

// Makes an installer bundle trust the demo's signing key, as the demo installer does (the
// build's installer trusts only the keys it was configured with, by default none).
void trustTheDemoKey(const std::filesystem::path& bundle);

// A copy of the built installer bundle at `bundle`, configured to install the demo product
// from the simulator (no automatic start) and trusting the demo's signing key, with
// `settings` laid over that configuration; throws when it cannot.
void copyInstallerForSimulator(const std::filesystem::path& bundle, const ServicesSimulator& simulator,
                               const PlistDictionary& settings);

// What an installation unpacked into the temporary folder and left there: folders named after
// the package (its stem, with or without a counter) and flat-package work folders.
std::vector<std::string> unpackedFoldersLeft(const std::filesystem::path& temporaryFolder,
                                             const std::string& packageStem);

// Writes an executable shell script.
void writeScript(const std::filesystem::path& path, const std::string& body);

// The lines of a file; none when it is missing.
std::vector<std::string> readLines(const std::filesystem::path& file);
