#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Child processes: an absolute tool path and an argument list, never a shell (a caller that
// needs one names /bin/sh as the tool and passes its values as separate arguments).
struct ProcessOptions {
    std::optional<std::string> standardInput; // written to the child, then closed
    bool captureStandardOutput = false;       // else the child shares ours
    bool discardStandardError = false;        // else the child shares ours
    // Standard output and standard error both written into this file (which must exist);
    // takes the place of the two options above.
    std::optional<std::filesystem::path> outputFile;
    std::optional<std::filesystem::path> workingDirectory;
};

struct ProcessResult {
    int exitStatus = -1; // the status passed to exit(), or -1 when a signal ended it
    int terminationSignal = 0;
    std::string standardOutput;

    bool succeeded() const { return exitStatus == 0; }
};

// Runs the tool and waits for it to end. None when it could not be started.
std::optional<ProcessResult> runProcess(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                                        const ProcessOptions& options = {});

// Starts the tool in a session of its own and does not wait for it (a background thread
// collects its status so that it leaves no zombie). False when it could not be started.
bool launchDetached(const std::filesystem::path& tool, const std::vector<std::string>& arguments);
