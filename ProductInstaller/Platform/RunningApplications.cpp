/*
 * Builds the list of running applications from a folder laid out like /proc. Numeric entry names
 * are collected and sorted first; then each entry's "exe" link is resolved and mapped to the
 * bundle that holds it. Entries that fail either step are skipped, so one unreadable process does
 * not spoil the list.
 */
#include "ProductInstaller/Platform/RunningApplications.h"

#include "Support/Bundle.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace fs = std::filesystem;

namespace {

std::optional<pid_t> processNumber(const std::string& name)
{
    pid_t number = 0;
    const char* end = name.data() + name.size();
    auto [rest, failure] = std::from_chars(name.data(), end, number);
    // Each test rejects something different: "self" has no leading digits, "12a" leaves a rest,
    // and "0" or "-5" is no process number. A number too large for pid_t also fails.
    if (failure != std::errc() || rest != end || number <= 0) {
        return std::nullopt;
    }
    return number;
}

// The executable of a process. An executable replaced or removed since the process started
// reads " (deleted)" behind its path: the process still runs what lay there.
std::optional<fs::path> executableOf(const fs::path& processEntry)
{
    std::error_code error;
    fs::path executable = fs::read_symlink(processEntry / "exe", error);
    if (error || executable.empty()) {
        return std::nullopt;
    }
    constexpr std::string_view deleted = " (deleted)";
    std::string text = executable.string();
    // "/opt/A/run (deleted)" becomes "/opt/A/run". The size test keeps a text that is nothing but
    // the suffix from becoming empty.
    if (text.size() > deleted.size() && text.ends_with(deleted)) {
        text.resize(text.size() - deleted.size());
    }
    return fs::path(text);
}

} // namespace

std::vector<RunningApplication> runningApplications()
{
    return runningApplications("/proc");
}

std::vector<RunningApplication> runningApplications(const fs::path& processFolder)
{
    std::vector<std::pair<pid_t, fs::path>> processes;
    std::error_code error;
    // The error-code forms keep the iteration from throwing: a folder that cannot be opened gives
    // an empty list, and a failed step keeps the entries found so far.
    for (fs::directory_iterator entry(processFolder, error), end; !error && entry != end; entry.increment(error)) {
        if (auto number = processNumber(entry->path().filename().string())) {
            processes.emplace_back(*number, entry->path());
        }
    }
    // Directory iteration promises no order; pairs compare by process number first.
    std::sort(processes.begin(), processes.end());

    std::vector<RunningApplication> applications;
    for (const auto& [number, processEntry] : processes) {
        auto executable = executableOf(processEntry);
        if (!executable) {
            continue;
        }
        auto bundlePath = Bundle::bundlePathOfExecutable(*executable);
        if (!bundlePath) {
            continue;
        }
        RunningApplication application;
        application.processIdentifier = number;
        application.bundle = *bundlePath;
        // A bundle that cannot be opened is still listed, just without an identifier.
        if (auto bundle = Bundle::open(*bundlePath)) {
            application.bundleIdentifier = bundle->bundleIdentifier();
        }
        applications.push_back(std::move(application));
    }
    return applications;
}
