#pragma once

#include "Fardel/NETask.h"
#include "ProductInstaller/Installation/StageOutcome.h"
#include "Support/URL.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The download of the package by the download library (Fardel).

// Where the download's handlers go. They run on the library's threads; the installation's
// handlers are posted to its worker (`post`) and run there.
struct DownloadHandlers {
    std::function<void(std::function<void()>)> post;
    std::function<void(bool sliced)> verdict;
    std::function<void(std::int64_t received, std::int64_t expected)> progress;
    std::function<void(std::int64_t attempt)> retry;
    std::function<void(std::optional<std::filesystem::path> file, std::optional<fardel::NEError> error)> completion;
};

// Starts the download: the library's handle, whose handlers are set and which is resumed.
// While the library still holds a handle of the same address (a download tried again), it is
// that handle, and its transfer goes on. None when the library does not fetch the address
// (no http or https): the completion is then posted at once with the error it stands for.
std::shared_ptr<fardel::NETask> startDownload(const URL& url, DownloadHandlers handlers);

// The package the download delivered, or DownloadFailed with the library's error and why
// the download failed (disk errors name the download's folder they most likely concern).
StageOutcome<std::filesystem::path> downloadOutcome(const std::optional<std::filesystem::path>& file,
                                                    const std::optional<fardel::NEError>& error,
                                                    const Bundle& configuration);
